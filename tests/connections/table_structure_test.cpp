// Table structure from field definitions: column texts per engine as exact
// text, and table rebuilds on a SQLite file and the test MariaDB server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "connections/Connections.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "support/RecordingBackend.h"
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

// A time or date-time definition's digits of a second make MySQL's column:
// a definition that gives none keeps milliseconds, one of whole seconds
// keeps none, MySQL keeps at most six. Other engines have one type each.
TEST(TableStructure, TimesKeepTheDigitsOfASecondTheirDefinitionGives) {
  const struct {
    int precision;
    const char* mysql;
  } cases[] = {
      {PrecisionNotGiven, "`Stamp` DATETIME(3) NULL,\r\n`Clock` TIME(3) NULL"},
      {0, "`Stamp` DATETIME NULL,\r\n`Clock` TIME NULL"},
      {3, "`Stamp` DATETIME(3) NULL,\r\n`Clock` TIME(3) NULL"},
      {6, "`Stamp` DATETIME(6) NULL,\r\n`Clock` TIME(6) NULL"},
      {7, "`Stamp` DATETIME(6) NULL,\r\n`Clock` TIME(6) NULL"},
  };
  for (const auto& c : cases) {
    TFieldDefs defs;
    defs.Add("Stamp", ftDateTime).Precision = c.precision;
    defs.Add("Clock", ftTime).Precision = c.precision;
    for (const char* driver : {"MySQL", "MSSQL", "SQLite"}) {
      TConnection p;
      p.SetDriver(driver);
      auto db = p.CreateDBConnection();
      const std::string create = db->GetSqlCreateTableStatement("T", defs);
      const std::string expected = std::string(driver) == "MySQL" ? c.mysql
                                   : std::string(driver) == "MSSQL"
                                       ? "[Stamp] DATETIME NULL,\r\n[Clock] TIME(7) NULL"
                                       : "[Stamp] DATETIME NULL,\r\n[Clock] TIME NULL";
      EXPECT_NE(create.find(expected), std::string::npos) << driver << " " << c.precision << ": " << create;
    }
  }
  TFieldDefs added;
  EXPECT_EQ(added.Add("Stamp", ftDateTime).Precision, PrecisionNotGiven);
}

