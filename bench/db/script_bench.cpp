// Loads a generated dump of about 100 MB through the engine layer's script
// runner and through the engines' own command-line tools (the sqlcipher shell
// on the same SQLCipher library, with the same key; the mariadb client), each
// side as a whole process, alternated, several pairs. The goal: the runner
// within 1.10x of the tools. Usage (MariaDB settings from QEN_MYSQL_* as the
// test service script exports them):
//   qen_db_script_bench [work-folder] [megabytes] [pairs]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/db/MariaDbConnection.h"
#include "platform/db/SqliteConnection.h"
#include "support/MySqlEnv.h"
#include "support/ProcessBench.h"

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
void WriteDump(const std::string& file, bool mysql, size_t megabytes) {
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

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--run")
      return RunOurs(argv[2], argv[3], argv[4]);
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qen-db-bench";
    const size_t megabytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 100;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
    fs::create_directories(dir);
    const std::string liteDump = (dir / "sqlite-dump.sql").string();
    const std::string myDump = (dir / "mysql-dump.sql").string();
    std::printf("writing %zu MB dumps to %s; %d pairs\n", megabytes, dir.c_str(), pairs);
    WriteDump(liteDump, false, megabytes);
    WriteDump(myDump, true, megabytes);

    const std::string oursDb = (dir / "runner.db").string(), toolDb = (dir / "tool.db").string();
    qen::bench::ProcessRun ours{{qen::bench::SelfPath(), "--run", "sqlite", oursDb, liteDump}, "", {},
                                [&] { fs::remove(oursDb); }};
    qen::bench::ProcessRun tool{{"sqlcipher", "-cmd", std::string("PRAGMA key='") + kKey + "'", toolDb},
                                liteDump, {}, [&] { fs::remove(toolDb); }};
    qen::bench::CompareProcesses("SQLite (keyed)", ours, tool, pairs, 1.10);

    MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) {
      std::printf("MySQL skipped: QEN_MYSQL_HOST/QEN_MYSQL_PORT not set (start scripts/services/mariadb.sh)\n");
      return 0;
    }
    // The dump drops and recreates its table, so every run starts alike;
    // the warm-up run of each side fills the server's buffers first. The
    // password reaches the tool through its environment, not its command line.
    qen::bench::ProcessRun oursMy{{qen::bench::SelfPath(), "--run", "mysql", "-", myDump}, "", {}, {}};
    qen::bench::ProcessRun toolMy{{"mariadb", "--protocol=TCP", "-h", s.Server, "-P", std::to_string(s.Port), "-u",
                                   s.Username, s.Database},
                                  myDump, {"MYSQL_PWD=" + s.Password}, {}};
    qen::bench::CompareProcesses("MySQL", oursMy, toolMy, pairs, 1.10);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
