// Statements with parameters prepared once per session and run many times,
// on every engine: values keep their exact form, the statement is kept and
// reused, survives DDL on its table, and goes with the session.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestSupport.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/db/MariaDbConnection.h"
#include "platform/db/OdbcConnection.h"
#include "platform/db/SqliteConnection.h"

using namespace qen;
using namespace qen::db;
namespace dbtest = qen::db::test;

namespace {

// Describes one engine under test: the name labels each instantiated test through EngineName and
// also selects the MariaDB-only column type and blob size, while make builds an unopened
// connection whose files, if any, live in the fixture's temporary directory.
struct EngineCase {
  const char* name;
  std::function<std::unique_ptr<Connection>(const dbtest::TempDir&)> make;
};

// The ODBC case drives SQLite through the SQLite3 ODBC driver and sets ScriptDialect to Sqlite so
// script text uses SQLite syntax.
const EngineCase Engines[] = {
    {"SQLCipher", [](const dbtest::TempDir& d) { return std::make_unique<SqliteConnection>((d / "t.db").string(), "k3y"); }},
    {"MariaDB", [](const dbtest::TempDir&) { return std::make_unique<MariaDbConnection>(dbtest::MySqlFromEnv()); }},
    {"OdbcSqlite",
     [](const dbtest::TempDir& d) {
       OdbcSettings s;
       s.Driver = "SQLite3";
       s.Attributes = {{"Database", (d / "odbc.db").string()}};
       s.ScriptDialect = Dialect::Sqlite;
       return std::make_unique<OdbcConnection>(s);
     }},
};

class PreparedTest : public ::testing::TestWithParam<EngineCase> {
protected:
  // Drops any leftover table before creating it; MariaDB gets LONGBLOB because the 3 MiB value
  // written below is larger than a MySQL BLOB can hold.
  void SetUp() override {
    db = GetParam().make(dir);
    db->Open();
    db->ExecuteDirect("DROP TABLE IF EXISTS " + table);
    db->ExecuteDirect("CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(50), price DOUBLE," +
                      " created DATETIME, data " + (GetParam().name == std::string("MariaDB") ? "LONGBLOB" : "BLOB") +
                      ")");
  }
  // Guarded by Connected so that no SQL is sent when the connection did not open.
  void TearDown() override {
    if (db && db->Connected()) db->ExecuteDirect("DROP TABLE IF EXISTS " + table);
  }
  // Every call builds a new Query with the same SQL text and AutoPrepare set, so reuse of the
  // prepared statement shows up through the connection's PreparedCount rather than through any one
  // Query. Price is id + 0.25, so id 1 stores 1.25. Returns the affected row count.
  int64_t Insert(int id, const Variant& name, const Variant& data) {
    Query q(db.get());
    q.AutoPrepare = true;
    q.SetSQL("INSERT INTO " + table + " (id, name, price, created, data) VALUES (:id, :name, :price, :created, :data)");
    q.GetParams().ParamByName("id").Value = id;
    q.GetParams().ParamByName("name").Value = name;
    q.GetParams().ParamByName("price").Value = id + 0.25;
    q.GetParams().ParamByName("created").Value = Variant::FromDate(EncodeDateTime(1850, 3, 4, 10, 20, 30, 0));
    q.GetParams().ParamByName("data").Value = data;
    return q.ExecSQL();
  }
  // Puts the id straight into the SQL text and does not set AutoPrepare, so reads do not depend on
  // parameter binding.
  ResultSet Row(int id) {
    Query q(db.get());
    q.SetSQL("SELECT id, name, price, created, data FROM " + table + " WHERE id = " + std::to_string(id));
    q.Open();
    return q.TakeResult();
  }

