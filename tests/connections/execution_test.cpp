// Statement execution and logging through the back-ends, one table of
// connections: a keyed SQLite file and the test MariaDB server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/Globals.h"
#include "common/Logger.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "connections/Connections.h"
#include "support/MySqlEnv.h"
#include "platform/dataset/ClientDataSet.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

// A value the engine stores that its column's type cannot carry.
struct OddValue {
  const char* column;   // the column's SQL type
  const char* literal;  // as stored
  const char* shown;    // as read back
  const char* usual;    // a value the type carries
};

struct Backend {
  const char* name;
  std::function<void(TConnection&, const fs::path&)> setUp;
  std::vector<OddValue> odd;
};

const Backend Backends[] = {
    {"SQLite",
     [](TConnection& c, const fs::path& dir) {
       c.SetDriver("SQLite");
       c.SetDatabase((dir / "store.db").string());
       c.SetPassword("file-key");
     },
     {{"DATE", "'not a date'", "not a date", "'2020-04-23'"},
      {"DECIMAL(10,2)", "'n/a'", "n/a", "12.5"},
      {"INTEGER", "1099511627776", "1099511627776", "7"}}},
    {"MySQL",
     [](TConnection& c, const fs::path&) {
       c.SetDriver("MySQL");
       const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
       c.SetServer(s.Server);
       c.SetPort(s.Port);
       c.SetUsername(s.Username);
       c.SetPassword(s.Password);
       c.SetDatabase(s.Database);
       if (c.Server().empty() || c.Port() == 0) ADD_FAILURE() << "no test MariaDB: run the tests through ./test.sh";
     },
     {{"BIGINT UNSIGNED", "18446744073709551615", "18446744073709551615", "7"},
      {"TIME", "'838:59:59'", "838:59:59", "'10:20:30'"}}},
};

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Execution : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qen-exec-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    GetParam().setUp(params, dir);
    params.SetName("Test");
    db = params.CreateDBConnection();
    db->Open();
    db->Execute("DROP TABLE IF EXISTS " + table);
    db->Execute("CREATE TABLE " + table + " (ID INTEGER NOT NULL PRIMARY KEY, Name VARCHAR(40) NOT NULL, Note VARCHAR(200))");
  }
  void TearDown() override {
    Logger = nullptr;
    logger.reset();
    GlobalSQLDebug = GlobalSQLLog = false;
    try {
      db->Execute("DROP TABLE IF EXISTS " + table);
    } catch (...) {
    }
    db.reset();
    fs::remove_all(dir);
  }
  void StartLogger() {
    logger = std::make_unique<TLoggerFile>((dir / "Log").string());
    Logger = logger.get();
  }
  std::string LogFile(TLogLevel level) { return ReadAll(logger->FileName(level)); }
  int64_t Count() { return db->ExecuteScalar("SELECT COUNT(*) FROM " + table).ToInt64(); }

  fs::path dir;
  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;
  std::unique_ptr<TLoggerFile> logger;
  std::string table = "Store_" + std::to_string(getpid());
};

TEST_P(Execution, ExecuteScalarAndSelectWithValuesAndParameters) {
  db->Execute("INSERT INTO " + table + " (ID, Name, Note) VALUES ({0}, {1:s}, {2:s})",
              std::vector<Variant>{Variant(1), Variant("it's"), Variant("a\\b")});
  TParams p;
  p.Add("ID", ftInteger, 2);
  p.Add("name", ftWideString, "Norte");
  p.Add("unused", ftInteger, 9);
  db->Execute("INSERT INTO " + table + " (ID, Name) VALUES (:id, :NAME)", &p);
  EXPECT_EQ(db->LastSQLStatement(), "INSERT INTO " + table + " (ID, Name) VALUES (:id, :NAME)");

  EXPECT_EQ(db->ExecuteScalar("SELECT Note FROM " + table + " WHERE ID = 1").ToString(), "a\\b");
  EXPECT_TRUE(db->ExecuteScalar("SELECT Name FROM " + table + " WHERE ID = 99").IsNull());
  EXPECT_EQ(db->ExecuteScalar(std::vector<std::string>{"SELECT Name", "FROM " + table, "WHERE ID = {0}"},
                              std::vector<Variant>{Variant(2)})
                .ToString(),
            "Norte");

  TParams byName;
  byName.Add("n", ftWideString, "it's");
  Variant packet = db->Select("SELECT ID, Name, Note FROM " + table + " WHERE Name <> :n OR ID = 1 ORDER BY ID", &byName);
  TClientDataSet cds;
  cds.SetData(packet);
  ASSERT_EQ(cds.RecordCount(), 2);
  ASSERT_EQ(cds.FieldCount(), 3);
  EXPECT_EQ(cds.Fields(1).FieldName(), "Name");
  EXPECT_TRUE(cds.Fields(1).Required());
  EXPECT_EQ(cds.Fields(1).Size(), 40);
  cds.First();
  EXPECT_EQ(cds.FieldByName("Name").AsString(), "it's");
  cds.Next();
  EXPECT_EQ(cds.FieldByName("ID").AsInteger(), 2);
  EXPECT_TRUE(cds.FieldByName("Note").IsNull());

  EXPECT_TRUE(db->ExistsTable(table));
  EXPECT_TRUE(db->ExistsTable(table.substr(0, 1) == "S" ? "store_" + table.substr(6) : table));
  EXPECT_FALSE(db->ExistsTable("NoSuchTable_x"));
}

