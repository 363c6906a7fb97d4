// Database creation from the fixture schema on the test MariaDB server: the
// tables, indexes and triggers are made, the triggers fill the bookkeeping
// tables, the data files are imported, a second run changes nothing, the
// second schema version migrates the first with the data kept, and bad
// names and failing migrations are handled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "common/Util.h"
#include "common/xml/LibXml2Object.h"
#include "common/xml/XmlElementStream.h"
#include "connections/Connections.h"
#include "connections/SchemaFiles.h"
#include "core/Codec.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "support/TestFiles.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

const fs::path Fixture = fs::path(QEN_TEST_DIR) / "fixtures" / "schema";

struct Event {
  int max;
  int position;
  std::string text;
};

class SchemaRun : public ::testing::Test {
protected:
  void SetUp() override {
    const db::MySqlSettings s = db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) GTEST_SKIP() << "no test MariaDB: run the tests through ./test.sh";
    qen::test::SetTestMySql(params);
    params.SetUserParams({"TrovReplication=True"});
    db = params.CreateDBConnection();
    db->Open();
    static int counter = 0;
    name = "qen_schema_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    fs::create_directories(program / "Data");
    for (const auto& entry : fs::directory_iterator(Fixture / "Data"))
      fs::copy_file(entry.path(), program / "Data" / entry.path().filename());
    UseSchema("schema-v1.xml");
  }
  void TearDown() override {
    if (!db) return;
    try {
      db::test::DropTestDatabase([&](const std::string& sql) { db->Execute(sql); }, name);
    } catch (...) {
    }
  }

  void UseSchema(const std::string& file) {
    fs::copy_file(Fixture / file, program / SchemaFileName, fs::copy_options::overwrite_existing);
  }

  // Runs the creation with a handler that records every event.
  void Run(const std::string& database) {
    events.clear();
    db->CreateUpdateDataBase(database, [this](int max, int position, const std::string& text) {
      events.push_back({max, position, text});
    });
  }

  bool Saw(const std::string& text) const {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.text == text; });
  }
  bool SawStarting(const std::string& start) const {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.text.rfind(start, 0) == 0; });
  }

  std::string Text(const std::string& sql) { return TUtil::VarToString(db->ExecuteScalar(sql)); }
  int Int(const std::string& sql) { return TUtil::VarToInt(db->ExecuteScalar(sql)); }

  // Every table's definition and content checksum, and the triggers' texts.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> out;
    std::vector<std::string> tables;
    db->GetTableNames(tables);
    for (const auto& t : tables) {
      if (SameText(t, "Version")) continue;
      TClientDataSet create;
      create.SetData(db->Select("SHOW CREATE TABLE `" + t + "`"));
      out[t] = create.Fields(1).AsString();
      TClientDataSet sum;
      sum.SetData(db->Select("CHECKSUM TABLE `" + t + "`"));
      out[t] += " checksum " + sum.Fields(1).AsString();
    }
    TClientDataSet triggers;
    triggers.SetData(db->Select(FormatSQL(
        "SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA={0:s}",
        {Variant(name)})));
    for (triggers.First(); !triggers.Eof(); triggers.Next())
      out["trigger " + triggers.Fields(0).AsString()] = triggers.Fields(1).AsString();
    return out;
  }

  test::TempDir program{"qen-schema"};
  ScopedProgramFolder folder{program.str()};
  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;
  std::string name;
  std::vector<Event> events;
};

