// One set of statements run against every engine: SQLCipher, MariaDB, and the
// ODBC engine over MariaDB's and SQLite's ODBC drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <istream>
#include <streambuf>
#include <memory>

#include "TestSupport.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "platform/db/Cancel.h"
#include "platform/db/MariaDbConnection.h"
#include "platform/db/OdbcConnection.h"
#include "platform/db/SqliteConnection.h"
#include "support/DateTimeRange.h"

using namespace qen;
using namespace qen::db;
namespace dbtest = qen::db::test;
using qen::test::DateTimeColumn;
using qen::test::DateTimeColumnText;
using qen::test::DateTimeColumns;
using qen::test::DateTimeInstants;

namespace {

struct EngineCase {
  const char* name;
  std::function<std::unique_ptr<Connection>(const dbtest::TempDir&)> make;
  const char* begin;      // how a script opens a transaction of its own
  bool seesScriptTransaction;  // the engine can tell a script left one open
  bool nativeMetadata;    // field sizes and required flags come from the engine
  bool scriptRunsWhole;   // a script is one transaction: a failure undoes all of it
  bool describesDecimals = true;  // a decimal column's precision and scale come from the engine
  // The precision of a plain DATETIME column: whole seconds, or all six
  // where the column keeps whatever text it is given (SQLite).
  int plainDateTimeDigits = 0;
  // The digits of a second a bound date and time reaches the column with:
  // SQLite's ODBC driver writes it to the millisecond, in a text of its own.
  int boundSecondDigits = 6;
};

std::unique_ptr<Connection> MariaDb(const dbtest::TempDir&) {
  return std::make_unique<MariaDbConnection>(dbtest::MySqlFromEnv());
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

const EngineCase Engines[] = {
    {"SQLCipher", [](const dbtest::TempDir& d) { return std::make_unique<SqliteConnection>((d / "t.db").string(), "k3y"); },
     "BEGIN", true, true, true, true, 6},
    {"MariaDB", MariaDb, "START TRANSACTION", true, true, false},
    {"OdbcMariaDB", [](const dbtest::TempDir&) { return std::make_unique<OdbcConnection>(MariaDbOdbc()); },
     "START TRANSACTION", false, false, false},
    {"OdbcSqlite",
     [](const dbtest::TempDir& d) {
       OdbcSettings s;
       s.Driver = "SQLite3";
       s.Attributes = {{"Database", (d / "odbc.db").string()}};
       s.ScriptDialect = Dialect::Sqlite;
       return std::make_unique<OdbcConnection>(s);
     },
     "BEGIN", false, false, false, false, 0, 3},  // the driver describes decimals as texts or doubles
};

class EngineTest : public ::testing::TestWithParam<EngineCase> {
protected:
  void SetUp() override {
    db = GetParam().make(dir);
    db->Open();
    ASSERT_TRUE(db->Connected());
    db->ExecuteDirect("DROP TABLE IF EXISTS " + table);
    db->ExecuteDirect("CREATE TABLE " + table +
                      " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(50) NOT NULL, note TEXT, price DOUBLE,"
                      " created DATETIME, data BLOB)");
  }
  void TearDown() override {
    if (db && db->Connected()) db->ExecuteDirect("DROP TABLE IF EXISTS " + table);
  }
  int64_t Count() {
    Query q(db.get());
    q.SetSQL("SELECT COUNT(*) FROM " + table);
    q.Open();
    return q.Value(0).ToInt64();
  }
  void Insert(int id, const std::string& name) {
    Query q(db.get());
    q.SetSQL("INSERT INTO " + table + " (id, name) VALUES (:id, :name)");
    q.GetParams().ParamByName("id").Value = id;
    q.GetParams().ParamByName("name").Value = name;
    q.ExecSQL();
  }

  dbtest::TempDir dir;
  std::unique_ptr<Connection> db;
  std::string table = dbtest::UniqueName("items");
};

TEST_P(EngineTest, ValuesRoundTripThroughBoundParameters) {
  const std::string tricky = "O'Brien \\ \"q\" ; ñandú -- :x";
  const Bytes blob{0, 1, 0xFF, '\'', '\\', 0x80};
  const TDateTime created = EncodeDateTime(2024, 2, 29, 13, 45, 30, 0);
  Query ins(db.get());
  ins.SetSQL("INSERT INTO " + table + " (id, name, note, price, created, data) VALUES (:id, :name, :note, :price, :created, :data)");
  ASSERT_EQ(ins.GetParams().Count(), 6u);
  ins.GetParams().ParamByName("ID").Value = 7;  // names match whatever their case
  ins.GetParams().ParamByName("name").Value = tricky;
  ins.GetParams().ParamByName("price").Value = 12.5;
  ins.GetParams().ParamByName("created").Value = Variant::FromDate(created);
  ins.GetParams().ParamByName("data").Value = blob;
  // note stays unbound: it is stored as NULL
  EXPECT_EQ(ins.ExecSQL(), 1);

  Query sel(db.get());
  sel.SetSQL("SELECT id, name, note, price, created, data FROM " + table + " WHERE name = :n");
  sel.GetParams().ParamByName("n").Value = tricky;
  sel.Open();
  ASSERT_EQ(sel.RecordCount(), 1u);
  EXPECT_EQ(sel.Value(0).ToInt(), 7);
  EXPECT_EQ(sel.Value(1).ToString(), tricky);
  EXPECT_TRUE(sel.Value(2).IsNull());
  EXPECT_DOUBLE_EQ(sel.Value(3).ToDouble(), 12.5);
  EXPECT_DOUBLE_EQ(sel.Value(4).ToDateTime(), created);
  ASSERT_TRUE(sel.Value(5).IsBytes());
  EXPECT_EQ(sel.Value(5).AsBytes(), blob);

  const auto& f = sel.Fields();
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[1].Name, "name");
  EXPECT_EQ(f[1].Type, ft::WideString);
  EXPECT_EQ(f[3].Type, ft::Float);
  EXPECT_EQ(f[4].Type, ft::DateTime);
  EXPECT_TRUE(IsBinaryFieldType(f[5].Type));
  if (GetParam().nativeMetadata) {
    EXPECT_EQ(f[5].Type, ft::Blob);
    EXPECT_EQ(f[0].Type, ft::Integer);
    EXPECT_EQ(f[1].Size, 50);
    EXPECT_TRUE(f[1].Required);
    EXPECT_FALSE(f[2].Required);
    EXPECT_EQ(f[2].Type, ft::WideMemo);
  }
}

// An empty text or blob is stored empty and a null one NULL, whether the
// statement runs once or prepared.
TEST_P(EngineTest, EmptyValuesStayEmptyAndNullsStayNull) {
  int id = 0;
  for (bool prepared : {false, true}) {
    for (bool null : {false, true}) {
      SCOPED_TRACE(std::string(prepared ? "prepared " : "run once ") + (null ? "null" : "empty"));
      Query ins(db.get());
      ins.AutoPrepare = prepared;
      ins.SetSQL("INSERT INTO " + table + " (id, name, note, data) VALUES (:id, :name, :note, :data)");
      ins.GetParams().ParamByName("id").Value = ++id;
      ins.GetParams().ParamByName("name").Value = "";
      Param& note = ins.GetParams().ParamByName("note");
      note.DataType = ft::WideMemo;
      note.Value = null ? Variant::Null() : Variant("");
      Param& data = ins.GetParams().ParamByName("data");
      data.DataType = ft::Blob;
      data.Value = null ? Variant::Null() : Variant(Bytes{});
      ins.ExecSQL();

      Query sel(db.get());
      sel.SetSQL("SELECT name, note, data FROM " + table + " WHERE id = " + std::to_string(id));
      sel.Open();
      ASSERT_EQ(sel.RecordCount(), 1u);
      EXPECT_EQ(sel.Value(0).ToString(), "");
      EXPECT_FALSE(sel.Value(0).IsNull());
      EXPECT_EQ(sel.Value(1).IsNull(), null);
      EXPECT_EQ(sel.Value(1).ToString(), "");
      EXPECT_EQ(sel.Value(2).IsNull(), null);
      if (!null) {
        ASSERT_TRUE(sel.Value(2).IsBytes());
        EXPECT_TRUE(sel.Value(2).AsBytes().empty());
      }
    }
  }
}

// A decimal column tells its precision and its scale (as the field's size),
// a date-time column the digits of a second it keeps (as its precision, not
// given for a SQLite DATETIME without them);
// types without a size (floats, integers) give none, whatever the
// declaration holds in parentheses.
TEST_P(EngineTest, ColumnsGivePrecisionAndScaleOnlyWhereTheTypeHasThem) {
  const std::string numbers = dbtest::UniqueName("numbers");
  db->ExecuteDirect("DROP TABLE IF EXISTS " + numbers);
  db->ExecuteDirect("CREATE TABLE " + numbers +
                    " (amount DECIMAL(20,6), price NUMERIC(10,2), whole DECIMAL(12,0), rate DOUBLE, qty INT(11),"
                    " stamp DATETIME(3), plain DATETIME)");
  const struct {
    int type, size, precision;
  } expected[] = {
      {ft::FMTBcd, 6, 20}, {ft::FMTBcd, 2, 10}, {ft::FMTBcd, 0, 12},
      {ft::Float, 0, 0},   {ft::Integer, 0, 0}, {ft::DateTime, 0, 3}, {ft::DateTime, 0, GetParam().plainDateTimeDigits},
  };
  Query q(db.get());
  q.SetSQL("SELECT * FROM " + numbers);
  q.Open();
  const auto fields = q.Fields();
  db->ExecuteDirect("DROP TABLE " + numbers);
  ASSERT_EQ(fields.size(), std::size(expected));
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].Name);
    if (expected[i].type == ft::FMTBcd ? !GetParam().describesDecimals : !GetParam().nativeMetadata) continue;
    EXPECT_EQ(fields[i].Type, expected[i].type);
    EXPECT_EQ(fields[i].Size, expected[i].size);
    EXPECT_EQ(fields[i].Precision, expected[i].precision);
  }
}