// A statement run again with parameters is converted and read once, yet
// takes its new values each time, and the conversion follows the switch.
TEST_P(Execution, AStatementRunAgainTakesNewValuesAndTheConversionInForce) {
  const std::string text = "INSERT INTO [" + table + "] ([ID], [Name]) VALUES (:ID, :Name)";
  db->SetParseQueryBeforeRun(true);
  for (int id : {1, 2}) {
    TParams p;
    p.Add(id == 1 ? "ID" : "id", ftInteger, id);
    p.Add("Name", ftWideString, "n" + std::to_string(id));
    db->Execute(text, &p);
  }
  const std::string converted = db->LastSQLStatement();
  EXPECT_EQ(converted, db->GetFixedStatement(text));
  db->SetParseQueryBeforeRun(false);
  TParams p;
  p.Add("ID", ftInteger, 3);
  try {
    db->Execute(text, &p);
  } catch (const Exception&) {
    // The engine may not take the brackets: what matters is the text sent.
  }
  EXPECT_EQ(db->LastSQLStatement(), text);
  EXPECT_EQ(db->ExecuteScalar("SELECT GROUP_CONCAT(Name) FROM " + table + " WHERE ID < 3").ToString(), "n1,n2");
}

// One odd stored value does not fail the whole Select: it comes back as
// text, the other rows as they are.
TEST_P(Execution, ASelectReadsOddStoredValues) {
  for (const OddValue& odd : GetParam().odd) {
    SCOPED_TRACE(odd.column);
    db->Execute("DROP TABLE IF EXISTS " + table);
    db->Execute("CREATE TABLE " + table + " (ID INTEGER NOT NULL PRIMARY KEY, V " + odd.column + ")");
    db->Execute("INSERT INTO " + table + " (ID, V) VALUES (1, " + odd.literal + "), (2, NULL)");
    TClientDataSet cds;
    cds.SetData(db->Select("SELECT ID, V FROM " + table + " ORDER BY ID"));
    ASSERT_EQ(cds.RecordCount(), 2);
    EXPECT_EQ(cds.FieldByName("V").AsString(), odd.shown);
    cds.Next();
    EXPECT_TRUE(cds.FieldByName("V").IsNull());
  }
}

