// Loads a generated dump of about 100 MB through the engine layer's script
// runner and through the engines' own command-line tools (the sqlcipher shell
// on the same SQLCipher library, with the same key; the mariadb client), each
// side as a whole process, alternated, several pairs. The goal: the runner
// within 1.10x of the tools. Usage (MariaDB settings from QEN_MYSQL_* as the
// test service script exports them):
//   qen_db_script_bench [parent-folder] [megabytes] [pairs]
// (the dumps go to a new folder inside parent-folder, removed at the end).
// After every run of either side the table must hold every row of the dump,
// value for value the same as every other run's.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/db/MariaDbConnection.h"
#include "platform/db/SqliteConnection.h"
#include "support/MariaDbClient.h"
#include "support/MySqlEnv.h"
#include "support/ProcessBench.h"
#include "support/TestFiles.h"
#include "support/TableDigest.h"

using namespace qen::db;
namespace fs = std::filesystem;

namespace {

// A text column's value with quotes, backslashes and a ";" in it now and
// then, so the splitter has real work.
std::string Text(std::mt19937& rng, size_t len) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789,.;'\\";
  std::string s;
  s.reserve(len);
  for (size_t i = 0; i < len; ++i) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
  return s;
}

std::string Quoted(const std::string& s, bool mysql) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += mysql ? "\\'" : "''";
    else if (c == '\\' && mysql) out += "\\\\";
    else out.push_back(c);
  }
  return out + "'";
}

// A dump in the shape each tool writes: SQLite's one row a statement inside
// one transaction; mysqldump's extended inserts of about 1 MB.
// Answers the rows written.
int WriteDump(const std::string& file, bool mysql, size_t megabytes) {
  std::ofstream out(file, std::ios::binary);
  std::mt19937 rng(42);
  const size_t target = megabytes * 1024 * 1024;
  size_t written = 0;
  auto put = [&](const std::string& s) {
    out << s;
    written += s.size();
  };
  if (mysql) {
    put("-- generated dump\n/*!40101 SET NAMES utf8mb4 */;\nDROP TABLE IF EXISTS bench_items;\n"
        "CREATE TABLE bench_items (id INT NOT NULL PRIMARY KEY, name VARCHAR(80), note TEXT, price DOUBLE) "
        "ENGINE=InnoDB;\n");
  } else {
    put("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n"
        "CREATE TABLE bench_items (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(80), note TEXT, price DOUBLE);\n");
  }
  int id = 0;
  while (written < target) {
    if (mysql) {
      std::string line = "INSERT INTO `bench_items` VALUES ";
      for (int r = 0; r < 5000 && line.size() < 1024 * 1024; ++r) {
        if (r) line += ",";
        ++id;
        line += "(" + std::to_string(id) + "," + Quoted(Text(rng, 30), true) + "," + Quoted(Text(rng, 120), true) +
                "," + std::to_string(id % 1000) + ".25)";
      }
      put(line + ";\n");
    } else {
      ++id;
      put("INSERT INTO bench_items VALUES(" + std::to_string(id) + "," + Quoted(Text(rng, 30), false) + "," +
          Quoted(Text(rng, 120), false) + "," + std::to_string(id % 1000) + ".25);\n");
    }
  }
  put(mysql ? "-- end\n" : "COMMIT;\n");
  return id;
}

// The key of the benchmark's SQLite files: encryption is part of the work.
constexpr const char* kKey = "bench-key";

// The runner's side, run as a child process of this program.
int RunOurs(const std::string& engine, const std::string& target, const std::string& dump) {
  std::ifstream in(dump, std::ios::binary);
  if (engine == "sqlite") {
    SqliteConnection c(target, kKey);
    c.Open();
    c.RunScript(in);
    return 0;
  }
  MariaDbConnection c(qen::db::test::MySqlSettingsFromEnv());
  c.Open();
  c.RunScript(in);
  return 0;
}

// Leaves the test server without the benchmark's table.
void DropTable(const MySqlSettings& s) {
  MariaDbConnection c(s);
  c.Open();
  c.ExecuteDirect("DROP TABLE IF EXISTS bench_items");
}

// Every row a load left, in one order.
const char* const LoadedRows = "SELECT id, name, note, price FROM bench_items ORDER BY id";

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--run")
      return RunOurs(argv[2], argv[3], argv[4]);
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const size_t megabytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 100;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
    const qen::test::TempDir work("qen-db-bench", parent);
    const fs::path dir = work.path();
    const std::string liteDump = (dir / "sqlite-dump.sql").string();
    const std::string myDump = (dir / "mysql-dump.sql").string();
    std::printf("writing %zu MB dumps to %s; %d pairs; every load checked\n", megabytes, dir.c_str(), pairs);
    const int liteRows = WriteDump(liteDump, false, megabytes);
    const int myRows = WriteDump(myDump, true, megabytes);

    const std::string oursDb = (dir / "runner.db").string(), toolDb = (dir / "tool.db").string();
    qen::bench::RowsCheck liteCheck("SQLite load", liteRows, LoadedRows);
    qen::bench::ProcessRun ours, tool;
    ours.argv = {qen::bench::SelfPath(), "--run", "sqlite", oursDb, liteDump};
    ours.before = [&] { fs::remove(oursDb); };
    ours.check = liteCheck.Of("ours", [&] { return std::make_unique<SqliteConnection>(oursDb, kKey); });
    tool.argv = {"sqlcipher", "-cmd", std::string("PRAGMA key='") + kKey + "'", toolDb};
    tool.stdinFile = liteDump;
    tool.before = [&] { fs::remove(toolDb); };
    tool.check = liteCheck.Of("sqlcipher", [&] { return std::make_unique<SqliteConnection>(toolDb, kKey); });
    qen::bench::CompareProcesses("SQLite (keyed)", ours, tool, pairs, 1.10);

    MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) {
      std::printf("MySQL skipped: QEN_MYSQL_HOST/QEN_MYSQL_PORT not set (start scripts/services/mariadb.sh)\n");
      return qen::bench::RunGoals().Verdict();
    }
    // The dump drops and recreates its table, so every run starts alike;
    // the warm-up run of each side fills the server's buffers first. The
    // password reaches the tool through its environment, not its command line.
    qen::bench::RowsCheck myCheck("MySQL load", myRows, LoadedRows);
    const auto openMy = [s] { return std::make_unique<MariaDbConnection>(s); };
    qen::bench::ProcessRun oursMy;
    oursMy.argv = {qen::bench::SelfPath(), "--run", "mysql", "-", myDump};
    oursMy.check = myCheck.Of("ours", openMy);
    qen::bench::ProcessRun toolMy = qen::bench::MariaDbClient(s, s.Database, myDump);
    toolMy.check = myCheck.Of("mariadb", openMy);
    try {
      qen::bench::CompareProcesses("MySQL", oursMy, toolMy, pairs, 1.10);
    } catch (...) {
      DropTable(s);
      throw;
    }
    DropTable(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return qen::bench::kExitFailed;
  }
  return qen::bench::RunGoals().Verdict();
}
