// Loads a generated dump of about 100 MB through the engine layer's script
// runner and through the engines' own command-line tools (sqlite3, mariadb),
// and prints the times side by side. The goal: the runner within 1.10x of
// the tools. Usage (MariaDB settings from QEN_MYSQL_* as the test service
// script exports them):
//   qen_db_script_bench [work-folder] [megabytes]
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
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/db/MariaDbConnection.h"
#include "platform/db/SqliteConnection.h"
#include "support/MySqlEnv.h"

extern char** environ;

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
  std::printf("%-8s runner %7.2f s   tool %7.2f s   ratio %.2f  %s\n", what, ours, tool, ratio,
              ratio <= 1.10 ? "(goal met)" : "(goal missed: 1.10)");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qen-db-bench";
  size_t megabytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 100;
  fs::create_directories(dir);
  try {
    const std::string liteDump = (dir / "sqlite-dump.sql").string();
    const std::string myDump = (dir / "mysql-dump.sql").string();
    std::printf("writing %zu MB dumps to %s\n", megabytes, dir.c_str());
    WriteDump(liteDump, false, megabytes);
    WriteDump(myDump, true, megabytes);

    const std::string oursDb = (dir / "runner.db").string(), toolDb = (dir / "tool.db").string();
    fs::remove(oursDb);
    fs::remove(toolDb);
    double ours = Seconds([&] {
      SqliteConnection c(oursDb, "");
      c.Open();
      std::ifstream in(liteDump, std::ios::binary);
      c.RunScript(in);
    });
    double tool = Seconds([&] { RunTool({"sqlite3", toolDb}, liteDump); });
    Report("SQLite", ours, tool);

    MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) {
      std::printf("MySQL    skipped: QEN_MYSQL_HOST/QEN_MYSQL_PORT not set (start scripts/services/mariadb.sh)\n");
      return 0;
    }
    ours = Seconds([&] {
      MariaDbConnection c(s);
      c.Open();
      std::ifstream in(myDump, std::ios::binary);
      c.RunScript(in);
    });
    // The password reaches the tool through its environment, not its
    // command line.
    tool = Seconds([&] {
      RunTool({"mariadb", "--protocol=TCP", "-h", s.Server, "-P", std::to_string(s.Port), "-u", s.Username, s.Database},
              myDump, {"MYSQL_PWD=" + s.Password});
    });
    Report("MySQL", ours, tool);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
