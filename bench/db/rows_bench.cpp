// 200,000 rows of 12 columns inserted one by one through
// TDataBaseConnection::Insert (statement built from the cached columns,
// prepared once, run with new values), beside the same rows loaded by the
// engine's command-line tool from one script of single-row INSERTs, both in
// one transaction. Both sides run as whole processes, alternated
// (bench/support/ProcessBench.h); after every run of either side the table
// must hold every row, value for value the same as every other run's. The
// goal: Insert within 1.5x of the tool. Usage (MariaDB settings from
// QEN_MYSQL_* as the test service script exports them):
//   qen_db_rows_bench [parent-folder] [rows] [pairs]
// (the scripts and files go to a new folder inside parent-folder, removed at
// the end). The program also runs its own side as a child:
//   qen_db_rows_bench --insert sqlite|mysql <file> <rows>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Util.h"
#include "connections/Connections.h"
#include "core/DateTime.h"
#include "platform/db/MariaDbConnection.h"
#include "platform/db/SqliteConnection.h"
#include "support/MySqlConnection.h"
#include "support/MariaDbClient.h"
#include "support/MySqlEnv.h"
#include "support/ProcessBench.h"
#include "support/TestFiles.h"
#include "support/TableDigest.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

constexpr double Goal = 1.5;
const char* const BenchKey = "bench-file-key";

// One row: the same values reach Insert and the tool's script.
struct Row {
  int64_t Id;
  std::string Uuid, Name, Note, Code, City;
  int64_t Qty;
  double Price, Cost;
  TDateTime Born, Stamp;
  bool Active;
};

Row MakeRow(int64_t i) {
  Row r;
  r.Id = i;
  r.Uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
  r.Name = "Artículo " + std::to_string(i) + " O'Brien";
  r.Note = "nota de prueba número " + std::to_string(i * 7) + " con texto largo para la columna";
  r.Code = "C" + std::to_string(i % 9973);
  r.City = (i % 3) ? "Monterrey" : "León";
  r.Qty = i % 1000;
  r.Price = static_cast<double>(i % 5000) + 0.25;
  r.Cost = static_cast<double>(i % 3000) + 0.5;
  r.Born = EncodeDateTime(2000 + static_cast<int>(i % 20), 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28), 8,
                          30, 0, 0);
  r.Stamp = r.Born + 0.25;
  r.Active = i % 2 == 0;
  return r;
}

const char* CreateTable(bool mysql) {
  return mysql ? "CREATE TABLE BenchRows (ID BIGINT NOT NULL PRIMARY KEY, UUID VARCHAR(40) NOT NULL, Name VARCHAR(80), "
                 "Note VARCHAR(200), Code VARCHAR(20), City VARCHAR(40), Qty INT, Price DOUBLE, Cost DOUBLE, "
                 "Born DATETIME, Stamp DATETIME, Active TINYINT(1)) ENGINE=InnoDB"
               : "CREATE TABLE BenchRows (ID INTEGER NOT NULL PRIMARY KEY, UUID VARCHAR(40) NOT NULL, Name VARCHAR(80), "
                 "Note VARCHAR(200), Code VARCHAR(20), City VARCHAR(40), Qty INTEGER, Price DOUBLE, Cost DOUBLE, "
                 "Born DATETIME, Stamp DATETIME, Active BOOLEAN)";
}

std::string Quoted(const std::string& s) { return "'" + TUtil::FixQuote(s) + "'"; }

void WriteScript(const std::string& file, bool mysql, int rows) {
  std::ofstream out(file, std::ios::binary);
  if (!mysql) out << "PRAGMA key = '" << BenchKey << "';\n";
  out << "DROP TABLE IF EXISTS BenchRows;\n" << CreateTable(mysql) << ";\n";
  out << (mysql ? "START TRANSACTION;\n" : "BEGIN;\n");
  for (int i = 1; i <= rows; ++i) {
    Row r = MakeRow(i);
    out << "INSERT INTO BenchRows (ID, UUID, Name, Note, Code, City, Qty, Price, Cost, Born, Stamp, Active) VALUES ("
        << r.Id << "," << Quoted(r.Uuid) << "," << Quoted(r.Name) << "," << Quoted(r.Note) << "," << Quoted(r.Code)
        << "," << Quoted(r.City) << "," << r.Qty << "," << TUtil::StrDBNumeric(r.Price, 2) << ","
        << TUtil::StrDBNumeric(r.Cost, 2) << ",'" << TUtil::StrDbDateTime(r.Born) << "','"
        << TUtil::StrDbDateTime(r.Stamp) << "'," << (r.Active ? 1 : 0) << ");\n";
  }
  out << "COMMIT;\n";
}