// A decimal parameter reaches the column whole, run once and prepared: at
// the edge of DECIMAL(20,6) where it is exact, and on SQLite (a REAL) as the
// double it stands for.
TEST_P(EngineTest, ADecimalIsBoundWhole) {
  const std::string decimals = dbtest::UniqueName("decimals");
  db->ExecuteDirect("DROP TABLE IF EXISTS " + decimals);
  db->ExecuteDirect("CREATE TABLE " + decimals + " (n INTEGER NOT NULL PRIMARY KEY, v DECIMAL(20,6))");
  const std::string engine = GetParam().name;
  const bool real = engine == "SQLCipher" || engine == "OdbcSqlite";
  const std::string value = real ? "4503599627370495.5" : "-99999999999999.999999";
  int n = 0;
  for (bool prepared : {false, true}) {
    Query ins(db.get());
    ins.AutoPrepare = prepared;
    ins.SetSQL("INSERT INTO " + decimals + " (n, v) VALUES (:n, :v)");
    ins.GetParams().ParamByName("n").Value = ++n;
    ins.GetParams().ParamByName("v").Value = Variant::FromCanonicalDecimal(value);
    ins.ExecSQL();
  }
  Query q(db.get());
  q.SetSQL("SELECT COUNT(*) FROM " + decimals + " WHERE v = " + value);
  q.Open();
  EXPECT_EQ(q.Value(0).ToInt64(), 2);
  db->ExecuteDirect("DROP TABLE " + decimals);
}

