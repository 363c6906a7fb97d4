// The store database's initial load of one large table, whose script the
// central test server hands out through a pointer, fetched in pieces,
// unpacked and run into a new store database, against the engine's own
// client running the same unpacked script: the sqlite3 shell into a new
// SQLite file, the mariadb client into a new schema of the test MariaDB.
// Both sides run as whole processes, alternated; the central test server runs
// in a process of its own for the whole run, so each side's peak memory is
// the load's alone. After every run of either side the table must hold
// every row, value for value the same as every other run's, and every row's
// date and time its six digits of a second.
//
//   qen_store_load_bench [parent-folder] [rows] [pairs] [engine] [warm-up]
//
// The work files go to a new folder inside parent-folder (the temporary
// folder by default), removed at the end.
// engine: SQLite (the default), MySQL, or both. MySQL needs the test
// MariaDB's settings in QEN_MYSQL_* (scripts/services/mariadb.sh start).
// warm-up: 1 (the default) runs each side once untimed first; 0 does not,
// for runs long enough to fill the caches on their own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "platform/db/MariaDbConnection.h"
#include "platform/db/SqliteConnection.h"
#include "support/MariaDbClient.h"
#include "support/MySqlConnection.h"
#include "support/ProcessBench.h"
#include "support/ServerProcess.h"
#include "support/TestFiles.h"
#include "support/TableDigest.h"
#include "tests/fixtures/central_server/CentralTestServer.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "wizard/installation/StoreDatabaseLoad.h"

namespace fs = std::filesystem;