TEST_F(SchemaRun, CreatesTheSchemaImportsTheDataAndChangesNothingTheSecondTime) {
  Run(name);

  std::vector<std::string> tables;
  db->GetTableNames(tables);
  EXPECT_EQ(tables.size(), 33u);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + name + "'"), 17 * 4);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA='" + name +
                "' AND INDEX_NAME='IX_CATEGORYID_UNITID'"),
            2);
  EXPECT_EQ(Text("SELECT NON_UNIQUE FROM information_schema.STATISTICS WHERE TABLE_SCHEMA='" + name +
                 "' AND INDEX_NAME='IX_STOREID_FOLIO' LIMIT 1"),
            "0");
  EXPECT_EQ(Text("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + name +
                 "' AND TABLE_NAME='customer' AND COLUMN_NAME='Comments'"),
            "longtext");

  // Progress texts, with the counts of the table list.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().text, "Check table: Version");
  EXPECT_EQ(events.front().max, 33);
  EXPECT_EQ(events.front().position, 0);
  EXPECT_TRUE(Saw("Creating table Product"));
  EXPECT_TRUE(Saw("Executing script for table: City"));
  EXPECT_TRUE(Saw("Search data for Version"));
  EXPECT_TRUE(Saw("Update row 1 of 5 from table: Product"));
  EXPECT_TRUE(Saw("Skip row (dbms) 3 of 5 from table: Product"));
  EXPECT_TRUE(Saw("Skip row (dbms) 4 of 5 from table: Product"));
  EXPECT_TRUE(Saw("Skip row (LastUpdate) 2 of 2 from table: Product"));

  // Migrations: those of this engine newer than nothing ran; the others
  // (another engine, "ALL", version 0, no version) would have failed.
  db->SetParseQueryBeforeRun(true);
  EXPECT_EQ(Text("SELECT [Value] FROM [Config] WHERE [Name]='Engine'"), "mysql");
  EXPECT_EQ(Text("SELECT [Value] FROM [Config] WHERE [Name]='SchemaCreated'"), "1.0");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM [Version]"), 1);  // the migrations and the schema are one move, to 1.0
  EXPECT_EQ(Text("SELECT [Schema] FROM [Version] WHERE ID IN (SELECT MAX(ID) FROM [Version])"), "1.0");

  // The data files: a stored row keeps its key and UUID, rows for other
  // engines and rows not newer are skipped, emptied and empty-only tables.
  EXPECT_EQ(Text("SELECT CONCAT(ID, ' ', UUID, ' ', Name) FROM Product WHERE Code='P-001'"),
            "1 prod-001 Agua natural 1.5 L");
  EXPECT_EQ(Text("SELECT Notes FROM Product WHERE Code='P-001'"), "Botella de plástico «retornable», 'sin gas'");
  EXPECT_EQ(Text("SELECT HEX(Photo) FROM Product WHERE Code='P-001'"), "89504E470D0A1A0A0000000D49484452");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(Code ORDER BY Code) FROM Product"), "P-001,P-002,P-005");
  EXPECT_EQ(Text("SELECT Name FROM Product WHERE Code='P-005'"), "Café de olla 250 g 🥤");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CONCAT(ID, Code) ORDER BY ID) FROM Action"), "1OPEN,2CLOSE");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(UUID) FROM Updater"), "upd-1");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CONCAT(ID, Name) ORDER BY ID) FROM City"), "1Guadalajara,2Tlaquepaque,3Zapopan");
  EXPECT_EQ(Text("SELECT CONCAT(StoreID, Value) FROM StoreSetting WHERE Name='Printer'"), "1EPSON TM-T20");
  EXPECT_EQ(Text("SELECT CAST(SaleDate AS CHAR) FROM Sale"), "1850-02-01 10:20:30.500");
  EXPECT_EQ(Text("SELECT CONCAT(Opened, ' ', CAST(ClosesAt AS CHAR)) FROM Store"), "1998-05-04 21:30:00.125");
  EXPECT_EQ(Text("SELECT Points FROM Customer"), "9007199254740993");

  // The after-insert triggers wrote the bookkeeping rows.
  EXPECT_EQ(Text("SELECT CONCAT(TableName, Deleted) FROM Trov WHERE UUID='prod-001'"), "PRODUCTF");
  EXPECT_EQ(Text("SELECT CONCAT(TableName, Deleted) FROM TrovReplication WHERE UUID='prod-001'"), "PRODUCTF");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM TrovReplication WHERE TableName='PRODUCTCATEGORY'"), 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM Trov WHERE TableName='ACTION'"), 0);

  // A second run, named in other letters, finds the database and changes
  // nothing: the version does not move, so no [Version] row is added.
  const auto before = Snapshot();
  Run(UpperCase(name));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(SawStarting("Creating table"));
  EXPECT_FALSE(SawStarting("Updating table"));
  EXPECT_EQ(Int("SELECT COUNT(*) FROM [Version]"), 1);

  // Update and delete triggers.
  db->Execute("UPDATE Trov SET RecordStatusID=5, [Status]='sent' WHERE UUID='prod-001'");
  db->Execute("UPDATE Product SET Price=13 WHERE Code='P-001'");
  EXPECT_EQ(Text("SELECT CONCAT(COUNT(*), MAX(RecordStatusID), COALESCE(MAX([Status]), 'null'), MAX(Deleted)) "
                 "FROM Trov WHERE UUID='prod-001'"),
            "11nullF");
  db->Execute("INSERT INTO Unit (Code, Name) VALUES ('LT', 'Litro')");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM Unit WHERE Code='LT' AND UUID IS NOT NULL AND UUID <> ''"), 1);
  const std::string unitUUID = Text("SELECT UUID FROM Unit WHERE Code='LT'");
  db->Execute("DELETE FROM Product WHERE Code='P-005'");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(Deleted ORDER BY ID) FROM Trov WHERE UUID='prod-005'"), "F,T");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(Deleted ORDER BY ID) FROM TrovReplication WHERE UUID='prod-005'"), "F,T");
  EXPECT_EQ(Text("SELECT TableName FROM Trov WHERE UUID='" + unitUUID + "'"), "UNIT");

  // Bookkeeping rows written by program code.
  db->AddToTrov("order_line", "line-1");
  EXPECT_EQ(Text("SELECT CONCAT(TableName, Deleted) FROM Trov WHERE UUID='line-1'"), "ORDER_LINEF");
  db->AddToTrovStandBy("Product", "prod-001", 7, true);
  db->AddToTrovStandBy("Product", "prod-001", 7, true);
  EXPECT_EQ(Text("SELECT CONCAT(COUNT(*), MAX(TableName), MAX(RecordStatusID)) FROM TrovStandBy"), "1PRODUCT1");
  EXPECT_EQ(Text("SELECT CONCAT(COUNT(*), MAX(TableName), MAX(FilterByStore), MAX(FilterFieldStore)) FROM TrovTable"),
            "1ProductTStoreID");
}