// A date and time reaches the column exactly, bound run once and
// prepared, and comes back exactly, over the whole range of dates: where a
// TDateTime's double misses microseconds (before 1790, after 2079) and at
// the last microsecond of 9999, whose nearest double is the year 10000.
TEST_P(EngineTest, DatesAndTimesAreBoundAndReadExactlyOverTheWholeRange) {
  const std::string moments = dbtest::UniqueName("moments");
  db->ExecuteDirect("DROP TABLE IF EXISTS " + moments);
  db->ExecuteDirect("CREATE TABLE " + moments + " (n INTEGER NOT NULL PRIMARY KEY, v DATETIME(6))");
  const DateTimeColumn& column = DateTimeColumns[2];  // DATETIME(6)
  int n = 0;
  std::vector<int64_t> stamps;
  for (const char* instant : DateTimeInstants) {
    const std::string text = instant;
    const int64_t stamp = qen::test::DateTimeInstantStamp(text);
    for (bool prepared : {false, true}) {
      stamps.push_back(stamp);
      Query ins(db.get());
      ins.AutoPrepare = prepared;
      ins.SetSQL("INSERT INTO " + moments + " (n, v) VALUES (:n, :v)");
      ins.GetParams().ParamByName("n").Value = ++n;
      ins.GetParams().ParamByName("v").Value = Variant::FromUSecStamp(stamp);
      ins.ExecSQL();
      if (GetParam().boundSecondDigits < 6) continue;
      Query count(db.get());
      count.SetSQL("SELECT COUNT(*) FROM " + moments + " WHERE n = " + std::to_string(n) + " AND v = '" +
                   DateTimeColumnText(text, column) + "'");
      count.Open();
      EXPECT_EQ(count.Value(0).ToInt64(), 1) << text << (prepared ? " prepared" : " run once");
    }
  }
  Query sel(db.get());
  sel.SetSQL("SELECT v FROM " + moments + " ORDER BY n");
  sel.Open();
  ASSERT_EQ(sel.RecordCount(), stamps.size());
  for (const int64_t stamp : stamps) {
    EXPECT_EQ(sel.Value(0).ToUSecStamp(), CutUSecStamp(stamp, GetParam().boundSecondDigits));
    sel.Next();
  }
  // A column that keeps any text may hold SQL Server's datetime2 text of
  // seven digits: read to the microsecond, the seventh cut.
  if (GetParam().plainDateTimeDigits == 6) {
    db->ExecuteDirect("INSERT INTO " + moments + " (n, v) VALUES (0, '9999-12-31 23:59:59.9999999')");
    Query seven(db.get());
    seven.SetSQL("SELECT v FROM " + moments + " WHERE n = 0");
    seven.Open();
    EXPECT_EQ(seven.Value(0).ToUSecStamp(), MaxUSecStamp);
  }
  db->ExecuteDirect("DROP TABLE " + moments);
}