namespace {

struct Engine {
  std::string Driver;  // the load's driver name: "SQLite" or "MySQL"
  std::string Base;    // the archive's and script's name without extension
  bool MySql() const { return Driver == "MySQL"; }
  fs::path Script(const fs::path& work) const { return work / (Base + ".sql"); }
  fs::path Archive(const fs::path& work) const { return work / (Base + ".zip"); }
};

const Engine SQLite{"SQLite", "zc_sqlite"};
const Engine MySQL{"MySQL", "zc_mysql"};

// Our side's schema and the client's, on the test MariaDB.
constexpr const char* OurSchema = "qen_store_load_bench";
constexpr const char* ToolSchema = "qen_store_load_bench_tool";

// The microseconds of row ID's [Created]: odd, so never whole milliseconds,
// which a column of three digits would also keep. The same in SQL, for the
// check that they arrived.
int Microseconds(int id) { return static_cast<int>((static_cast<int64_t>(id) * 7919 % 1000000) | 1); }
constexpr const char* MicrosecondsOfId = "((ID * 7919 % 1000000) | 1)";

// The script as the dump writer makes it for the engine, the table's create
// statement in front: SQLite empties the table and wraps one INSERT a row in
// BEGIN TRANSACTION ... COMMIT; MySQL drops the primary key, truncates the
// table, one INSERT a row, and adds the key back. [Created] carries six
// digits of a second (MySQL's DATETIME(6); SQLite keeps the text).
void WriteScript(const Engine& engine, const fs::path& path, int rows) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const bool my = engine.MySql();
  const char* open = my ? "`" : "[";
  const char* close = my ? "`" : "]";
  auto name = [&](const char* n) { return std::string(open) + n + close; };
  out << "\xEF\xBB\xBF"
      << "CREATE TABLE " << name("ZipCode") << " (\r\n"
      << name("UUID") << " VARCHAR(38) NOT NULL,\r\n"
      << name("ID") << (my ? " INT" : " INTEGER") << " NOT NULL,\r\n"
      << name("Code") << " VARCHAR(5) NOT NULL,\r\n"
      << name("Name") << " VARCHAR(60) NOT NULL,\r\n"
      << name("Created") << (my ? " DATETIME(6) NULL" : " DATETIME") << "\r\n"
      << ", PRIMARY KEY (UUID)\r\n)" << (my ? " ENGINE=InnoDB" : "") << ";\r\n\r\n";
  if (my) out << "ALTER TABLE `ZipCode` DROP PRIMARY KEY;\r\nTRUNCATE TABLE `ZipCode`;\r\n";
  else out << "DELETE FROM [ZipCode];\r\nBEGIN TRANSACTION;\r\n";
  const std::string head = "INSERT INTO " + name("ZipCode") + " VALUES(";
  char line[256];
  for (int i = 1; i <= rows; ++i) {
    std::snprintf(line, sizeof line,
                  "'{%08X-0000-4000-8000-%012d}',%d,'%05d','Colonia número %d de la "
                  "ciudad %d','2020-04-23 10:%02d:%02d.%06d');\r\n",
                  i * 2654435761u, i, i, i % 100000, i, i % 977, i % 60, (i * 7) % 60, Microseconds(i));
    out << head << line;
  }
  out << (my ? "ALTER TABLE `ZipCode` ADD PRIMARY KEY(UUID);\r\n" : "COMMIT;\r\n");
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// ---- The central test server, in a process of its own

// Serves every engine's archive through a pointer; MySQL's other tables come
// from the fixture's MySQL scripts, as SQLite's do by default.
uint16_t ServeCentral(const fs::path& work, const std::vector<Engine>& engines) {
  fs::remove_all(work / "central");
  // Lives until the process is stopped.
  auto* server = new qen::testing::CentralTestServer(work / "central");
  for (const Engine& e : engines) {
    if (e.MySql())
      server->AddDumpFolder("MySQL", qen::testing::FixtureFolder() / "central_server" / "mysql_dumps");
    const std::string script = qen::testing::ReadTextFile(e.Script(work));
    qen::testing::WriteZip(e.Archive(work), e.Base + ".sql", script);  // for its size in the report
    // The create statement is the script's first paragraph; the server puts
    // it in front when the load asks for it.
    const size_t rest = script.find(";\r\n\r\n") + 5;
    server->AddPointerDump(e.Driver, "ZipCode", e.Base + ".zip", script.substr(rest), script.substr(0, rest));
  }
  server->Start();
  return server->Port();
}

// ---- Our side, a child process

class NoView : public qen::TStoreDatabaseLoadView {
public:
  void SetDetail(const std::string&) override {}
  void SetError(const std::string&) override {}
  void SetTableCount(int) override {}
  void SetTablePosition(int) override {}
};

int RunOurs(const fs::path& work, const std::string& driver, const std::string& port) {
  const fs::path root = work / ("ours_" + driver);
  qen::TStoreDatabaseLoadParams p;
  p.Driver = qen::ParseDriverName(driver);
  p.DatabaseName = "store";
  if (driver == "MySQL") {
    qen::TConnection server;
    qen::test::SetTestMySql(server);
    p.Server = server.Server();
    p.Port = server.Port();
    p.Username = server.Username();
    p.Password = server.Password();
    p.DatabaseName = OurSchema;
  }
  p.StoreID = 2;
  p.CentralHost = "127.0.0.1";
  p.CentralPort = port;
  p.ServiceFolder = (root / "service").string();
  p.ProgramFolder = (root / "program").string();
  p.Register = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
  fs::create_directories(p.ProgramFolder);
  NoView view;
  qen::TStoreDatabaseLoad(p, view).Run();
  return 0;
}

// ---- The comparison

// Drops a schema of the test MariaDB; makes it again, empty, with the
// character set the load gives a new store schema, when asked.
void ResetSchema(const std::string& schema, bool create) {
  qen::TConnection params;
  qen::test::SetTestMySql(params);
  params.SetDatabase("");
  auto db = params.CreateDBConnection();
  db->Execute("DROP DATABASE IF EXISTS `" + schema + "`");
  if (create) db->Execute("CREATE SCHEMA `" + schema + "` DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
}

// Every row of the loaded table, in one order.
const char* const LoadedRows = "SELECT UUID, ID, Code, Name, Created FROM ZipCode ORDER BY UUID";

// The rows whose [Created] holds the microseconds the script wrote: the
// engine's own reading of them, MySQL's of its DATETIME(6), SQLite's of the
// text after the seconds' point.
std::string RowsWithTheirMicroseconds(const Engine& engine) {
  const std::string micro = engine.MySql() ? "MICROSECOND(Created)" : "CAST(substr(Created, 21) AS INTEGER)";
  return "SELECT COUNT(*) FROM ZipCode WHERE " + micro + " = " + MicrosecondsOfId;
}

// The loaded table's database: a SQLite file (not keyed), or a schema of
// the test MariaDB.
qen::bench::RowsCheck::Opener LoadedDatabase(const Engine& engine, const std::string& where) {
  if (!engine.MySql()) return [where] { return std::make_unique<qen::db::SqliteConnection>(where, ""); };
  return [where] {
    qen::db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    s.Database = where;
    return std::make_unique<qen::db::MariaDbConnection>(s);
  };
}

void Compare(const Engine& engine, const fs::path& work, uint16_t port, int rows, int pairs, bool warmUp) {
  const fs::path root = work / ("ours_" + engine.Driver);
  const std::string script = engine.Script(work).string();
  // After every run of either side: every row, the same at every run.
  qen::bench::RowsCheck check(engine.Driver + " load", rows, LoadedRows, RowsWithTheirMicroseconds(engine),
                              "the microseconds of [Created] the script wrote");
  qen::bench::ProcessRun ours;
  ours.argv = {qen::bench::SelfPath(), "--run", work.string(), engine.Driver, std::to_string(port)};
  qen::bench::ProcessRun tool;
  if (engine.MySql()) {
    ours.before = [root] {
      fs::remove_all(root);
      ResetSchema(OurSchema, false);
    };
    ours.check = check.Of("ours", LoadedDatabase(engine, OurSchema));
    tool = qen::bench::MariaDbClient(qen::db::test::MySqlSettingsFromEnv(), ToolSchema, script);
    tool.before = [] { ResetSchema(ToolSchema, true); };
    tool.check = check.Of("mariadb", LoadedDatabase(engine, ToolSchema));
  } else {
    ours.before = [root] { fs::remove_all(root); };
    ours.check = check.Of("ours", LoadedDatabase(engine, (root / "service" / "store.db3").string()));
    const std::string toolDb = (work / "tool.db").string();
    tool.argv = {"sqlite3", toolDb};
    tool.stdinFile = script;
    tool.before = [toolDb] { fs::remove(toolDb); };
    tool.check = check.Of("sqlite3", LoadedDatabase(engine, toolDb));
  }
  try {
    qen::bench::CompareProcesses(("store load " + engine.Driver).c_str(), ours, tool, pairs, 1.15, warmUp);
  } catch (...) {
    if (engine.MySql()) {
      ResetSchema(OurSchema, false);
      ResetSchema(ToolSchema, false);
    }
    throw;
  }
  if (engine.MySql()) {
    ResetSchema(OurSchema, false);
    ResetSchema(ToolSchema, false);
  }
}

std::vector<Engine> EnginesOf(const std::string& name) {
  if (name == "SQLite") return {SQLite};
  if (name == "MySQL") return {MySQL};
  if (name == "both") return {SQLite, MySQL};
  throw std::runtime_error("unknown engine \"" + name + "\": SQLite, MySQL or both");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--run") return RunOurs(argv[2], argv[3], argv[4]);
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::vector<Engine> engines = EnginesOf(argc > 4 ? argv[4] : "SQLite");
    const bool warmUp = argc > 5 ? std::atoi(argv[5]) != 0 : true;
    for (const Engine& e : engines)
      if (e.MySql() && qen::db::test::MySqlSettingsFromEnv().Port == 0)
        throw std::runtime_error("MySQL needs the test MariaDB: start scripts/services/mariadb.sh first");
    const qen::test::TempDir workFolder("qen-store-load-bench", parent);
    const fs::path work = workFolder.path();
    for (const Engine& e : engines) WriteScript(e, e.Script(work), rows);
    qen::bench::ServerProcess central([&] { return ServeCentral(work, engines); });
    std::printf("%d rows in %s; %d pairs%s; every load checked\n", rows, work.c_str(), pairs,
                warmUp ? "" : ", no warm-up");
    for (const Engine& e : engines)
      std::printf("%s: script %.1f MB, archive %.1f MB\n", e.Driver.c_str(),
                  static_cast<double>(fs::file_size(e.Script(work))) / 1e6,
                  static_cast<double>(fs::file_size(e.Archive(work))) / 1e6);
    std::fflush(stdout);
    for (const Engine& e : engines) Compare(e, work, central.Port(), rows, pairs, warmUp);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return qen::bench::kExitFailed;
  }
  return qen::bench::RunGoals().Verdict();
}
