// The back-ends on a recording engine, put in place through the back-end
// factory: what each sends is checked as exact text, without a server.
#include <gtest/gtest.h>

#include <functional>

#include "core/Exception.h"
#include "platform/db/OdbcConnection.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/TestFiles.h"
#include "support/RecordingBackend.h"

using namespace qen;

namespace {

struct SessionCase {
  const char* driver;
  std::vector<std::string> session;  // what every connect sends first
};

const SessionCase Sessions[] = {
    {"MSSQL", {"SET LOCK_TIMEOUT 60000"}},
    {"MySQL", {"SET SESSION interactive_timeout = 180;", "SET SESSION wait_timeout = 180;"}},
    {"SQLite", {}},
};

struct ConnectCase {
  const char* name;
  std::function<void(TDataBaseConnection&)> action;
  std::vector<std::string> after;  // what follows the session statements
};

const ConnectCase Connects[] = {
    {"Open", [](TDataBaseConnection& db) { db.Open(); }, {}},
    {"StartTransaction", [](TDataBaseConnection& db) { db.StartTransaction(); }, {"<start transaction>"}},
    {"Statement", [](TDataBaseConnection& db) { db.Execute("DELETE FROM Store"); }, {"DELETE FROM Store"}},
};

// Sessions opened any way (Open, a transaction, a statement on a closed
// connection) get the back-end's session settings, the SQL Server lock
// time-out included.
TEST(RecordedSessions, EveryConnectSendsTheSessionSettings) {
  for (const auto& s : Sessions) {
    for (const auto& c : Connects) {
      test::RecordingBackends recording;
      TConnection params;
      params.SetDriver(s.driver);
      auto db = params.CreateDBConnection();
      for (int round = 0; round < 2; ++round) {  // and again after a Close
        recording->Clear();
        c.action(*db);
        std::vector<std::string> expected{"<connect>"};
        expected.insert(expected.end(), s.session.begin(), s.session.end());
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(recording->Texts(), expected) << s.driver << ", " << c.name << ", round " << round;
        db->Rollback();
        db->Close();
      }
    }
  }
}

class SqlServerRecording : public ::testing::Test {
protected:
  void SetUp() override {
    params.SetDriver("MSSQL");
    params.SetName("ERP");
    db = params.CreateDBConnection();
    db->Open();
    recording->Clear();
  }

