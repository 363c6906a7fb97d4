#include <gtest/gtest.h>

#include <thread>

#include "core/Exception.h"
#include "connections/Connections.h"
#include "connections/ConnectionsMSSQL.h"
#include "connections/ConnectionsMySQL.h"
#include "connections/ConnectionsSQLite.h"

using namespace qen;

namespace {

struct DriverCase {
  const char* driver;
  TDriverOption option;
  const char* backend;  // "", "MySQL", "MSSQL", "SQLite"
  const char* error;    // expected message when the factory refuses
};

class DriverTest : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverTest, FactoryAndOption) {
  const auto& c = GetParam();
  TConnection params;
  params.SetName("Central");
  params.SetDriver(c.driver);
  EXPECT_EQ(params.GetDriverOption(), c.option);
  if (*c.error) {
    try {
      params.CreateDBConnection();
      FAIL() << "made a back-end for " << c.driver;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
    return;
  }
  auto db = params.CreateDBConnection();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Driver(), c.option);
  EXPECT_FALSE(db->GetInternalDataBaseConnection()->Connected());  // nothing is opened here
  const std::string backend = c.backend;
  if (backend == "MySQL") {
    EXPECT_NE(dynamic_cast<TDataBaseConnectionMySQL*>(db.get()), nullptr);
    EXPECT_EQ(db->IdentifierMaxLength(), 64);
    EXPECT_EQ(db->Prefix() + db->Suffix(), "``");
  } else if (backend == "MSSQL") {
    EXPECT_NE(dynamic_cast<TDataBaseConnectionMSSQL*>(db.get()), nullptr);
    EXPECT_EQ(db->IdentifierMaxLength(), 128);
    EXPECT_EQ(db->Prefix() + db->Suffix(), "[]");
  } else {
    EXPECT_NE(dynamic_cast<TDataBaseConnectionSQLite*>(db.get()), nullptr);
    EXPECT_EQ(db->IdentifierMaxLength(), 65535);
    EXPECT_EQ(db->Prefix() + db->Suffix(), "[]");
  }
}

void PrintTo(const DriverCase& c, std::ostream* os) { *os << '"' << c.driver << '"'; }

INSTANTIATE_TEST_SUITE_P(
    Names, DriverTest,
    ::testing::Values(DriverCase{"mysql", drMySQL, "MySQL", ""}, DriverCase{"MYSQL", drMySQL, "MySQL", ""},
                      DriverCase{"MySql", drMySQL, "MySQL", ""}, DriverCase{"mssql", drMSSQL, "MSSQL", ""},
                      DriverCase{"sqlite", drSQLite, "SQLite", ""},
                      DriverCase{"Interbase", drInterbase, "", "Driver Interbase deprecated"},
                      DriverCase{"INTERBASE", drInterbase, "", "Driver Interbase deprecated"},
                      DriverCase{"Oracle", drUnknow, "", "Driver \"Oracle\" not supported in connection \"Central\""},
                      DriverCase{"O'Racle", drUnknow, "", "Driver \"O''Racle\" not supported in connection \"Central\""},
                      DriverCase{"", drUnknow, "", "Driver \"\" not supported in connection \"Central\""}),
    [](const auto& info) {
      std::string n = info.param.driver;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n.empty() ? std::string("Empty") : n + std::to_string(info.index);
    });

struct PortsCase {
  const char* text;
  std::vector<int32_t> ports, ssl;
};

TEST(TConnection, AddPortsTakesTheFirstTwoItems) {
  const PortsCase cases[] = {
      {"8080,8443", {8080}, {8443}}, {"8080", {8080}, {}},     {",8443", {0}, {8443}},
      {"a,b,c", {0}, {0}},           {"80\n443\n", {80}, {443}}, {"", {}, {}},
  };
  for (const auto& c : cases) {
    TConnection p;
    p.AddPorts(c.text);
    EXPECT_EQ(p.Ports(), c.ports) << c.text;
    EXPECT_EQ(p.SSLPorts(), c.ssl) << c.text;
  }
  TConnection p;
  p.AddPorts("1,2");
  p.AddPorts("3,4");
  EXPECT_EQ(p.Ports(), (std::vector<int32_t>{1, 3}));  // calls accumulate
}

TEST(TDataBaseConnection, DefaultsFlagsAndName) {
  TConnection params;
  params.SetDriver("SQLite");
  params.SetName("first");
  auto db = params.CreateDBConnection();
  EXPECT_TRUE(db->CanLock());
  EXPECT_TRUE(db->RequiredFields());
  EXPECT_FALSE(db->IgnoreAutoIncrement());
  EXPECT_FALSE(db->NoUseParamsForExecute());
  EXPECT_FALSE(db->ParseQueryBeforeRun());
  EXPECT_FALSE(db->SQLDebug());
  EXPECT_FALSE(db->IsLocked());
  EXPECT_EQ(db->LastSQLStatement(), "");
  EXPECT_EQ(db->TransactionIsolationLevel(), tilReadCommitted);
  params.SetName("renamed");
  EXPECT_EQ(db->Name(), "renamed");
  EXPECT_EQ(db->Params(), &params);

  db->Lock();
  EXPECT_TRUE(db->IsLocked());
  db->Lock();  // re-entrant on the same thread
  db->Unlock();
  db->Unlock();
  EXPECT_FALSE(db->IsLocked());
  EXPECT_THROW(db->Unlock(), EInvalidOperation);  // not held
  db->Lock();
  std::thread other([&] { EXPECT_THROW(db->Unlock(), EInvalidOperation); });
  other.join();
  db->Unlock();
  db->SetCanLock(false);
  db->Lock();
  EXPECT_FALSE(db->IsLocked());
  db->Unlock();  // nothing to leave: no effect
}

struct FixedCase {
  const char* driver;
  bool parse;
  const char* in;
  const char* out;
};

TEST(TDataBaseConnection, GetFixedStatementConvertsQuotesOutsideLiterals) {
  const FixedCase cases[] = {
      {"MySQL", true, "SELECT * FROM [Store] WHERE Name = '[x]'", "SELECT * FROM `Store` WHERE Name = '[x]'"},
      {"MySQL", false, "SELECT * FROM [Store] WHERE Name = '[x]'", "SELECT * FROM [Store] WHERE Name = '[x]'"},
      {"MySQL", false, "SELECT 'a\\b', c\\d", "SELECT 'a\\\\b', c\\d"},
      {"MySQL", true, "SELECT 'it''s [x]', [y]", "SELECT 'it''s [x]', `y`"},
      {"MSSQL", true, "SELECT 'a\\b' FROM [T]", "SELECT 'a\\b' FROM [T]"},
      {"SQLite", false, "SELECT 'a\\b'", "SELECT 'a\\b'"},
  };
  for (const auto& c : cases) {
    TConnection params;
    params.SetDriver(c.driver);
    auto db = params.CreateDBConnection();
    db->SetParseQueryBeforeRun(c.parse);
    EXPECT_EQ(db->GetFixedStatement(c.in), c.out) << c.driver << ": " << c.in;
  }
}

}  // namespace