TEST_F(SchemaRun, SecondSchemaVersionMigratesTheFirstWithTheDataKept) {
  // An empty progress handler is allowed.
  db->CreateUpdateDataBase(name, TCreateUpdateDataBaseEvent{});
  UseSchema("schema-v2.xml");
  Run(name);
  EXPECT_TRUE(Saw("Updating table Product. Add field: Barcode"));
  EXPECT_TRUE(Saw("Updating table Product. Alter field: Name"));
  EXPECT_TRUE(Saw("Creating table Promotion"));
  db->SetParseQueryBeforeRun(true);
  EXPECT_EQ(Text("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + name +
                 "' AND TABLE_NAME='product' AND COLUMN_NAME='Name'"),
            "60");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA='" + name +
                "' AND INDEX_NAME IN ('IX_PRODUCT_NAME', 'IX_BARCODE')"),
            2);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CONCAT(Code, '=', Barcode, '=', Name) ORDER BY Code) FROM Product"),
            "P-001=750P-001=Agua natural 1.5 L,P-002=750P-002=Refresco de cola 600 ml,"
            "P-005=750P-005=Café de olla 250 g 🥤");
  EXPECT_EQ(Text("SELECT [Value] FROM [Config] WHERE [Name]='Migrated'"), "1.1");
  EXPECT_EQ(Text("SELECT [Schema] FROM [Version] WHERE ID IN (SELECT MAX(ID) FROM [Version])"), "1.1");
  EXPECT_EQ(Text("SELECT GROUP_CONCAT([Schema] ORDER BY ID) FROM [Version]"), "1.0,1.1");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + name + "'"), 18 * 4);
  db->SetParseQueryBeforeRun(false);

  const auto before = Snapshot();
  Run(name);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(SawStarting("Updating table"));
  db->SetParseQueryBeforeRun(true);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT([Schema] ORDER BY ID) FROM [Version]"), "1.0,1.1");
}

// An import that fails part-way leaves the version recorded once; the run
// that completes it adds no row, since the version does not move.
TEST_F(SchemaRun, ARerunAfterAnInterruptedImportAddsNoVersionRow) {
  test::WriteFile(program / "Data" / "90-broken.xml",
                  "<data><rows><row tableName=\"Unit\" UUID=\"u-late\" Code=\"LATE\" LastUpdate=\"not a date\"/>"
                  "</rows></data>");
  EXPECT_THROW(Run(name), Exception);
  db->SetParseQueryBeforeRun(true);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT([Schema] ORDER BY ID) FROM [Version]"), "1.0");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM Unit WHERE Code='LATE'"), 0);

  test::WriteFile(program / "Data" / "90-broken.xml",
                  "<data><rows><row tableName=\"Unit\" UUID=\"u-late\" Code=\"LATE\" LastUpdate=\"2024-06-01 00:00:00\"/>"
                  "</rows></data>");
  Run(name);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT([Schema] ORDER BY ID) FROM [Version]"), "1.0");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM Unit WHERE Code='LATE'"), 1);
}