  test::RecordingBackends recording;
  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;
};

TEST_F(SqlServerRecording, ExistsTableAsksForUserTablesAndReadsTheAnswer) {
  recording->Answer("name", {Variant("STORE")});
  EXPECT_TRUE(db->ExistsTable("store"));
  recording->Answer("name", {});
  EXPECT_FALSE(db->ExistsTable("Nope"));
  EXPECT_EQ(recording->Texts(),
            (std::vector<std::string>{"SELECT [name] FROM sysobjects WHERE xtype = 'U' AND UPPER([name]) = 'STORE'",
                                      "SELECT [name] FROM sysobjects WHERE xtype = 'U' AND UPPER([name]) = 'NOPE'"}));
  EXPECT_EQ(recording->AnswersLeft(), 0u);
}

TEST_F(SqlServerRecording, StatementsAreSentAsWrittenWithTheirParameters) {
  db->SetParseQueryBeforeRun(true);
  db->Execute("update [Store] set Note = 'a\\b [x]'", 10);
  TParams p;
  p.Add("id", ftInteger, 7);
  p.Add("active", ftBoolean, true);
  db->Execute("UPDATE [Store] SET Active = :active WHERE ID = :id", &p);
  ASSERT_EQ(recording->Texts().size(), 2u);
  EXPECT_EQ(recording->Texts()[0], "UPDATE TOP(10) [Store] set Note = 'a\\b [x]'");
  EXPECT_EQ(recording->Texts()[1], "UPDATE [Store] SET Active = ? WHERE ID = ?");
  ASSERT_EQ(recording->Values()[1].size(), 2u);
  EXPECT_TRUE(recording->Values()[1][0].ToBool());
  EXPECT_EQ(recording->Values()[1][1].ToInt(), 7);
}

TEST_F(SqlServerRecording, AScriptedFailureReachesTheCallerWithItsStatement) {
  recording->FailOn("FROM Store", "Invalid object name 'Store'.");
  try {
    db->Select("SELECT * FROM Store");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Invalid object name 'Store'.");
  }
  EXPECT_EQ(db->LastSQLStatement(), "SELECT * FROM Store");
}

// A decimal at the edge of DECIMAL(20,6) and an empty blob reach SQL Server
// exactly: bound, as a statement literal and in a table dump (where an empty
// blob is 0x, never NULL).
TEST_F(SqlServerRecording, DecimalsAndEmptyBlobsAreSentExactly) {
  recording->Respond([](const std::string& sql) {
    db::ResultSet columns;
    if (sql.find("INFORMATION_SCHEMA.COLUMNS") == std::string::npos) return columns;
    for (const char* name : {"Field", "Default", "Key", "Extra"}) {
      db::FieldInfo field;
      field.Name = name;
      field.Type = db::ft::WideMemo;
      columns.Fields.push_back(field);
    }
    columns.Rows.push_back({Variant("UUID"), Variant::Null(), Variant("PRI"), Variant("")});
    columns.Rows.push_back({Variant("Amount"), Variant::Null(), Variant::Null(), Variant("")});
    columns.Rows.push_back({Variant("Data"), Variant::Null(), Variant::Null(), Variant("")});
    return columns;
  });
  TClientDataSet row;
  row.FieldDefs().Add("UUID", ftWideString, 40);
  row.FieldDefs().Add("Amount", ftFMTBcd, 6).Precision = 20;
  row.FieldDefs().Add("Data", ftBlob);
  row.CreateDataSet();
  row.Append();
  row.FieldByName("UUID").SetAsString("p1");
  row.FieldByName("Amount").SetAsString("-99999999999999.999999");
  row.FieldByName("Data").SetAsBytes(Bytes{});
  row.Post();

  db->Insert("Price", row);
  db->SetNoUseParamsForExecute(true);
  db->Insert("Price", row);
  const auto& texts = recording->Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "INSERT INTO [Price]([UUID], [Amount], [Data]) VALUES(?, ?, ?)");
  const std::vector<Variant>& bound = recording->Values()[texts.size() - 2];
  ASSERT_EQ(bound.size(), 3u);
  EXPECT_EQ(bound[1].ToString(), "-99999999999999.999999");
  EXPECT_EQ(texts.back(), "INSERT INTO [Price]([UUID], [Amount], [Data]) VALUES('p1', -99999999999999.999999, ?)");

  test::TempDir dir;
  const std::string file = (dir / "Price.sql").string();
  int pages = 0;
  db->CreateDumpFile("Price", false, file, row, [&](const std::string&, Variant& packet) {
    if (pages++ == 0) {
      packet = row.Data();
      return;
    }
    TClientDataSet empty;
    empty.FieldDefs() = row.FieldDefs();
    empty.CreateDataSet();
    packet = empty.Data();
  });
  EXPECT_NE(test::ReadFile(file).find("\r\nINSERT INTO [Price] VALUES('p1',-99999999999999.999999,0x);\r\n"),
            std::string::npos)
      << test::ReadFile(file);
}

// The factory goes back to the real back-ends when the scope ends, and the
// driver checks stay in front of any factory.
TEST(DBConnectionFactory, AScopedFactoryIsUsedAndThenRestored) {
  TConnection params;
  params.SetDriver("mssql");
  {
    test::RecordingBackends recording;
    auto db = params.CreateDBConnection();
    EXPECT_NE(dynamic_cast<test::RecordingEngine*>(db->GetInternalDataBaseConnection()), nullptr);
    EXPECT_NE(dynamic_cast<TDataBaseConnectionMSSQL*>(db.get()), nullptr);
    TConnection old;
    old.SetDriver("Interbase");
    EXPECT_THROW(old.CreateDBConnection(), Exception);
  }
  auto db = params.CreateDBConnection();
  EXPECT_NE(dynamic_cast<db::OdbcConnection*>(db->GetInternalDataBaseConnection()), nullptr);
}

}  // namespace