TEST_P(EngineTest, RowsAffectedAndEmptyResults) {
  Insert(1, "a");
  Insert(2, "b");
  Insert(3, "c");
  Query upd(db.get());
  upd.SetSQL("UPDATE " + table + " SET note = 'x' WHERE id >= :min");
  upd.GetParams().ParamByName("min").Value = 2;
  EXPECT_EQ(upd.ExecSQL(), 2);

  Query none(db.get());
  none.SetSQL("SELECT name FROM " + table + " WHERE id = 99");
  none.Open();
  EXPECT_EQ(none.RecordCount(), 0u);
  EXPECT_TRUE(none.Eof());
  ASSERT_EQ(none.Fields().size(), 1u);
  EXPECT_TRUE(none.Value(0).IsNull());
}

TEST_P(EngineTest, TransactionsCommitAndRollBack) {
  EXPECT_FALSE(db->InTransaction());
  db->StartTransaction();
  EXPECT_TRUE(db->InTransaction());
  db->StartTransaction();  // a second start inside one does nothing
  Insert(1, "rolled back");
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Count(), 0);
  db->Rollback();  // nothing open: nothing happens

  db->StartTransaction();
  Insert(2, "kept");
  db->Commit();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Count(), 1);
}

TEST_P(EngineTest, ScriptRunsEveryStatementAndStopsAtTheFirstFailure) {
  db->RunScript("\xEF\xBB\xBF-- a dump\nINSERT INTO " + table + " (id, name) VALUES (1, 'a;b');\n/* ; */\nINSERT INTO " +
                table + " (id, name) VALUES (2, 'c');\n");
  EXPECT_EQ(Count(), 2);

  try {
    db->RunScript("INSERT INTO " + table + " (id, name) VALUES (3, 'd');\nINSERT INTO " + table +
                  " (id, name) VALUES (4, 'e');\nINSERT INTO no_such_table_x VALUES (1);\nINSERT INTO " + table +
                  " (id, name) VALUES (5, 'f');\n");
    FAIL() << "the script did not fail";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no_such_table_x"), std::string::npos) << e.what();
  }
  // Elsewhere the first two stay done.
  EXPECT_EQ(Count(), GetParam().scriptRunsWhole ? 2 : 4);
}