// Select writes rows into the packet as the engine hands them over; an odd
// value in the last of many rows still gives its field the type a fully
// fetched result gives it, and every earlier value the same form.
TEST_P(Execution, AnOddValueAfterManyRowsGivesTheFieldTheTypeOfTheWholeResult) {
  constexpr int rows = 200000;
  const bool sqlite = db->Driver() == drSQLite;
  if (!sqlite) db->Execute("SET SESSION max_recursive_iterations = 1000000");
  for (const OddValue& odd : GetParam().odd) {
    SCOPED_TRACE(odd.column);
    db->Execute("DROP TABLE IF EXISTS " + table);
    db->Execute("CREATE TABLE " + table + " (ID INTEGER NOT NULL PRIMARY KEY, V " + odd.column + ", Name VARCHAR(40))");
    db->Execute("INSERT INTO " + table + " (ID, V, Name) SELECT i, " + odd.usual + (sqlite ? ", 'fila ' || i" : ", CONCAT('fila ', i)") +
                " FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(rows - 1) + ") SELECT i FROM n) AS numbers");
    db->Execute("INSERT INTO " + table + " (ID, V) VALUES (" + std::to_string(rows) + ", " + odd.literal + ")");
    const std::string sql = "SELECT ID, V, Name FROM " + table + " ORDER BY ID";

    db::Query whole(db->GetInternalDataBaseConnection());
    whole.SetSQL(sql);
    whole.Open();
    TClientDataSet cds;
    cds.SetData(db->Select(sql));
    ASSERT_EQ(cds.RecordCount(), rows);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<int>(cds.Fields(c).DataType()), whole.Fields()[c].Type) << c;
    int row = 0;
    for (cds.First(); !cds.Eof(); cds.Next(), whole.Next()) {
      ++row;
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(cds.Fields(c).AsString(), whole.Value(c).ToString()) << "row " << row << ", column " << c;
    }
    cds.Last();
    EXPECT_EQ(cds.FieldByName("V").AsString(), odd.shown);
  }
}

TEST_P(Execution, EmptyStatementAndParametersLeftOut) {
  db->Execute("SELECT 1");
  db->Execute("");
  EXPECT_EQ(db->LastSQLStatement(), "SELECT 1");

  TParams p;
  p.Add("note", ftWideString, "kept out");
  db->SetNoUseParamsForExecute(true);
  db->Execute("INSERT INTO " + table + " (ID, Name, Note) VALUES (1, 'x', :note)", &p);
  EXPECT_TRUE(db->ExecuteScalar("SELECT Note FROM " + table).IsNull());
  // Select and ExecuteScalar bind even then.
  EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM " + table + " WHERE Note IS NULL OR Note = :note", &p).ToInt(), 1);
}

TEST_P(Execution, TransactionsThroughTheConnection) {
  db->Rollback();  // none active: nothing happens
  db->Close();
  db->StartTransaction();  // opens the connection first
  EXPECT_TRUE(db->InTransaction());
  db->StartTransaction();
  db->Execute("INSERT INTO " + table + " (ID, Name) VALUES (1, 'a')");
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Count(), 0);
}

TEST_P(Execution, ScriptFileStopsAtTheFailingStatement) {
  const std::string file = (dir / "load.sql").string();
  std::ofstream(file) << "INSERT INTO " << table << " (ID, Name) VALUES (1, 'a');\n"
                      << "INSERT INTO " << table << " (ID, Name) VALUES (2, 'b;c');\n"
                      << "INSERT INTO " << table << " (ID, Name) VALUES (1, 'duplicate');\n"
                      << "INSERT INTO " << table << " (ID, Name) VALUES (4, 'd');\n";
  EXPECT_THROW(db->ExecuteScript(file), EDatabaseError);
  // On SQLite a script is one transaction: nothing of it stays.
  const int64_t kept = db->Driver() == drSQLite ? 0 : 2;
  EXPECT_EQ(Count(), kept);
  EXPECT_THROW(db->ExecuteScript((dir / "missing.sql").string()), EFOpenError);
  EXPECT_EQ(Count(), kept);
}

TEST_P(Execution, FailuresAreLoggedAndRaisedUnchanged) {
  StartLogger();
  TParams p;
  p.Add("Password", ftWideString, "hunter2-secret");
  try {
    db->Execute("INSERT INTO NoSuchTable_q (Pwd) VALUES (:Password)", &p);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(LogFile(llError).find(e.what()), std::string::npos);
  }
  EXPECT_NE(LogFile(llDebug).find("  INSERT INTO NoSuchTable_q"), std::string::npos);
  EXPECT_EQ(LogFile(llError).find("hunter2-secret"), std::string::npos) << "a password reached the log";
  EXPECT_EQ(db->LastSQLStatement(), "INSERT INTO NoSuchTable_q (Pwd) VALUES (:Password)");
}

