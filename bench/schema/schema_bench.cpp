// Creating a generated schema (200 tables of about 15 columns and 3 indexes,
// with synchronisation triggers) through CreateUpdateDataBase on MariaDB,
// beside the `mariadb` client running the same DDL from one script; and
// importing a data file of 100,000 rows through ImportDataFiles, beside the
// client loading the same rows as single-row INSERTs (each committed, as the
// import commits each row). Both sides run as whole processes, alternated.
// The imported table has a date and time of six digits of a second
// (DATETIME(6)) beside the schema's columns; every row must keep them.
// Goals: creation within 1.25x, import within 1.5x. Usage (MariaDB settings
// from QEN_MYSQL_* as scripts/services/mariadb.sh exports them):
//   qen_schema_bench [parent-folder] [tables] [rows] [pairs]
// (the work files go to a new folder inside parent-folder, removed at the
// end). After every run of either side its result is read back: the
// creation's catalogue (columns, indexes, triggers, tables, [Version]) and
// the import's rows must hold what was asked, the same on both sides.
// The program also runs its own side as a child:
//   qen_schema_bench --create|--import <program-folder> <database>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Util.h"
#include "core/SysUtils.h"
#include "common/xml/LibXml2Object.h"
#include "connections/Connections.h"
#include "connections/SchemaFiles.h"
#include "platform/db/MariaDbConnection.h"
#include "support/MariaDbClient.h"
#include "support/MySqlEnv.h"
#include "support/ProcessBench.h"
#include "support/TestFiles.h"
#include "support/TableDigest.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

const char* const CreateDatabase = "qen_bench_create";
const char* const ImportDatabase = "qen_bench_import";

std::unique_ptr<TConnection> Params(const std::string& database) {
  const db::MySqlSettings s = db::test::MySqlSettingsFromEnv();
  auto p = std::make_unique<TConnection>();
  p->SetDriver("MySQL");
  p->SetServer(s.Server);
  p->SetPort(s.Port);
  p->SetUsername(s.Username);
  p->SetPassword(s.Password);
  p->SetDatabase(database);
  return p;
}

const char* const BookkeepingTables = R"(
    <table name="Version"><field name="ID" type="int" pk="true" autoInc="true"/><field name="UUID" type="varchar" size="40"/>
      <field name="CreationUserID" type="int"/><field name="LastUpdateUserID" type="int"/>
      <field name="LastUpdate" type="datetime"/><field name="Schema" type="varchar" size="20"/></table>
    <table name="Trov"><field name="ID" type="int" pk="true" autoInc="true"/><field name="UUID" type="varchar" size="40"/>
      <field name="LastUpdate" type="datetime"/><field name="TableName" type="varchar" size="64"/>
      <field name="Deleted" type="varchar" size="1"/><field name="RecordStatusID" type="int"/>
      <field name="Status" type="varchar" size="20"/><index fieldName="UUID, TableName"/></table>
)";

// A table of 15 columns (every type) and 3 indexes, with triggers.
std::string GeneratedTable(int n) {
  const std::string t = "BenchTable" + std::to_string(n);
  return "    <table name=\"" + t + "\" trov=\"true\">\n"
         "      <field name=\"ID\" type=\"int\" pk=\"true\" autoInc=\"true\"/>\n"
         "      <field name=\"UUID\" type=\"varchar\" size=\"40\"/>\n"
         "      <field name=\"LastUpdate\" type=\"datetime\"/>\n"
         "      <field name=\"RecordStatusID\" type=\"int\" default=\"1\"/>\n"
         "      <field name=\"StoreID\" type=\"int\" notNull=\"true\" default=\"0\"/>\n"
         "      <field name=\"Code\" type=\"varchar\" size=\"20\" notNull=\"true\"/>\n"
         "      <field name=\"Name\" type=\"varchar\" size=\"120\"/>\n"
         "      <field name=\"Amount\" type=\"decimal\"/>\n"
         "      <field name=\"Quantity\" type=\"longint\"/>\n"
         "      <field name=\"Day\" type=\"date\"/>\n"
         "      <field name=\"Hour\" type=\"time\"/>\n"
         "      <field name=\"Photo\" type=\"blob\"/>\n"
         "      <field name=\"Notes\" type=\"text\" size=\"16\"/>\n"
         "      <field name=\"Big\" type=\"text\" size=\"32\"/>\n"
         "      <field name=\"Flag\" type=\"varchar\" size=\"1\" default=\"'F'\"/>\n"
         "      <index fieldName=\"UUID\" unique=\"true\"/>\n"
         "      <index fieldName=\"StoreID, Code\" indexName=\"IX_" + t + "_CODE\" unique=\"true\"/>\n"
         "      <index fieldName=\"Day\"/>\n"
         "    </table>\n";
}

