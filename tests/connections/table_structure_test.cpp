// Table structure from field definitions: column texts per engine as exact
// text, and table rebuilds on a SQLite file and the test MariaDB server.
#include <gtest/gtest.h>

#include <functional>

#include "connections/Connections.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "support/TestFiles.h"

using namespace qen;
using qen::test::TempDir;

namespace {

TEST(TableStructure, ColumnTextsPerEngine) {
  TFieldDefs defs;
  defs.Add("ID", ftInteger, 0, true);
  defs.Add("UUID", ftWideString, 40);
  defs.Add("Price", ftFloat).Precision = 10;
  defs.Add("Note", ftWideMemo, 0, true);
  defs.Add("Active", ftBoolean);
  defs.Add("Odd", ftGuid);
  struct {
    const char* driver;
    const char* table;
    std::string create;
    std::string add;
  } cases[] = {
      {"MySQL", "Item",
       "CREATE TABLE `Item` (\r\n`ID` INT NULL,\r\n`UUID` VARCHAR(40) NOT NULL,\r\n`Price` DECIMAL(20,6) NULL,\r\n"
       "`Note` LONGTEXT NOT NULL,\r\n`Active` TINYINT(1) NULL,\r\n`Odd` NULL\r\n, PRIMARY KEY (UUID)\r\n) "
       "ENGINE=InnoDB",
       "ALTER TABLE `Item` ADD COLUMN `Note` LONGTEXT "},
      {"MSSQL", "TrovStandBy",
       "CREATE TABLE [TrovStandBy] (\r\n[ID] INT NULL,\r\n[UUID] VARCHAR(40) NOT NULL,\r\n[Price] DECIMAL(20,6) "
       "NULL,\r\n[Note] VARCHAR(MAX) NOT NULL,\r\n[Active] BIT NULL,\r\n[Odd] NULL\r\n)",
       "ALTER TABLE [TrovStandBy] ADD [Note] VARCHAR(MAX) "},
      {"SQLite", "trovstandby_tmp",
       "CREATE TABLE [trovstandby_tmp] (\r\n[ID] INTEGER NULL,\r\n[UUID] VARCHAR(40) NOT NULL,\r\n[Price] "
       "NUMERIC(20,6) NULL,\r\n[Note] TEXT NOT NULL,\r\n[Active] BOOLEAN NULL,\r\n[Odd] NULL\r\n)",
       "ALTER TABLE [trovstandby_tmp] ADD COLUMN [Note] TEXT "},
  };
  for (const auto& c : cases) {
    TConnection p;
    p.SetDriver(c.driver);
    auto db = p.CreateDBConnection();
    EXPECT_EQ(db->GetSqlCreateTableStatement(c.table, defs), c.create) << c.driver;
    EXPECT_EQ(db->GetSqlAlterTableAddColumnStatement(c.table, defs[3]), c.add) << c.driver;
  }
}

struct Backend {
  const char* name;
  std::function<void(TConnection&, const TempDir&)> setUp;
};

void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

const Backend Backends[] = {
    {"SQLite",
     [](TConnection& c, const TempDir& dir) {
       c.SetDriver("SQLite");
       c.SetDatabase((dir / "store.db").string());
     }},
    {"MySQL",
     [](TConnection& c, const TempDir&) {
       const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
       if (s.Server.empty() || s.Port == 0) ADD_FAILURE() << "no test MariaDB: run the tests through ./test.sh";
       qen::test::SetTestMySql(c);
     }},
};

class Rebuild : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    GetParam().setUp(params, dir);
    db = params.CreateDBConnection();
    db->Open();
    // Tests run side by side on one MariaDB database: each has its own table.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    table = "rebuilt" + std::to_string(std::hash<std::string>{}(test) % 1000000);
    copy = table + "_tmp";
    db->Execute("DROP TABLE IF EXISTS " + table);
    db->Execute("DROP TABLE IF EXISTS " + copy);
    base.Add("UUID", ftWideString, 40, true);
    base.Add("Name", ftWideString, 30);
    base.Add("Active", ftBoolean);
  }
  void TearDown() override {
    db->Execute("DROP TABLE IF EXISTS " + table);
    db->Execute("DROP TABLE IF EXISTS " + copy);
  }
  std::string Names() {
    TClientDataSet rows;
    rows.SetData(db->Select("SELECT * FROM " + table + " ORDER BY UUID"));
    std::string out;
    for (rows.First(); !rows.Eof(); rows.Next()) out += rows.FieldByName("Name").AsString() + ";";
    return out;
  }

  TempDir dir;
  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;
  TFieldDefs base;
  std::string table, copy;
};

TEST_P(Rebuild, CreatesRebuildsAndKeepsTheRows) {
  EXPECT_TRUE(db->UpdateTable(table, base, true));
  db->Execute("INSERT INTO " + table + " (UUID, Name, Active) VALUES ('a', 'uno', 1), ('b', 'dos', 0)");
  EXPECT_FALSE(db->UpdateTable(table, base, true));

  TFieldDefs wider = base;
  wider.Add("Qty", ftInteger);
  EXPECT_TRUE(db->UpdateTable(table, wider, true));
  EXPECT_EQ(Names(), "uno;dos;");
  EXPECT_TRUE(db->Select("SELECT Qty FROM " + table + " WHERE Qty IS NOT NULL").IsClear() ||
              db->ExecuteScalar("SELECT COUNT(*) FROM " + table + " WHERE Qty IS NOT NULL").ToInt64() == 0);
  EXPECT_FALSE(db->ExistsTable(copy));
  EXPECT_FALSE(db->UpdateTable(table, wider, true));
}

// A rebuild that fails after the table was dropped puts the rows back into
// the old structure instead of leaving them in the copy table.
TEST_P(Rebuild, AFailedRebuildKeepsTheRowsInTheTable) {
  ASSERT_TRUE(db->UpdateTable(table, base, true));
  db->Execute("INSERT INTO " + table + " (UUID, Name, Active) VALUES ('a', 'uno', 1)");
  TFieldDefs broken = base;
  broken.Add("Odd", ftGuid);  // no column type: the new table cannot be made
  broken.Add("Code", ftInteger, 0, true);
  EXPECT_THROW(db->UpdateTable(table, broken, true), Exception);
  EXPECT_EQ(Names(), "uno;");
  EXPECT_FALSE(db->ExistsTable(copy));
}

TEST_P(Rebuild, RefusesToDropACopyHoldingTheOnlyRows) {
  ASSERT_TRUE(db->UpdateTable(table, base, true));
  db->CreateTable(copy, base);
  db->Execute("INSERT INTO " + copy + " (UUID, Name) VALUES ('a', 'uno')");
  TFieldDefs wider = base;
  wider.Add("Qty", ftInteger);
  try {
    db->UpdateTable(table, wider, true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + copy + "\" already exists and has data!");
  }
  EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM " + copy).ToInt64(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, Rebuild, ::testing::ValuesIn(Backends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
