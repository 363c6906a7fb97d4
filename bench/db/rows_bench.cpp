// 200,000 rows of 12 columns inserted one by one through
// TDataBaseConnection::Insert (statement built from the cached columns,
// prepared once, run with new values), beside the same rows loaded by the
// engine's command-line tool from one script of single-row INSERTs, both in
// one transaction. The goal: Insert within 1.5x of the tool. Usage (MariaDB
// settings from QEN_MYSQL_* as the test service script exports them):
//   qen_db_rows_bench [work-folder] [rows]
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Util.h"
#include "connections/Connections.h"
#include "core/DateTime.h"
#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"

extern char** environ;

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
  const int64_t count = TUtil::VarToInt64(db.ExecuteScalar("SELECT COUNT(*) FROM BenchRows"));
  if (count != rows) throw std::runtime_error("Insert wrote " + std::to_string(count) + " rows");
}

double Seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a tool with its arguments (no shell) and the file on its standard
// input; raises when it fails.
void RunTool(std::vector<std::string> args, const std::string& input, std::vector<std::string> extraEnv = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (auto& e : extraEnv) envStore.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

void Report(const char* what, double ours, double tool) {
  const double ratio = ours / tool;
  std::printf("%-8s Insert %7.2f s   tool %7.2f s   ratio %.2f  %s\n", what, ours, tool, ratio,
              ratio <= Goal ? "(goal met)" : "(goal missed: 1.5)");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qen-rows-bench";
  const int rows = argc > 2 ? std::atoi(argv[2]) : 200000;
  fs::create_directories(dir);
  try {
    const std::string liteScript = (dir / "sqlite-rows.sql").string();
    const std::string myScript = (dir / "mysql-rows.sql").string();
    WriteScript(liteScript, false, rows);
    WriteScript(myScript, true, rows);
    std::printf("%d rows of 12 columns, one transaction each way\n", rows);

    const std::string oursDb = (dir / "insert.db").string(), toolDb = (dir / "tool.db").string();
    fs::remove(oursDb);
    fs::remove(toolDb);
    TConnection lite;
    lite.SetDriver("SQLite");
    lite.SetDatabase(oursDb);
    lite.SetPassword(BenchKey);
    double ours = Seconds([&] {
      auto db = lite.CreateDBConnection();
      db->Open();
      InsertRows(*db, rows);
    });
    double tool = Seconds([&] { RunTool({"sqlcipher", toolDb}, liteScript); });
    Report("SQLite", ours, tool);

    const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) {
      std::printf("MySQL    skipped: QEN_MYSQL_HOST/QEN_MYSQL_PORT not set (start scripts/services/mariadb.sh)\n");
      return 0;
    }
    TConnection my;
    qen::test::SetTestMySql(my);
    ours = Seconds([&] {
      auto db = my.CreateDBConnection();
      db->Open();
      InsertRows(*db, rows);
    });
    // The password reaches the tool through its environment, not its
    // command line.
    tool = Seconds([&] {
      RunTool({"mariadb", "--protocol=TCP", "-h", s.Server, "-P", std::to_string(s.Port), "-u", s.Username, s.Database},
              myScript, {"MYSQL_PWD=" + s.Password});
    });
    Report("MySQL", ours, tool);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