// A cancel is obeyed between a script's statements: the statement after it
// does not run, the call ends with the silent abort, and a script that runs
// as one transaction leaves nothing. The flag is set while the runner reads
// the script's second part, after the first statement ran.
TEST_P(EngineTest, ACancelStopsAScriptBeforeItsNextStatement) {
  class CancellingScript : public std::streambuf {
  public:
    CancellingScript(std::string text, size_t cancelAt, std::atomic<bool>& flag)
        : FText(std::move(text)), FCancelAt(cancelAt), FFlag(flag) {}

  protected:
    int_type underflow() override {
      if (FAt >= FText.size()) return traits_type::eof();
      if (FAt >= FCancelAt) FFlag = true;
      const size_t n = std::min<size_t>(4096, FText.size() - FAt);
      setg(FText.data() + FAt, FText.data() + FAt, FText.data() + FAt + n);
      FAt += n;
      return traits_type::to_int_type(*gptr());
    }

  private:
    std::string FText;
    size_t FAt = 0;
    size_t FCancelAt;
    std::atomic<bool>& FFlag;
  };
  constexpr size_t kFirstPart = 1 << 20;  // what the runner reads at once
  std::atomic<bool> cancel{false};
  CancellingScript script("INSERT INTO " + table + " (id, name) VALUES (1, 'a');\n-- " +
                              std::string(kFirstPart, 'x') + "\nINSERT INTO " + table + " (id, name) VALUES (2, 'b');\n",
                          kFirstPart, cancel);
  std::istream in(&script);
  {
    const CancelScope scope(&cancel);
    EXPECT_THROW(db->RunScript(in), EAbort);
  }
  EXPECT_TRUE(cancel);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Count(), GetParam().scriptRunsWhole ? 0 : 1);
}

TEST_P(EngineTest, AFailedScriptRollsBackTheTransactionItOpened) {
  if (!GetParam().seesScriptTransaction) GTEST_SKIP() << "the driver cannot see a transaction a script begins";
  EXPECT_THROW(db->RunScript(std::string(GetParam().begin) + ";\nINSERT INTO " + table +
                             " (id, name) VALUES (1, 'a');\nINSERT INTO " + table + " (id, name) VALUES (1, 'dup');\n"),
               EDatabaseError);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(Count(), 0);
  // A retry starts clean.
  db->RunScript(std::string(GetParam().begin) + ";\nINSERT INTO " + table + " (id, name) VALUES (1, 'a');\nCOMMIT;\n");
  EXPECT_EQ(Count(), 1);
}

TEST_P(EngineTest, AFailedScriptLeavesTheCallersTransactionToTheCaller) {
  db->StartTransaction();
  Insert(1, "mine");
  EXPECT_THROW(db->RunScript("INSERT INTO no_such_table_y VALUES (1);"), EDatabaseError);
  EXPECT_TRUE(db->InTransaction());
  db->Commit();
  EXPECT_EQ(Count(), 1);
}

TEST_P(EngineTest, DataTypeRulesRetypeNamedFields) {
  Insert(7, "x");
  db->TypeMap().AddFieldNameRule("ID", ft::WideString, 10);
  Query q(db.get());
  q.SetSQL("SELECT id, name FROM " + table);
  q.Open();
  EXPECT_EQ(q.Fields()[0].Type, ft::WideString);
  EXPECT_EQ(q.Fields()[0].Size, 10);
  EXPECT_TRUE(q.Value(0).IsString());
  EXPECT_EQ(q.Value(0).ToString(), "7");
}

TEST_P(EngineTest, AValueARuleCannotConvertNamesItsColumnAndRow) {
  Insert(1, "12");
  Insert(2, "not a number");
  db->TypeMap().AddFieldNameRule("name", ft::Integer);
  Query q(db.get());
  q.SetSQL("SELECT id, name FROM " + table + " ORDER BY id");
  try {
    q.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("column 'name'"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("row 2"), std::string::npos) << e.Message();
    if (GetParam().nativeMetadata) {
      EXPECT_NE(e.Message().find(table), std::string::npos) << e.Message();
    }
  }
}

TEST_P(EngineTest, ListsAndVersion) {
  EXPECT_FALSE(db->ServerVersion().empty());
  auto tables = db->TableNames();
  bool found = false;
  for (auto& t : tables) found = found || SameText(t, table);
  EXPECT_TRUE(found);
  if (GetParam().nativeMetadata) {
    EXPECT_FALSE(db->DatabaseNames().empty());
  }
}

