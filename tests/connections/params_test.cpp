#include <gtest/gtest.h>

#include <thread>

#include "core/Exception.h"
#include "connections/Connections.h"
#include "connections/ConnectionsMSSQL.h"
#include "connections/ConnectionsMySQL.h"
#include "connections/ConnectionsSQLite.h"

using namespace qen;

namespace {

// Driver names the factory makes a back-end for: the back-end's kind, its
// identifier length and its identifier quotes.
struct AcceptedDriver {
  const char* driver;
  TDriverOption option;
  bool (*isBackend)(TDataBaseConnection*);
  int identifierMaxLength;
  const char* quotes;
};

template <typename T>
bool Is(TDataBaseConnection* db) {
  return dynamic_cast<T*>(db) != nullptr;
}

const AcceptedDriver kAccepted[] = {
    {"mysql", drMySQL, Is<TDataBaseConnectionMySQL>, 64, "``"},
    {"MYSQL", drMySQL, Is<TDataBaseConnectionMySQL>, 64, "``"},
    {"MySql", drMySQL, Is<TDataBaseConnectionMySQL>, 64, "``"},
    {"mssql", drMSSQL, Is<TDataBaseConnectionMSSQL>, 128, "[]"},
    {"sqlite", drSQLite, Is<TDataBaseConnectionSQLite>, 65535, "[]"},
};

TEST(DriverNames, AcceptedNamesMakeTheirBackEndUnopened) {
  for (const auto& c : kAccepted) {
    SCOPED_TRACE(c.driver);
    TConnection params;
    params.SetName("Central");
    params.SetDriver(c.driver);
    EXPECT_EQ(params.GetDriverOption(), c.option);
    auto db = params.CreateDBConnection();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->Driver(), c.option);
    EXPECT_TRUE(c.isBackend(db.get()));
    EXPECT_FALSE(db->GetInternalDataBaseConnection()->Connected());  // nothing is opened here
    EXPECT_EQ(db->IdentifierMaxLength(), c.identifierMaxLength);
    EXPECT_EQ(db->Prefix() + db->Suffix(), c.quotes);
  }
}

// Driver names the factory refuses, with the option they read as and the
// message.
struct RefusedDriver {
  const char* driver;
  TDriverOption option;
  const char* error;
};

const RefusedDriver kRefused[] = {
    {"Interbase", drInterbase, "Driver Interbase deprecated"},
    {"INTERBASE", drInterbase, "Driver Interbase deprecated"},
    {"Oracle", drUnknow, "Driver \"Oracle\" not supported in connection \"Central\""},
    {"O'Racle", drUnknow, "Driver \"O''Racle\" not supported in connection \"Central\""},
    {"", drUnknow, "Driver \"\" not supported in connection \"Central\""},
};

TEST(DriverNames, OtherNamesAreRefusedWithTheirMessage) {
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.driver);
    TConnection params;
    params.SetName("Central");
    params.SetDriver(c.driver);
    EXPECT_EQ(params.GetDriverOption(), c.option);
    try {
      params.CreateDBConnection();
      ADD_FAILURE() << "made a back-end for " << c.driver;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
}

// What the wizard writes into INI files and hands to TConnection and the
// servers: the name an engine is read back from, as the installed programs
// read it.
TEST(DriverNames, EachEngineIsWrittenAsTheNameItIsReadFrom) {
  const struct {
    TDriverOption option;
    const char* name;
  } cases[] = {{drMSSQL, "MSSQL"}, {drMySQL, "MySQL"}, {drSQLite, "SQLite"}, {drInterbase, "Interbase"},
               {drUnknow, ""}};
  for (const auto& c : cases) {
    EXPECT_STREQ(DriverName(c.option), c.name);
    EXPECT_EQ(ParseDriverName(DriverName(c.option)), c.option) << c.name;
  }
}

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