TEST_F(SchemaRun, MigrationsThatRanAreNotRunAgainAfterALaterOneFails) {
  std::string schema = test::ReadFile(Fixture / "schema-v1.xml");
  const std::string end = "  </migrations>";
  const std::string extra =
      "    <migration version=\"1.0.1\">INSERT INTO [Config]([UUID], [Name]) VALUES ('cfg-a', 'StepA')</migration>\n"
      "    <migration version=\"1.0.2\">%s</migration>\n";
  auto withStep2 = [&](const std::string& statement) {
    std::string text = extra;
    text.replace(text.find("%s"), 2, statement);
    std::string s = schema;
    s.insert(s.find(end), text);
    return s;
  };
  test::WriteFile(program / SchemaFileName, withStep2("THIS STATEMENT FAILS"));
  EXPECT_ANY_THROW(Run(name));
  db->SetParseQueryBeforeRun(true);
  EXPECT_EQ(Text("SELECT [Schema] FROM [Version] WHERE ID IN (SELECT MAX(ID) FROM [Version])"), "1.0.1");
  db->SetParseQueryBeforeRun(false);

  // Run again, mended: the steps that ran (each would now fail on the
  // unique index of Config's names) are not run again.
  test::WriteFile(program / SchemaFileName,
                  withStep2("INSERT INTO [Config]([UUID], [Name]) VALUES ('cfg-b', 'StepB')"));
  Run(name);
  db->SetParseQueryBeforeRun(true);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT([Name] ORDER BY [Name]) FROM [Config] WHERE [Name] LIKE 'Step%'"),
            "StepA,StepB");
  // The schema's own version (1.0) is older than the migrations that ran:
  // recording it would run them again next time, so the version stays.
  EXPECT_EQ(Text("SELECT [Schema] FROM [Version] WHERE ID IN (SELECT MAX(ID) FROM [Version])"), "1.0.2");
  db->SetParseQueryBeforeRun(false);
  Run(name);
  db->SetParseQueryBeforeRun(true);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT([Schema] ORDER BY ID) FROM [Version]"), "1.0,1.0.1,1.0.2");
}

TEST_F(SchemaRun, BadNamesInTheSchemaOrDataFilesAreRefused) {
  const std::string schema = test::ReadFile(Fixture / "schema-v1.xml");
  const std::pair<std::string, std::string> cases[] = {
      {"name=\"Store\"", "name=\"Store`; DROP TABLE x; --\""},
      {"name=\"Opened\"", "name=\"Opened Date\""},
      {"indexName=\"IX_PRODUCT_NAME\"", "indexName=\"IX]PRODUCT\""},
      {"fieldName=\"SaleDate\"", "fieldName=\"SaleDate DESC\""},
  };
  for (const auto& [good, bad] : cases) {
    std::string text = schema;
    text.replace(text.find(good), good.size(), bad);
    test::WriteFile(program / SchemaFileName, text);
    try {
      Run(name);
      ADD_FAILURE() << bad << " accepted";
    } catch (const Exception& e) {
      const std::string message = e.what();
      const std::string badName = bad.substr(bad.find('"') + 1, bad.rfind('"') - bad.find('"') - 1);
      EXPECT_NE(message.find((program / SchemaFileName).string()), std::string::npos) << message;
      EXPECT_NE(message.find("'" + badName + "'"), std::string::npos) << message;
    }
    std::vector<std::string> tables;
    db->GetTableNames(tables);
    EXPECT_TRUE(tables.empty()) << bad;
  }

  // A data file's key fields reach a statement too.
  UseSchema("schema-v1.xml");
  test::WriteFile(program / "Data" / "30-bad.xml",
                  "<data><rows><row tableName=\"Unit\" keyFields=\"Code;DROP\" Code=\"X\"/></rows></data>");
  try {
    Run(name);
    ADD_FAILURE() << "bad key field accepted";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("30-bad.xml"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("'Code;DROP'"), std::string::npos) << e.what();
  }
}