TEST_P(EngineTest, AfterConnectRunsOnEveryConnect) {
  int calls = 0;
  db->AfterConnect = [&](Connection&) { ++calls; };
  db->Close();
  EXPECT_FALSE(db->Connected());
  Query q(db.get());
  q.SetSQL("SELECT COUNT(*) FROM " + table);
  q.Open();  // a query on a closed connection connects it
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(calls, 1);
  db->Close();
  db->StartTransaction();
  EXPECT_EQ(calls, 2);
  db->Rollback();
}

// True binds as 1, so "= 1" finds it; false as 0.
TEST_P(EngineTest, BooleansAreStoredAsOneAndZero) {
  for (bool flag : {true, false}) {
    Query q(db.get());
    q.SetSQL("INSERT INTO " + table + " (id, name) VALUES (:flag, 'b')");
    q.GetParams().ParamByName("flag").Value = flag;
    q.ExecSQL();
  }
  Query q(db.get());
  q.SetSQL("SELECT id FROM " + table + " WHERE id = 1 OR id = 0 ORDER BY id");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2u);
  EXPECT_EQ(q.Value(0).ToInt(), 0);
  q.Next();
  EXPECT_EQ(q.Value(0).ToInt(), 1);
}

// Values at the edges of what each engine stores, read whole: a value the
// column's type cannot carry turns the column into text rather than failing
// the read or coming back as NULL.
struct EdgeCase {
  const char* engines;  // the engines that store it, by name
  const char* column;   // the column's SQL type
  std::vector<std::string> literals;
  int type;             // the field type read
  std::vector<std::string> shown;  // each value read, as text
};

const EdgeCase EdgeCases[] = {
    {"SQLCipher OdbcSqlite", "DATE", {"'2024-01-02'", "'not a date'"}, ft::WideMemo, {"2024-01-02", "not a date"}},
    {"SQLCipher", "DECIMAL(10,2)", {"12.5", "'n/a'"}, ft::WideMemo, {"12.5", "n/a"}},
    // A decimal is read exactly; on SQLite it holds a REAL, read as the
    // shortest decimal that gives that double back.
    {"MariaDB OdbcMariaDB", "DECIMAL(20,6)",
     {"12345678901234.123456", "1234567890.123456", "10000000000000.000001", "-99999999999999.999999", "0.000001"},
     ft::FMTBcd,
     {"12345678901234.123456", "1234567890.123456", "10000000000000.000001", "-99999999999999.999999", "0.000001"}},
    {"SQLCipher", "DECIMAL(20,6)", {"1234567890.123456", "4503599627370495.5", "0.1"}, ft::FMTBcd,
     {"1234567890.123456", "4503599627370495.5", "0.1"}},
    {"SQLCipher MariaDB OdbcMariaDB OdbcSqlite", "DATETIME", {"'1850-06-15 06:30:00'", "'1899-12-29 18:00:00'"},
     ft::DateTime, {"1850-06-15 06:30:00", "1899-12-29 18:00:00"}},
    {"MariaDB OdbcMariaDB", "BIGINT UNSIGNED", {"18446744073709551615", "5"}, ft::WideMemo,
     {"18446744073709551615", "5"}},
    {"MariaDB OdbcMariaDB", "TIME", {"'838:59:59'", "'-01:00:00'", "'12:30:00'"}, ft::WideMemo,
     {"838:59:59", "-01:00:00", "12:30:00"}},
    {"MariaDB OdbcMariaDB", "INT UNSIGNED", {"4294967295", "7"}, ft::Largeint, {"4294967295", "7"}},
};

std::string Shown(const Variant& v) {
  if (v.Type() != VarType::Date) return v.ToString();
  DateParts d;
  TimeParts t;
  DecodeDateTime(v.ToDateTime(), d, t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second);
  return buf;
}