void WriteCreateFolder(const fs::path& folder, int tables) {
  fs::create_directories(folder / DataFolderName);
  std::ofstream out(folder / SchemaFileName, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<schema version=\"1.0\">\n" << BookkeepingTables;
  for (int i = 1; i <= tables; ++i) out << GeneratedTable(i);
  out << "</schema>\n";
}

// The DDL our run executes, for the client: the same builders' texts.
void WriteCreateScript(const fs::path& folder, const fs::path& script) {
  auto p = Params("");
  auto db = p->CreateDBConnection();
  db->SetParseQueryBeforeRun(true);
  TLibXml2Object doc;
  doc.LoadFromFile((folder / SchemaFileName).string());
  doc.XPathInit();
  std::ofstream out(script, std::ios::binary);
  out << "CREATE SCHEMA `" << CreateDatabase << "` DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci ;\n";
  out << "USE `" << CreateDatabase << "`;\n";
  for (const TXmlNode& table : doc.SelectNodes("//table").Item) {
    const std::string t = table.GetAttribute("name");
    out << "CREATE TABLE `" << t << "` (\n" << db->GetSqlColumnsFromSchema(table) << ")ENGINE=InnoDB;\n";
    for (const TXmlNode& index : table.SelectNodes(".//index").Item) {
      const std::string fields = index.GetAttribute("fieldName");
      // A given index name is upper-cased, as the creation does.
      const std::string name =
          index.HasAttribute("indexName") ? UpperCase(index.GetAttribute("indexName")) : db->GetIndexName("", fields);
      out << db->GetSqlCreateIndexStatement(t, name, fields, index.GetAttribute("unique") == "true", true) << ";\n";
    }
    if (table.GetAttribute("trov") != "true") continue;
    out << "DELIMITER $$\n";
    for (int kind = 0; kind <= 3; ++kind)
      out << db->GetFixedStatement(db->GetTriggerStatement(t, kind, true, false)) << "$$\n";
    out << "DELIMITER ;\n";
  }
  out << "INSERT INTO `Version` (UUID, CreationUserID, LastUpdateUserID, LastUpdate, `Schema`) "
         "VALUES (UUID(), 0, 0, NOW(), '1.0');\n";
}

const char* const ImportTable =
    "<table name=\"BenchItem\">"
    "<field name=\"ID\" type=\"int\" pk=\"true\" autoInc=\"true\"/><field name=\"UUID\" type=\"varchar\" size=\"40\"/>"
    "<field name=\"LastUpdate\" type=\"datetime\"/><field name=\"Code\" type=\"varchar\" size=\"20\"/>"
    "<field name=\"Name\" type=\"varchar\" size=\"120\"/><field name=\"Price\" type=\"decimal\"/>"
    "<field name=\"Qty\" type=\"longint\"/><field name=\"Born\" type=\"date\"/><field name=\"Note\" type=\"text\"/>"
    "<index fieldName=\"UUID\" unique=\"true\"/></table>";

// [Stamp], a date and time of six digits of a second (DATETIME(6)), which no
// schema type makes: the import's table gets it beside the schema's columns.
const char* const StampColumn = "ALTER TABLE `BenchItem` ADD `Stamp` DATETIME(6) NULL";

// The microseconds of row ID's [Stamp]: odd, so never whole milliseconds,
// which the schema's three digits would also keep. The same in SQL, for the
// check that they arrived.
int Microseconds(int id) { return static_cast<int>((static_cast<int64_t>(id) * 7919 % 1000000) | 1); }
const char* const RowsWithTheirMicroseconds =
    "SELECT COUNT(*) FROM BenchItem WHERE MICROSECOND(Stamp) = ((ID * 7919 % 1000000) | 1)";

struct Item {
  int id;
  std::string uuid, lastUpdate, code, name, price, qty, born, note, stamp;
};

Item MakeItem(int i) {
  Item r;
  r.id = i;
  r.uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
  r.lastUpdate = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 10:20:30";
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "2023-%02d-%02d %02d:%02d:%02d.%06d", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                i / 60 % 60, Microseconds(i));
  r.stamp = stamp;
  r.code = "C" + std::to_string(i);
  r.name = "Artículo " + std::to_string(i) + " de prueba";
  r.price = std::to_string(i % 5000) + ".25";
  r.qty = std::to_string(i % 1000);
  r.born = "2001-0" + std::to_string(1 + i % 9) + "-2" + std::to_string(i % 8);
  r.note = "nota número " + std::to_string(i * 7);
  return r;
}