TEST_F(SchemaRun, RowsOfOneFileFindTheRowsThatFileInserted) {
  // An empty table, so the import knows every row it will find: the same
  // UUID in other letters and with a trailing blank is the same row to the
  // engine, and a row saved without a UUID gets one from the trigger.
  fs::remove_all(program / "Data");
  fs::create_directories(program / "Data");
  test::WriteFile(program / "Data" / "units.xml",
                  "<data><rows>"
                  "<row tableName=\"Unit\" UUID=\"u-1\" Code=\"A\" LastUpdate=\"2024-01-01 00:00:00\"/>"
                  "<row tableName=\"Unit\" UUID=\"U-1 \" Code=\"B\" LastUpdate=\"2024-01-02 00:00:00\"/>"
                  "<row tableName=\"Unit\" Code=\"C\"/>"
                  "<row tableName=\"Unit\" UUID=\"u-2\" Code=\"D\" LastUpdate=\"2024-01-01 00:00:00\"/>"
                  "<row tableName=\"Unit\" UUID=\"u-2\" Code=\"E\" LastUpdate=\"2024-01-01 00:00:00\"/>"
                  "</rows></data>");
  Run(name);
  db->SetParseQueryBeforeRun(true);
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CONCAT(ID, Code) ORDER BY ID) FROM Unit"), "1B,2C,3D");
  EXPECT_EQ(Text("SELECT UUID FROM Unit WHERE Code='B'"), "u-1");
  EXPECT_TRUE(Saw("Skip row (LastUpdate) 5 of 5 from table: Unit"));
}

TEST_F(SchemaRun, AlteredColumnLosesTheIndexesThatNameItEvenWithBlanksInTheList) {
  db->Execute("CREATE DATABASE `" + name + "`");
  db->Execute("USE `" + name + "`");
  db->Execute("CREATE TABLE Pair (ID INT PRIMARY KEY, A INT, B INT)");
  db->Execute("CREATE INDEX IX_PAIR_AB ON Pair (A, B)");
  db->Execute("CREATE INDEX IX_B ON Pair (B)");
  TLibXml2Object doc;
  doc.Load(std::string("<table name=\"Pair\"><index fieldName=\"A, B\" indexName=\"IX_PAIR_AB\"/>"
                       "<index fieldName=\" B \"/></table>"));
  doc.XPathInit();
  params.SetDatabase(name);
  db->SetParseQueryBeforeRun(true);
  db->DropFieldIndexes(doc.Root(), "Pair", "B");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA='" + name + "'"
                " AND TABLE_NAME='pair' AND INDEX_NAME <> 'PRIMARY'"),
            0);
}

// The import on a keyed SQLite file, whose tables the builders make: rows
// meant for other engines are skipped there.
// A SQLite database in the program folder with tables made from the fixture
// schema, for the import to fill.
struct SqliteImportTarget {
  TConnection Params;
  std::unique_ptr<TDataBaseConnection> Db;

  SqliteImportTarget(const fs::path& program, const std::vector<std::string>& tables, const std::string& key = "") {
    Params.SetDriver("SQLite");
    Params.SetDatabase((program / "store.db").string());
    if (!key.empty()) Params.SetPassword(key);
    Db = Params.CreateDBConnection();
    Db->Open();
    Db->SetParseQueryBeforeRun(true);
    TLibXml2Object schema;
    schema.LoadFromFile((Fixture / "schema-v1.xml").string());
    schema.XPathInit();
    for (const auto& t : tables) {
      const TXmlNode table = schema.SelectNodes("//table[@name='" + t + "']").Item.at(0);
      Db->Execute("CREATE TABLE [" + t + "] (\r\n" + Db->GetSqlColumnsFromSchema(table) + ");");
    }
  }
};

TEST(SqliteImport, DataFilesFillTablesMadeFromTheSchema) {
  test::TempDir program("qen-sqlite-import");
  fs::create_directories(program / "Data");
  fs::copy_file(Fixture / "Data" / "10-catalog.xml", program / "Data" / "10-catalog.xml");
  ScopedProgramFolder folder(program.str());
  const std::vector<std::string> tables{"Unit", "ProductCategory", "Product", "StoreSetting"};
  SqliteImportTarget target(program.path(), tables, "file-key");
  TDataBaseConnection* db = target.Db.get();
  std::vector<std::string> events;
  db->ImportDataFiles(tables, {}, [&](int, int, const std::string& text) { events.push_back(text); });
  auto text = [&](const std::string& sql) { return TUtil::VarToString(db->ExecuteScalar(sql)); };
  EXPECT_EQ(text("SELECT GROUP_CONCAT(Code) FROM (SELECT Code FROM Product ORDER BY Code)"), "P-001,P-005");
  EXPECT_EQ(text("SELECT ID || ' ' || UUID FROM Product WHERE Code='P-005'"), "2 prod-005");
  EXPECT_EQ(text("SELECT hex(Photo) FROM Product WHERE Code='P-001'"), "89504E470D0A1A0A0000000D49484452");
  EXPECT_EQ(text("SELECT COUNT(*) FROM Unit"), "2");
  EXPECT_EQ(text("SELECT Value FROM StoreSetting WHERE StoreID=1 AND Name='Printer'"), "EPSON TM-T20");
  EXPECT_NE(std::find(events.begin(), events.end(), "Skip row (dbms) 2 of 5 from table: Product"), events.end());
}