void InsertRows(TDataBaseConnection& db, int rows) {
  db.Execute("DROP TABLE IF EXISTS BenchRows");
  db.Execute(CreateTable(db.Driver() == drMySQL));
  TParams p;
  const std::pair<const char*, int> columns[] = {
      {"ID", ftLargeint},  {"UUID", ftWideString}, {"Name", ftWideString}, {"Note", ftWideString},
      {"Code", ftWideString}, {"City", ftWideString}, {"Qty", ftInteger}, {"Price", ftFloat},
      {"Cost", ftFloat},   {"Born", ftDateTime},    {"Stamp", ftDateTime}, {"Active", ftBoolean}};
  for (const auto& [columnName, type] : columns) p.Add(columnName, type);
  // Taken after every Add: adding may move the parameters.
  TParam& id = p[0];
  TParam& uuid = p[1];
  TParam& name = p[2];
  TParam& note = p[3];
  TParam& code = p[4];
  TParam& city = p[5];
  TParam& qty = p[6];
  TParam& price = p[7];
  TParam& cost = p[8];
  TParam& born = p[9];
  TParam& stamp = p[10];
  TParam& active = p[11];
  db.StartTransaction();
  for (int i = 1; i <= rows; ++i) {
    Row r = MakeRow(i);
    id.Value = Variant::FromInt64(r.Id);
    uuid.Value = Variant(r.Uuid);
    name.Value = Variant(r.Name);
    note.Value = Variant(r.Note);
    code.Value = Variant(r.Code);
    city.Value = Variant(r.City);
    qty.Value = Variant(static_cast<int32_t>(r.Qty));
    price.Value = Variant(r.Price);
    cost.Value = Variant(r.Cost);
    born.Value = Variant::FromDate(r.Born);
    stamp.Value = Variant::FromDate(r.Stamp);
    active.Value = Variant(r.Active);
    db.Insert("BenchRows", p);
  }
  db.Commit();
}

// Our side, a child process: the rows through Insert into a keyed SQLite
// file or the test MariaDB.
int RunInsert(const std::string& engine, const std::string& file, int rows) {
  TConnection params;
  if (engine == "sqlite") {
    params.SetDriver("SQLite");
    params.SetDatabase(file);
    params.SetPassword(BenchKey);
  } else {
    qen::test::SetTestMySql(params);
  }
  auto db = params.CreateDBConnection();
  db->Open();
  InsertRows(*db, rows);
  return 0;
}

// Every row a run left, in one order.
const char* const InsertedRows =
    "SELECT ID, UUID, Name, Note, Code, City, Qty, Price, Cost, Born, Stamp, Active FROM BenchRows ORDER BY ID";

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--insert") return RunInsert(argv[2], argv[3], std::atoi(argv[4]));
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 3;
    const qen::test::TempDir work("qen-rows-bench", parent);
    const fs::path dir = work.path();
    const std::string self = bench::SelfPath();
    const std::string liteScript = (dir / "sqlite-rows.sql").string();
    const std::string myScript = (dir / "mysql-rows.sql").string();
    WriteScript(liteScript, false, rows);
    WriteScript(myScript, true, rows);
    std::printf("%d rows of 12 columns, one transaction each way; every run checked\n", rows);

    const std::string oursDb = (dir / "insert.db").string(), toolDb = (dir / "tool.db").string();
    bench::RowsCheck liteCheck("SQLite rows", rows, InsertedRows);
    bench::ProcessRun ours, tool;
    ours.argv = {self, "--insert", "sqlite", oursDb, std::to_string(rows)};
    ours.before = [&] { fs::remove(oursDb); };
    ours.check = liteCheck.Of("ours", [&] { return std::make_unique<db::SqliteConnection>(oursDb, BenchKey); });
    tool.argv = {"sqlcipher", toolDb};
    tool.stdinFile = liteScript;
    tool.before = [&] { fs::remove(toolDb); };
    tool.check = liteCheck.Of("sqlcipher", [&] { return std::make_unique<db::SqliteConnection>(toolDb, BenchKey); });
    bench::CompareProcesses("SQLite rows", ours, tool, pairs, Goal);

    const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) {
      std::printf("MySQL skipped: QEN_MYSQL_HOST/QEN_MYSQL_PORT not set (start scripts/services/mariadb.sh)\n");
      return bench::RunGoals().Verdict();
    }
    // Both sides drop and make the table again. The password reaches the
    // tool through its environment, not its command line.
    bench::RowsCheck myCheck("MySQL rows", rows, InsertedRows);
    const auto openMy = [s] { return std::make_unique<db::MariaDbConnection>(s); };
    bench::ProcessRun oursMy;
    oursMy.argv = {self, "--insert", "mysql", "-", std::to_string(rows)};
    oursMy.check = myCheck.Of("ours", openMy);
    bench::ProcessRun toolMy = bench::MariaDbClient(s, s.Database, myScript);
    toolMy.check = myCheck.Of("mariadb", openMy);
    const auto dropTable = [s] {
      db::MariaDbConnection c(s);
      c.Open();
      c.ExecuteDirect("DROP TABLE IF EXISTS BenchRows");
    };
    try {
      bench::CompareProcesses("MySQL rows", oursMy, toolMy, pairs, Goal);
    } catch (...) {
      dropTable();
      throw;
    }
    dropTable();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return bench::kExitFailed;
  }
  return bench::RunGoals().Verdict();
}