// A decimal column's precision and scale survive the trip from the column
// (as each engine describes it) through the field definitions of a query
// to the CREATE text, on every engine; a float has no scale, whatever size
// its definition carries.
TEST(TableStructure, DecimalsKeepPrecisionAndScaleFromColumnToCreateText) {
  const struct {
    const char* driver;
    std::string create;
  } cases[] = {
      {"MySQL",
       "CREATE TABLE `Copy` (\r\n`Amount` DECIMAL(20,6) NULL,\r\n`Price` DECIMAL(10,2) NULL,\r\n"
       "`Rate` DECIMAL(20,6) NULL,\r\n`Sized` DECIMAL(20,6) NULL,\r\n`Loose` DECIMAL(20,6) NULL\r\n) ENGINE=InnoDB"},
      {"MSSQL",
       "CREATE TABLE [Copy] (\r\n[Amount] DECIMAL(20,6) NULL,\r\n[Price] DECIMAL(10,2) NULL,\r\n"
       "[Rate] DECIMAL(20,6) NULL,\r\n[Sized] DECIMAL(20,6) NULL,\r\n[Loose] DECIMAL(20,6) NULL\r\n)"},
      {"SQLite",
       "CREATE TABLE [Copy] (\r\n[Amount] NUMERIC(20,6) NULL,\r\n[Price] NUMERIC(10,2) NULL,\r\n"
       "[Rate] NUMERIC(20,6) NULL,\r\n[Sized] NUMERIC(20,6) NULL,\r\n[Loose] NUMERIC(20,6) NULL\r\n)"},
  };
  auto column = [](const char* name, int type, int size, int precision) {
    db::FieldInfo f;
    f.Name = name;
    f.Type = type;
    f.Size = size;
    f.Precision = precision;
    return f;
  };
  for (const auto& c : cases) {
    test::RecordingBackends recording;
    db::ResultSet columns;
    columns.Fields = {column("Amount", db::ft::FMTBcd, 6, 20), column("Price", db::ft::FMTBcd, 2, 10),
                      column("Rate", db::ft::Float, 0, 0)};
    recording->Answer(columns);
    TConnection p;
    p.SetDriver(c.driver);
    auto db = p.CreateDBConnection();
    TClientDataSet fields;
    fields.SetData(db->Select("SELECT * FROM Item WHERE 1=0"));
    TFieldDefs defs = fields.FieldDefs();
    defs.Add("Sized", ftFloat, 20);    // a float with a size, as an older packet gave it
    defs.Add("Loose", ftFMTBcd, 0);    // a decimal of unknown precision and scale
    EXPECT_EQ(db->GetSqlCreateTableStatement("Copy", defs), c.create) << c.driver;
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

// A rebuild keeps the milliseconds of a DATETIME(3) column whose target
// definition gives no digits of a second (another column was widened), and
// a definition asking for other digits than the column keeps rebuilds the
// table with them (MySQL; elsewhere a time column has no digits to differ).
TEST_P(Rebuild, TimesKeepTheirFractionsThroughARebuild) {
  const bool mysql = std::string(GetParam().name) == "MySQL";
  db->Execute("CREATE TABLE " + table +
              " (UUID VARCHAR(40) NOT NULL, Name VARCHAR(30) NULL, Stamp DATETIME(3) NULL, Clock TIME(3) NULL, "
              "PRIMARY KEY (UUID))");
  db->Execute("INSERT INTO " + table + " VALUES ('a', 'uno', '2024-01-02 10:00:00.789', '10:00:00.789')");
  auto columnType = [&](const char* column) {
    return db->ExecuteScalar("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                             "AND TABLE_NAME = '" + table + "' AND COLUMN_NAME = '" + column + "'")
        .ToString();
  };
  auto expectKept = [&](const char* how, const char* columns) {
    SCOPED_TRACE(how);
    EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM " + table +
                                " WHERE Stamp = '2024-01-02 10:00:00.789' AND Clock = '10:00:00.789'")
                  .ToInt64(),
              1);
    if (mysql) {
      EXPECT_EQ(columnType("Stamp") + " " + columnType("Clock"), columns);
    }
  };
  TFieldDefs target;
  target.Add("UUID", ftWideString, 40, true);
  target.Add("Name", ftWideString, 60);
  target.Add("Stamp", ftDateTime);
  target.Add("Clock", ftTime);
  EXPECT_TRUE(db->UpdateTable(table, target, true));
  expectKept("widened", "datetime(3) time(3)");
  EXPECT_FALSE(db->UpdateTable(table, target, true));

  target.Find("Stamp")->Precision = 6;
  target.Find("Clock")->Precision = 6;
  EXPECT_EQ(db->UpdateTable(table, target, true), mysql);
  expectKept("six digits", "datetime(6) time(6)");
}

// Decimal columns on a real engine: their field definitions (and the packet
// that carries them) keep precision and scale, a table made from those
// definitions has the same columns, takes values with all their decimals
// and gives them back, also after a rebuild.
TEST_P(Rebuild, DecimalsKeepPrecisionAndScaleFromColumnToTableAndBack) {
  db->Execute("CREATE TABLE " + table +
              " (UUID VARCHAR(40) NOT NULL, Amount DECIMAL(20,6), Price DECIMAL(10,2), Rate DOUBLE, PRIMARY KEY (UUID))");
  // A column's field as read from the table made by hand, and as read from
  // the table made from the field definitions: a float is made a decimal
  // of the schema's size there.
  struct Field {
    TFieldType type;
    int precision, scale;
    const char* attributes;  // the FIELD element's, after attrname
  };
  const struct {
    const char* name;
    Field made, remade;
  } columns[] = {
      {"Amount", {ftFMTBcd, 20, 6, "fieldtype=\"fixedFMT\" WIDTH=\"20\" DECIMALS=\"6\""},
       {ftFMTBcd, 20, 6, "fieldtype=\"fixedFMT\" WIDTH=\"20\" DECIMALS=\"6\""}},
      {"Price", {ftFMTBcd, 10, 2, "fieldtype=\"fixedFMT\" WIDTH=\"10\" DECIMALS=\"2\""},
       {ftFMTBcd, 10, 2, "fieldtype=\"fixedFMT\" WIDTH=\"10\" DECIMALS=\"2\""}},
      {"Rate", {ftFloat, 0, 0, "fieldtype=\"r8\""}, {ftFMTBcd, 20, 6, "fieldtype=\"fixedFMT\" WIDTH=\"20\" DECIMALS=\"6\""}},
  };
  const struct {
    const char* uuid;
    double amount, price, rate;
  } values[] = {
      {"a", 1.25, 1.25, 1.25},
      {"b", 12345678.123456, 99999999.99, 0.1},
      {"c", -0.000001, -0.01, -2.5},
  };
  auto expectColumns = [&](const std::string& from, bool remade) {
    const Variant packet = db->Select("SELECT * FROM " + from + " WHERE 1=0");
    const std::string xml(packet.AsBytes().begin(), packet.AsBytes().end());
    TClientDataSet fields;
    fields.SetData(packet);
    for (const auto& c : columns) {
      SCOPED_TRACE(from + "." + c.name + (remade ? " remade" : ""));
      const Field& want = remade ? c.remade : c.made;
      const TField& f = fields.FieldByName(c.name);
      EXPECT_EQ(f.DataType(), want.type);
      EXPECT_EQ(f.Precision(), want.precision);
      EXPECT_EQ(f.Size(), want.scale);
      const size_t at = xml.find(std::string("<FIELD attrname=\"") + c.name + "\" ");
      if (at == std::string::npos) {
        ADD_FAILURE() << "no field " << c.name << " in " << xml;
        continue;
      }
      const std::string element = xml.substr(at, xml.find("/>", at) - at);
      EXPECT_NE(element.find(std::string(" ") + want.attributes), std::string::npos) << element;
      EXPECT_EQ(element.find("WIDTH") != std::string::npos, std::strstr(want.attributes, "WIDTH") != nullptr) << element;
    }
    return fields.FieldDefs();
  };
  auto expectValues = [&] {
    TClientDataSet rows;
    rows.SetData(db->Select("SELECT * FROM " + table + " ORDER BY UUID"));
    ASSERT_EQ(rows.RecordCount(), 3);
    for (const auto& v : values) {
      SCOPED_TRACE(v.uuid);
      EXPECT_EQ(rows.FieldByName("Amount").AsFloat(), v.amount);
      EXPECT_EQ(rows.FieldByName("Price").AsFloat(), v.price);
      EXPECT_EQ(rows.FieldByName("Rate").AsFloat(), v.rate);
      rows.Next();
    }
  };

  const TFieldDefs defs = expectColumns(table, false);
  db->Execute("DROP TABLE " + table);
  db->CreateTable(table, defs);
  expectColumns(table, true);
  TClientDataSet rows;
  rows.FieldDefs() = defs;
  rows.CreateDataSet();
  for (const auto& v : values) {
    rows.Append();
    rows.FieldByName("UUID").SetAsString(v.uuid);
    rows.FieldByName("Amount").SetAsFloat(v.amount);
    rows.FieldByName("Price").SetAsFloat(v.price);
    rows.FieldByName("Rate").SetAsFloat(v.rate);
    rows.Post();
    db->Insert(table, rows);
  }
  expectValues();

  TFieldDefs wider = defs;
  wider.Add("Qty", ftInteger);
  EXPECT_TRUE(db->UpdateTable(table, wider, true));
  expectColumns(table, true);
  expectValues();
}

INSTANTIATE_TEST_SUITE_P(Engines, Rebuild, ::testing::ValuesIn(Backends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