// A time attribute is read with its fraction of a second (to what the
// column keeps, cut: a SQLite TIME keeps every digit it is given); a time
// that is no time of day (24 hours or more, negative: MySQL's TIME holds
// them, a time field does not) or no time at all is refused in Spanish,
// naming the file, the row and the column, before the row is written.
TEST(SqliteImport, TimesAreReadWholeOrRefusedNamingFileRowAndColumn) {
  const struct {
    const char* value;
    const char* stored;  // null: refused
  } cases[] = {
      {"21:30:00.125", "21:30:00.125"}, {"23:59:59.999999", "23:59:59.999999"}, {"00:00:00", "00:00:00"},
      {"100:00:00", nullptr},           {"-01:00:00", nullptr},                 {"24:00:00", nullptr},
      {"838:59:59.000000", nullptr},    {"8:00", nullptr},                      {"21:30:00x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    test::TempDir program("qen-sqlite-import");
    fs::create_directories(program / "Data");
    const fs::path file = program / "Data" / "20-times.xml";
    test::WriteFile(file, std::string("<data><rows>"
                                      "<row tableName=\"Unit\" UUID=\"u-1\" Code=\"PZA\" Name=\"Pieza\"/>"
                                      "<row tableName=\"Store\" UUID=\"s-1\" Code=\"S1\" ClosesAt=\"") +
                              c.value + "\"/></rows></data>");
    ScopedProgramFolder folder(program.str());
    const std::vector<std::string> tables{"Store"};
    SqliteImportTarget target(program.path(), tables);
    TDataBaseConnection* db = target.Db.get();
    try {
      db->ImportDataFiles(tables, {}, {});
      if (!c.stored) ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      if (c.stored) {
        ADD_FAILURE() << e.Message();
        continue;
      }
      const std::string message = e.Message();
      for (const std::string& part : {"\"" + file.string() + "\"", std::string("fila 2 (tabla Store)"),
                                      std::string("columna \"ClosesAt\""), "\"" + std::string(c.value) + "\"",
                                      std::string("hora del día")})
        EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
      EXPECT_EQ(TUtil::VarToInt(db->ExecuteScalar("SELECT COUNT(*) FROM Store")), 0);
      continue;
    }
    EXPECT_EQ(TUtil::VarToString(db->ExecuteScalar("SELECT CAST(ClosesAt AS TEXT) FROM Store WHERE Code = 'S1'")), c.stored);
  }
}

// A data file that turns out not to be well-formed only far into it (past
// the part read at a time) writes none of its rows, and the files after it
// are not read; the rows of the files before it stay.
TEST(SqliteImport, FileMalformedLateWritesNoneOfItsRows) {
  test::TempDir program("qen-sqlite-import");
  fs::create_directories(program / "Data");
  const auto rows = [](int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
      text += "<row tableName=\"Unit\" UUID=\"u-" + std::to_string(i) + "\" Code=\"C" + std::to_string(i) +
              "\" Name=\"Unidad de prueba con un nombre largo\"/>\n";
    return text;
  };
  test::WriteFile(program / "Data" / "10-good.xml", "<data><rows>" + rows(1, 2) + "</rows></data>");
  const std::string late = "<data><rows>" + rows(100, 6000) + "<row tableName=\"Unit\" Code=\"X\"></rows></data>";
  ASSERT_GT(late.size(), 2 * kXmlStreamChunkSize);
  test::WriteFile(program / "Data" / "20-late.xml", late);
  test::WriteFile(program / "Data" / "30-after.xml", "<data><rows>" + rows(9000, 1) + "</rows></data>");
  ScopedProgramFolder folder(program.str());
  SqliteImportTarget target(program.path(), {"Unit"});
  TDataBaseConnection* db = target.Db.get();
  try {
    db->ImportDataFiles({"Unit"}, {}, {});
    ADD_FAILURE() << "the malformed file was accepted";
  } catch (const EXmlException& e) {
    EXPECT_NE(e.Message().find("20-late.xml"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(TUtil::VarToString(db->ExecuteScalar("SELECT GROUP_CONCAT(Code) FROM (SELECT Code FROM Unit ORDER BY ID)")),
            "C1,C2");
}

}  // namespace
