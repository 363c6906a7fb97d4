// Results read row by row through a cursor, one table of engines: a large
// result generated at run time comes through exact and whole, a failure
// part-way is reported rather than taken as the end, and a cursor let go
// early leaves its session ready for the next statement.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "TestSupport.h"
#include "core/Exception.h"
#include "platform/db/MariaDbConnection.h"
#include "platform/db/OdbcConnection.h"
#include "platform/db/SqliteConnection.h"

using namespace qen;
using namespace qen::db;
namespace dbtest = qen::db::test;

namespace {

// More rows than any buffer of the engines' clients holds at once.
constexpr int LargeRows = 200000;

struct CursorCase {
  const char* name;
  std::function<std::unique_ptr<Connection>(const dbtest::TempDir&)> make;
  // Rows 1..n: the number, a text with an accent and a quote, and NULL for
  // every tenth row.
  std::function<std::string(int)> numbers;
  // The same rows, where row `bad` makes the engine fail part-way (empty
  // when the engine has no such row).
  std::function<std::string(int, int)> failingAt;
  const char* failure;  // in the engine's message for that row
};

std::string SqliteNumbers(int n) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
         ") SELECT i, 'fila ñ''' || i AS name, CASE WHEN i % 10 = 0 THEN NULL ELSE i * 2 END AS twice FROM n";
}

std::string MySqlNumbers(int n) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
         ") SELECT i, CONCAT('fila ñ''', i) AS name, CASE WHEN i % 10 = 0 THEN NULL ELSE i * 2 END AS twice FROM n";
}

// A subquery of two rows where one value is wanted: MariaDB sends an error
// in place of that row.
std::string MySqlFailingAt(int n, int bad) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
         ") SELECT i, CASE WHEN i = " + std::to_string(bad) + " THEN (SELECT 1 UNION SELECT 2) ELSE i END FROM n";
}

// abs() of the smallest integer overflows: SQLite stops with an error there.
std::string SqliteFailingAt(int n, int bad) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
         ") SELECT i, CASE WHEN i = " + std::to_string(bad) + " THEN abs(-9223372036854775807 - 1) ELSE i END FROM n";
}

MySqlSettings MySql() {
  MySqlSettings s = dbtest::MySqlFromEnv();
  return s;
}

OdbcSettings MariaDbOdbc() {
  MySqlSettings m = dbtest::MySqlFromEnv();
  OdbcSettings s;
  s.Driver = "MariaDB Unicode";
  s.Attributes = {{"SERVER", m.Server}, {"PORT", std::to_string(m.Port)}, {"UID", m.Username},
                  {"PWD", m.Password}, {"DATABASE", m.Database}, {"CHARSET", "utf8mb4"}};
  s.ScriptDialect = Dialect::MySql;
  s.Description = "MariaDB ODBC data source";
  return s;
}

const CursorCase Cases[] = {
    {"SQLCipher",
     [](const dbtest::TempDir& d) { return std::make_unique<SqliteConnection>((d / "c.db").string(), "k3y"); },
     SqliteNumbers, SqliteFailingAt, "overflow"},
    {"MariaDB", [](const dbtest::TempDir&) { return std::make_unique<MariaDbConnection>(MySql()); }, MySqlNumbers,
     MySqlFailingAt, "more than 1 row"},
    {"OdbcMariaDB", [](const dbtest::TempDir&) { return std::make_unique<OdbcConnection>(MariaDbOdbc()); },
     MySqlNumbers, MySqlFailingAt, "more than 1 row"},
    {"OdbcSqlite",
     [](const dbtest::TempDir& d) {
       OdbcSettings s;
       s.Driver = "SQLite3";
       s.Attributes = {{"Database", (d / "odbc.db").string()}};
       s.ScriptDialect = Dialect::Sqlite;
       return std::make_unique<OdbcConnection>(s);
     },
     SqliteNumbers, SqliteFailingAt, "overflow"},
};

class CursorTest : public ::testing::TestWithParam<CursorCase> {
protected:
  void SetUp() override {
    db = GetParam().make(dir);
    db->Open();
    // MariaDB stops a recursive query after max_recursive_iterations.
    if (db->GetDialect() == Dialect::MySql) db->ExecuteDirect("SET SESSION max_recursive_iterations = 1000000");
  }
  std::unique_ptr<Cursor> Open(const std::string& sql) { return db->OpenCursor(sql, {}); }
  int64_t Scalar(const std::string& sql) {
    ResultSet r;
    db->Run(sql, {}, &r);
    return r.Rows.at(0).at(0).ToInt64();
  }

  dbtest::TempDir dir;
  std::unique_ptr<Connection> db;
};

TEST_P(CursorTest, LargeResultComesRowByRowExactAndWhole) {
  std::unique_ptr<Cursor> cursor = Open(GetParam().numbers(LargeRows));
  ASSERT_EQ(cursor->Fields().size(), 3u);
  EXPECT_EQ(cursor->Fields()[1].Name, "name");
  Row row;
  int n = 0;
  while (cursor->Fetch(row)) {
    ++n;
    ASSERT_EQ(row.size(), 3u);
    ASSERT_EQ(row[0].ToInt64(), n);
    ASSERT_EQ(row[1].ToString(), "fila ñ'" + std::to_string(n));
    if (n % 10 == 0) ASSERT_TRUE(row[2].IsNull()) << "row " << n;
    else ASSERT_EQ(row[2].ToInt64(), 2 * n);
  }
  EXPECT_EQ(n, LargeRows);
  EXPECT_EQ(cursor->RowCount(), static_cast<size_t>(LargeRows));
  EXPECT_FALSE(cursor->Fetch(row)) << "the end stays the end";
  cursor->Finish();
  cursor.reset();
  EXPECT_EQ(Scalar("SELECT 7"), 7);
}