void WriteImportFiles(const fs::path& folder, const fs::path& script, int rows) {
  fs::create_directories(folder / DataFolderName);
  {
    std::ofstream out(folder / SchemaFileName, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<schema version=\"1.0\">" << ImportTable << "</schema>\n";
  }
  std::ofstream data(folder / DataFolderName / "items.xml", std::ios::binary);
  std::ofstream sql(script, std::ios::binary);
  data << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data><rows>\n";
  sql << "USE `" << ImportDatabase << "`;\n";
  for (int i = 1; i <= rows; ++i) {
    const Item r = MakeItem(i);
    data << "<row tableName=\"BenchItem\" ID=\"" << r.id << "\" UUID=\"" << r.uuid << "\" LastUpdate=\"" << r.lastUpdate
         << "\" Code=\"" << r.code << "\" Name=\"" << r.name << "\" Price=\"" << r.price << "\" Qty=\"" << r.qty
         << "\" Born=\"" << r.born << "\" Note=\"" << r.note << "\" Stamp=\"" << r.stamp << "\"/>\n";
    sql << "INSERT INTO BenchItem (ID, UUID, LastUpdate, Code, Name, Price, Qty, Born, Note, Stamp) VALUES (" << r.id
        << ", '" << r.uuid << "', '" << r.lastUpdate << "', '" << r.code << "', '" << r.name << "', " << r.price << ", "
        << r.qty << ", '" << r.born << "', '" << r.note << "', '" << r.stamp << "');\n";
  }
  data << "</rows></data>\n";
}

void DropDatabase(const std::string& database) {
  auto p = Params("");
  auto db = p->CreateDBConnection();
  db->Open();
  db->Execute("DROP DATABASE IF EXISTS `" + database + "`");
}

// The import's starting point: the database with the empty table.
void PrepareImport(const fs::path& folder) {
  DropDatabase(ImportDatabase);
  auto p = Params("");
  auto db = p->CreateDBConnection();
  db->Open();
  db->Execute(std::string("CREATE SCHEMA `") + ImportDatabase + "`");
  db->Execute(std::string("USE `") + ImportDatabase + "`");
  TLibXml2Object doc;
  doc.LoadFromFile((folder / SchemaFileName).string());
  doc.XPathInit();
  const TXmlNode table = doc.SelectNodes("//table").Item.at(0);
  db->Execute("CREATE TABLE `BenchItem` (\n" + db->GetSqlColumnsFromSchema(table) + ")ENGINE=InnoDB");
  db->Execute(StampColumn);
  db->Execute("CREATE UNIQUE INDEX IX_UUID ON BenchItem (UUID)");
}

int RunChild(const std::string& mode, const std::string& folder, const std::string& database) {
  ScopedProgramFolder program(folder);
  auto p = Params(mode == "--create" ? "" : database);
  auto db = p->CreateDBConnection();
  db->Open();
  if (mode == "--create") {
    db->CreateUpdateDataBase(database, TCreateUpdateDataBaseEvent{});
  } else {
    db->SetParseQueryBeforeRun(true);
    db->ImportDataFiles({"BenchItem"}, {}, TCreateUpdateDataBaseEvent{});
  }
  return 0;
}

// What a creation made, read from the server's catalogue: every column,
// index, trigger and table option, and the rows of [Version].
struct CreatedSchema {
  bench::Contents Columns, Indexes, Triggers, Tables, Versions;
};

CreatedSchema ReadCreated() {
  auto p = Params(CreateDatabase);
  auto db = p->CreateDBConnection();
  db->Open();
  db::Connection& c = *db->GetInternalDataBaseConnection();
  const std::string in = std::string("'") + CreateDatabase + "'";
  CreatedSchema out;
  out.Columns = bench::ContentsOf(c, "SELECT TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_TYPE, IS_NULLABLE, "
                                     "COLUMN_DEFAULT, COLUMN_KEY, EXTRA, COLLATION_NAME FROM information_schema.COLUMNS "
                                     "WHERE TABLE_SCHEMA = " + in + " ORDER BY TABLE_NAME, ORDINAL_POSITION");
  out.Indexes = bench::ContentsOf(c, "SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME "
                                     "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = " + in +
                                     " ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX");
  // The client reads its script by lines and keeps a trigger's body with
  // LF line ends where ours sends the CRLF the statement builders write.
  out.Triggers = bench::ContentsOf(c, "SELECT TRIGGER_NAME, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, ACTION_TIMING, "
                                      "REPLACE(ACTION_STATEMENT, CHAR(13), '') FROM information_schema.TRIGGERS "
                                      "WHERE TRIGGER_SCHEMA = " + in + " ORDER BY TRIGGER_NAME");
  out.Tables = bench::ContentsOf(c, "SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES "
                                    "WHERE TABLE_SCHEMA = " + in + " ORDER BY TABLE_NAME");
  out.Versions = bench::ContentsOf(c, "SELECT `Schema` FROM `Version`");
  return out;
}

// After every creation of either side: the bookkeeping tables and every
// generated one with its four triggers and one [Version] row, and the same
// catalogue as every other run.
class CreateCheck {
public:
  explicit CreateCheck(int tables) : FTables(tables) {}
  std::function<void()> Of(const std::string& side) {
    return [this, side] {
      const CreatedSchema got = ReadCreated();
      if (got.Tables.count != FTables + 2 || got.Triggers.count != 4 * FTables || got.Versions.count != 1)
        throw std::runtime_error(side + "'s creation made " + std::to_string(got.Tables.count) + " tables, " +
                                 std::to_string(got.Triggers.count) + " triggers and " +
                                 std::to_string(got.Versions.count) + " [Version] rows");
      FColumns.Check(side, got.Columns);
      FIndexes.Check(side, got.Indexes);
      FTriggers.Check(side, got.Triggers);
      FTableOptions.Check(side, got.Tables);
      FVersions.Check(side, got.Versions);
    };
  }

private:
  int FTables;
  bench::SameEveryRun FColumns{"columns"}, FIndexes{"indexes"}, FTriggers{"triggers"}, FTableOptions{"tables"},
      FVersions{"[Version]"};
};

// Every row an import left, in one order.
const char* const ImportedRows =
    "SELECT ID, UUID, LastUpdate, Code, Name, Price, Qty, Born, Note, Stamp FROM BenchItem ORDER BY ID";

std::unique_ptr<db::Connection> OpenImportDatabase() {
  db::MySqlSettings s = db::test::MySqlSettingsFromEnv();
  s.Database = ImportDatabase;
  return std::make_unique<db::MariaDbConnection>(s);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && (std::string(argv[1]) == "--create" || std::string(argv[1]) == "--import"))
      return RunChild(argv[1], argv[2], argv[3]);
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int tables = argc > 2 ? std::atoi(argv[2]) : 200;
    const int rows = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int pairs = argc > 4 ? std::atoi(argv[4]) : 3;
    const db::MySqlSettings s = db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) {
      std::printf("skipped: QEN_MYSQL_HOST/QEN_MYSQL_PORT not set (start scripts/services/mariadb.sh)\n");
      return bench::RunGoals().Verdict();
    }
    const qen::test::TempDir work("qen-schema-bench", parent);
    const fs::path dir = work.path();
    const std::string self = bench::SelfPath();

    const fs::path createFolder = dir / "create";
    const fs::path createScript = dir / "create.sql";
    WriteCreateFolder(createFolder, tables);
    WriteCreateScript(createFolder, createScript);
    std::printf("%d generated tables (15 columns, 3 indexes, 4 triggers each) and 2 bookkeeping tables\n", tables);
    CreateCheck createCheck(tables);
    bench::ProcessRun oursCreate;
    oursCreate.argv = {self, "--create", createFolder.string(), CreateDatabase};
    oursCreate.before = [] { DropDatabase(CreateDatabase); };
    oursCreate.check = createCheck.Of("ours");
    bench::ProcessRun toolCreate = bench::MariaDbClient(s, "", createScript.string());
    toolCreate.before = [] { DropDatabase(CreateDatabase); };
    toolCreate.check = createCheck.Of("mariadb");
    bench::CompareProcesses("create schema", oursCreate, toolCreate, pairs, 1.25);
    DropDatabase(CreateDatabase);

    const fs::path importFolder = dir / "import";
    const fs::path importScript = dir / "import.sql";
    WriteImportFiles(importFolder, importScript, rows);
    std::printf("%d rows of 10 columns, each committed\n", rows);
    bench::RowsCheck importCheck("imported rows", rows, ImportedRows, RowsWithTheirMicroseconds,
                                 "the microseconds of [Stamp] the data file gave");
    bench::ProcessRun oursImport;
    oursImport.argv = {self, "--import", importFolder.string(), ImportDatabase};
    oursImport.before = [&] { PrepareImport(importFolder); };
    oursImport.check = importCheck.Of("ours", OpenImportDatabase);
    bench::ProcessRun toolImport = bench::MariaDbClient(s, "", importScript.string());
    toolImport.before = [&] { PrepareImport(importFolder); };
    toolImport.check = importCheck.Of("mariadb", OpenImportDatabase);
    bench::CompareProcesses("import rows", oursImport, toolImport, pairs, 1.5);
    DropDatabase(ImportDatabase);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    try {
      DropDatabase(CreateDatabase);
      DropDatabase(ImportDatabase);
    } catch (const std::exception&) {
    }
    return bench::kExitFailed;
  }
  return bench::RunGoals().Verdict();
}