TEST_P(Execution, DebugLoggingCountsRowsAndNothingIsLoggedWhenOff) {
  StartLogger();
  db->Execute("INSERT INTO " + table + " (ID, Name) VALUES (1, 'a')");
  EXPECT_FALSE(fs::exists(logger->FileName(llDebug)));
  db->SetSQLDebug(true);
  db->Execute("UPDATE " + table + " SET Note = 'n'");
  db->Select("SELECT * FROM " + table);
  std::string debug = LogFile(llDebug);
  EXPECT_NE(debug.find("1 fila afectada en "), std::string::npos) << debug;
  EXPECT_NE(debug.find(Utf8ToAnsi("1 fila leída en ")), std::string::npos) << debug;
}

TEST_P(Execution, MySqlSessionTimeoutsOnEveryConnect) {
  if (db->Driver() != drMySQL) GTEST_SKIP() << "MySQL only";
  auto check = [&] {
    EXPECT_EQ(db->ExecuteScalar("SELECT @@SESSION.wait_timeout").ToInt(), 180);
    EXPECT_EQ(db->ExecuteScalar("SELECT @@SESSION.interactive_timeout").ToInt(), 180);
  };
  check();
  db->Close();
  db->Open();
  check();
  db->Close();
  check();  // a statement on a closed connection connects it
  db->Execute("DELETE FROM " + table, 10);
  EXPECT_EQ(db->LastSQLStatement(), "DELETE FROM " + table + " LIMIT 10");
}

TEST_P(Execution, LargeRowCountsAreLoggedWhole) {
  if (db->Driver() != drSQLite) GTEST_SKIP() << "one engine is enough";
  StartLogger();
  db->SetSQLDebug(true);
  db->Select("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 70000) SELECT x FROM c");
  EXPECT_NE(LogFile(llDebug).find(Utf8ToAnsi("70000 filas leídas en ")), std::string::npos);
}

// A text of 12 MB and a blob of 9 MB, each in a row of its own, come back
// through Select's packet whole.
TEST_P(Execution, LargeTextsAndBlobsComeBackThroughSelect) {
  const bool sqlite = db->Driver() == drSQLite;
  const std::string big = "Big_" + std::to_string(getpid());
  db->Execute("DROP TABLE IF EXISTS " + big);
  db->Execute("CREATE TABLE " + big + " (ID INTEGER NOT NULL PRIMARY KEY, Body " +
              (sqlite ? "TEXT" : "LONGTEXT") + ", Data " + (sqlite ? "BLOB" : "LONGBLOB") + ")");
  const std::string text = sqlite ? "replace(hex(zeroblob(6000000)), '00', 'xy')" : "REPEAT('xy', 6000000)";
  const std::string blob = sqlite ? "CAST(replace(hex(zeroblob(4500000)), '00', 'ab') AS BLOB)"
                                  : "CAST(REPEAT('ab', 4500000) AS BINARY)";
  db->Execute("INSERT INTO " + big + " (ID, Body) VALUES (1, " + text + ")");
  db->Execute("INSERT INTO " + big + " (ID, Data) VALUES (2, " + blob + ")");
  TClientDataSet cds;
  cds.SetData(db->Select("SELECT ID, Body, Data FROM " + big + " ORDER BY ID"));
  db->Execute("DROP TABLE " + big);
  ASSERT_EQ(cds.RecordCount(), 2);
  cds.First();
  const std::string body = cds.FieldByName("Body").AsString();
  EXPECT_EQ(body.size(), 12000000u);
  EXPECT_EQ(body.find_first_not_of("xy"), std::string::npos);
  cds.Next();
  const Bytes data = cds.FieldByName("Data").AsBytes();
  EXPECT_EQ(data.size(), 9000000u);
  EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 'a' || b == 'b'; }));
}

void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

INSTANTIATE_TEST_SUITE_P(All, Execution, ::testing::ValuesIn(Backends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SQLiteBackend, AKeyedFileNeedsItsKey) {
  std::string tmpl = (fs::temp_directory_path() / "qen-key-XXXXXX").string();
  fs::path dir = mkdtemp(tmpl.data());
  TConnection params;
  params.SetDriver("SQLite");
  params.SetDatabase((dir / "new.db").string());
  params.SetPassword("k1");
  {
    auto db = params.CreateDBConnection();
    db->Open();
    db->Execute("CREATE TABLE Store (Name TEXT)");
  }
  params.SetPassword("");
  auto plain = params.CreateDBConnection();
  EXPECT_THROW(plain->Open(), EDatabaseError);
  fs::remove_all(dir);
}

}  // namespace