  dbtest::TempDir dir;
  std::unique_ptr<Connection> db;
  std::string table = dbtest::UniqueName("prepared");
};

TEST_P(PreparedTest, OneStatementRunsWithNewValuesEachTime) {
  // Holds a quote, a backslash, non-ASCII letters, a semicolon and ":x", which looks like a
  // parameter marker; all must round-trip unchanged.
  const std::string tricky = "O'Brien \\ ñandú ; :x";
  Bytes big(GetParam().name == std::string("MariaDB") ? 3 * 1024 * 1024 + 5 : 1000);
  // Values wrap at 256, so i = 40 stores 280 - 256 = 24.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(Insert(1, Variant(tricky), Variant(big)), 1);
  EXPECT_EQ(Insert(2, Variant::Null(), Variant::Null()), 1);
  EXPECT_EQ(Insert(3, Variant("tres"), Variant(Bytes{0, 0xFF})), 1);
  // Three inserts with different values, including nulls, leave only one kept statement.
  EXPECT_EQ(db->PreparedCount(), 1u);

  ResultSet r = Row(1);
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(r.Rows[0][1].ToString(), tricky);
  EXPECT_DOUBLE_EQ(r.Rows[0][2].ToDouble(), 1.25);
  EXPECT_DOUBLE_EQ(r.Rows[0][3].ToDateTime(), EncodeDateTime(1850, 3, 4, 10, 20, 30, 0));
  ASSERT_TRUE(r.Rows[0][4].IsBytes());
  EXPECT_TRUE(r.Rows[0][4].AsBytes() == big);
  r = Row(2);
  EXPECT_TRUE(r.Rows[0][1].IsNull());
  EXPECT_TRUE(r.Rows[0][4].IsNull());

  // A failing run (duplicate key) leaves the statement usable.
  EXPECT_THROW(Insert(3, Variant("again"), Variant::Null()), Exception);
  // After the duplicate-key failure on id 3, the same kept statement must still insert.
  EXPECT_EQ(Insert(4, Variant("cuatro"), Variant::Null()), 1);
}

TEST_P(PreparedTest, KeptStatementsSurviveDDLAndGoWithTheSession) {
  Insert(1, Variant("uno"), Variant::Null());
  // Changes the table between two runs of the kept INSERT.
  db->ExecuteDirect("ALTER TABLE " + table + " ADD extra VARCHAR(10)");
  EXPECT_EQ(Insert(2, Variant("dos"), Variant::Null()), 1);
  EXPECT_EQ(Row(2).Rows.size(), 1u);
  db->Close();
  // Closing the session discards every kept statement.
  EXPECT_EQ(db->PreparedCount(), 0u);
  EXPECT_EQ(Insert(3, Variant("tres"), Variant::Null()), 1);  // prepared again on the new session
}

std::string EngineName(const ::testing::TestParamInfo<EngineCase>& info) { return info.param.name; }

// A prepared statement binds Booleans as 1 and 0, as the direct path does,
// so that "= 1" finds true (the platform's true is -1).
TEST_P(PreparedTest, BooleansAreBoundAsOneAndZero) {
  int id = 0;
  // Inserts ids 1, 2 and 3 with flags true, false, true into the numeric price column.
  for (const bool flag : {true, false, true}) {
    Query q(db.get());
    q.AutoPrepare = true;
    q.SetSQL("INSERT INTO " + table + " (id, price) VALUES (:id, :flag)");
    q.GetParams().ParamByName("id").Value = ++id;
    q.GetParams().ParamByName("flag").Value = Variant(flag);
    q.ExecSQL();
  }
  const auto count = [&](const std::string& where) {
    Query q(db.get());
    q.SetSQL("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    q.Open();
    return q.Value(0).ToInt();
  };
  // Expects two rows equal to 1 and one equal to 0; "price < 0" would find a true stored as -1.
  EXPECT_EQ(count("price = 1"), 2);
  EXPECT_EQ(count("price = 0"), 1);
  EXPECT_EQ(count("price < 0"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PreparedTest, ::testing::ValuesIn(Engines), EngineName);

}  // namespace