TEST_P(EngineTest, EdgeValuesAreReadWhole) {
  const std::string edge = dbtest::UniqueName("edge");
  for (const EdgeCase& c : EdgeCases) {
    if (std::string(" ").append(c.engines).append(" ").find(std::string(" ") + GetParam().name + " ") ==
        std::string::npos)
      continue;
    SCOPED_TRACE(c.column);
    db->ExecuteDirect("DROP TABLE IF EXISTS " + edge);
    db->ExecuteDirect("CREATE TABLE " + edge + " (n INTEGER NOT NULL PRIMARY KEY, v " + c.column + ")");
    for (size_t i = 0; i < c.literals.size(); ++i)
      db->ExecuteDirect("INSERT INTO " + edge + " (n, v) VALUES (" + std::to_string(i) + ", " + c.literals[i] + ")");
    Query q(db.get());
    q.SetSQL("SELECT v FROM " + edge + " ORDER BY n");
    q.Open();
    EXPECT_EQ(q.Fields()[0].Type, c.type);
    std::vector<std::string> shown;
    for (; !q.Eof(); q.Next()) shown.push_back(Shown(q.Value(0)));
    EXPECT_EQ(shown, c.shown);
  }
  db->ExecuteDirect("DROP TABLE IF EXISTS " + edge);
}

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(All, EngineTest, ::testing::ValuesIn(Engines),
                         [](const auto& info) { return std::string(info.param.name); });

// Connecting errors say what was tried and what the server answered.
struct BadConnect {
  const char* name;
  std::function<void(MySqlSettings&)> spoil;
  const char* expected;
};

class MariaDbConnectErrors : public ::testing::TestWithParam<BadConnect> {};

TEST_P(MariaDbConnectErrors, FailWithAClearError) {
  MySqlSettings s = dbtest::MySqlFromEnv();
  GetParam().spoil(s);
  MariaDbConnection c(s);
  try {
    c.Open();
    FAIL() << "connected";
  } catch (const EDatabaseError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find(GetParam().expected), std::string::npos) << m;
    EXPECT_NE(m.find(s.Server), std::string::npos) << m;
    EXPECT_EQ(m.find(s.Password.empty() ? "\x01" : s.Password), std::string::npos) << "password leaked: " << m;
  }
  EXPECT_FALSE(c.Connected());
}

void PrintTo(const BadConnect& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, MariaDbConnectErrors,
    ::testing::Values(BadConnect{"WrongPassword", [](MySqlSettings& s) { s.Password = "not-the-password"; }, "Access denied"},
                      BadConnect{"UnknownDatabase", [](MySqlSettings& s) { s.Database = "no_such_db_qen"; }, "Unknown database"},
                      BadConnect{"Unreachable", [](MySqlSettings& s) { s.Port = 1;  /* nothing listens on loopback port 1 */ }, "Can't connect"}),
    [](const auto& info) { return std::string(info.param.name); });

// "localhost" with a port goes over TCP: the client would otherwise look for
// its default socket, where the test server does not listen.
TEST(MariaDb, LocalhostWithAPortConnectsOverTcp) {
  MySqlSettings s = dbtest::MySqlFromEnv();
  s.Server = "localhost";
  MariaDbConnection c(s);
  c.Open();
  ResultSet r;
  c.Run("SELECT 1", {}, &r);
  EXPECT_EQ(r.Rows.at(0).at(0).ToInt(), 1);
}

TEST(MariaDb, ALiteralKeepsBackslashesAndQuotes) {
  MariaDbConnection c(dbtest::MySqlFromEnv());
  c.Open();
  Param p{"v", ft::Unknown, Variant(std::string("a\\'b"))};
  EXPECT_EQ(c.Literal(p), "'a\\\\\\'b'");
  Param bytes{"b", ft::Blob, Variant(std::string("\x01z"))};
  EXPECT_EQ(c.Literal(bytes), "X'017A'");
  Param null{"n", ft::Unknown, Variant::Null()};
  EXPECT_EQ(c.Literal(null), "NULL");
}

TEST(MariaDb, NoAutomaticReconnect) {
  MariaDbConnection killer(dbtest::MySqlFromEnv());
  MariaDbConnection victim(dbtest::MySqlFromEnv());
  victim.Open();
  ResultSet r;
  victim.Run("SELECT CONNECTION_ID()", {}, &r);
  killer.ExecuteDirect("KILL " + r.Rows[0][0].ToString());
  EXPECT_THROW(victim.ExecuteDirect("SELECT 1"), EDatabaseError);
}

}  // namespace