TEST_P(CursorTest, AWholeResultReadsTheSameAsTheCursor) {
  ResultSet whole;
  db->Run(GetParam().numbers(1000), {}, &whole);
  std::unique_ptr<Cursor> cursor = Open(GetParam().numbers(1000));
  ASSERT_EQ(whole.Fields.size(), cursor->Fields().size());
  for (size_t c = 0; c < whole.Fields.size(); ++c) {
    EXPECT_EQ(whole.Fields[c].Name, cursor->Fields()[c].Name);
    EXPECT_EQ(whole.Fields[c].Type, cursor->Fields()[c].Type);
  }
  Row row;
  for (const Row& expected : whole.Rows) {
    ASSERT_TRUE(cursor->Fetch(row));
    for (size_t c = 0; c < expected.size(); ++c) {
      EXPECT_EQ(row[c].Type(), expected[c].Type());
      EXPECT_EQ(row[c].ToString(), expected[c].ToString());
    }
  }
  EXPECT_FALSE(cursor->Fetch(row));
}

TEST_P(CursorTest, ACursorLetGoEarlyLeavesTheSessionReadyForTheNextStatement) {
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<Cursor> cursor = Open(GetParam().numbers(LargeRows));
    Row row;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(cursor->Fetch(row));
    cursor.reset();
    EXPECT_EQ(Scalar("SELECT 41 + 1"), 42) << "round " << round;
  }
}

TEST_P(CursorTest, AStatementWithoutResultTellsTheRowsItChanged) {
  db->ExecuteDirect("DROP TABLE IF EXISTS " + dbtest::UniqueName("cursor_rows"));
  db->ExecuteDirect("CREATE TABLE " + dbtest::UniqueName("cursor_rows") + " (id INTEGER)");
  std::unique_ptr<Cursor> cursor =
      Open("INSERT INTO " + dbtest::UniqueName("cursor_rows") + " (id) VALUES (1), (2), (3)");
  Row row;
  EXPECT_TRUE(cursor->Fields().empty());
  EXPECT_FALSE(cursor->Fetch(row));
  cursor->Finish();
  EXPECT_EQ(cursor->RowsAffected(), 3);
  cursor.reset();
  db->ExecuteDirect("DROP TABLE " + dbtest::UniqueName("cursor_rows"));
}

TEST_P(CursorTest, ClosingTheConnectionEndsItsCursors) {
  std::unique_ptr<Cursor> cursor = Open(GetParam().numbers(1000));
  Row row;
  ASSERT_TRUE(cursor->Fetch(row));
  db->Close();
  EXPECT_THROW(cursor->Fetch(row), EDatabaseError);
  cursor.reset();  // after the connection's close: nothing left to free twice
  db->Open();
  EXPECT_EQ(Scalar("SELECT 5"), 5);
}

TEST_P(CursorTest, AnErrorPartWayIsReportedNotTakenAsTheEnd) {
  constexpr int bad = 150000;
  Row row;
  int n = 0;
  try {
    // Some drivers (SQLite's ODBC driver) read ahead and fail at the start.
    std::unique_ptr<Cursor> cursor = Open(GetParam().failingAt(LargeRows, bad));
    while (cursor->Fetch(row)) ++n;
    FAIL() << "the result ended after " << n << " rows without an error";
  } catch (const EDatabaseError& e) {
    EXPECT_LT(n, bad);
    EXPECT_NE(std::string(e.what()).find(GetParam().failure), std::string::npos) << e.what();
  }
  EXPECT_EQ(Scalar("SELECT 3"), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, CursorTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The server ends the session while its rows are being read: the reader
// hears of the lost connection instead of seeing a short result.
TEST(MariaDbCursor, ASessionKilledWhileReadingIsReported) {
  MariaDbConnection reader(MySql());
  MariaDbConnection killer(MySql());
  reader.Open();
  reader.ExecuteDirect("SET SESSION max_recursive_iterations = 1000000");
  ResultSet id;
  reader.Run("SELECT CONNECTION_ID()", {}, &id);
  const std::string session = id.Rows.at(0).at(0).ToString();
  std::unique_ptr<Cursor> cursor = reader.OpenCursor(MySqlNumbers(LargeRows), {});
  Row row;
  ASSERT_TRUE(cursor->Fetch(row));
  killer.ExecuteDirect("KILL " + session);
  int n = 1;
  try {
    while (cursor->Fetch(row)) ++n;
    FAIL() << "the result ended after " << n << " rows without an error";
  } catch (const EDatabaseError& e) {
    EXPECT_LT(n, LargeRows);
    EXPECT_NE(std::string(e.what()).find("reading row"), std::string::npos) << e.what();
  }
}

}  // namespace
