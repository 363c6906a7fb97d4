// Dumps one table of a million rows (by default) to a file through
// CreateDumpFile and through the engines' own dump tools (`sqlite3 .dump` on
// a plain SQLite file, `mysqldump` on the test MariaDB), each side as a
// whole process, alternated, several pairs; also shows that our side's peak
// memory does not grow with the table. Both sides write a file and have it
// on disk when they end: ours flushes its file before giving it its name,
// the tool's file is flushed, timed, as soon as the tool ends. Every dump is
// checked: the first of each side is loaded back into an empty database
// (ours with the engine layer's script runner, the tool's with the engine's
// client) and must give every row of the table back, value for value; each
// later one must be the same file, byte for byte. On MySQL ours is compared
// with `mysqldump --skip-extended-insert` (one INSERT a row, our layout) and,
// for information (no goal), with mysqldump's default extended inserts.
// Usage (MariaDB settings from QEN_MYSQL_*):
//   qen_db_dump_bench [parent-folder] [rows] [pairs]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/Util.h"
#include "connections/Connections.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MariaDbClient.h"
#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "support/ProcessBench.h"
#include "support/TestFiles.h"
#include "support/TableDigest.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

const char* Table = "bench_dump";
constexpr int PageRows = 10000;
// Where a MySQL dump is loaded back to be checked.
const char* CheckSchema = "qen_dump_bench_check";
// The table's rows in one order, every column; the dates and times as the
// engine's own text, every digit of it.
std::string RowsOf(const std::string& engine) {
  return std::string("SELECT ID, UUID, Name, Price, Day, CAST(Moment AS CHAR)") +
         (engine == "sqlite" ? ", CAST(Stamp AS CHAR)" : "") + " FROM " + Table + " ORDER BY UUID";
}

void SetUp(TConnection& c, const std::string& engine, const fs::path& db) {
  if (engine == "sqlite") {
    c.SetDriver("SQLite");
    c.SetDatabase(db.string());
    return;
  }
  qen::test::SetTestMySql(c);
  if (!db.empty()) c.SetDatabase(db.string());
}

fs::path SourceDb(const std::string& engine, const fs::path& dir) {
  return engine == "sqlite" ? dir / "dump.db" : fs::path();
}

// The table: a key, a text with quotes, a backslash and an accent, a
// decimal, a date, and a date and time with six digits of a second (never
// whole milliseconds, so SQLite's text of it is the same in both dumps)
// spread over every year a MariaDB DATETIME holds. On SQLite a second date
// and time, [Stamp], is declared DATETIME without digits, which keeps every
// digit it is given: six here too, never whole milliseconds (the last three
// digits are 001 to 999), other values than [Moment]'s.
void Fill(const std::string& engine, const fs::path& dir, long rows) {
  TConnection c;
  SetUp(c, engine, SourceDb(engine, dir));
  auto db = c.CreateDBConnection();
  db->Open();
  db->Execute(std::string("DROP TABLE IF EXISTS ") + Table);
  const std::string n = std::to_string(rows);
  if (engine == "sqlite") {
    db->Execute(std::string("CREATE TABLE ") + Table +
                " (ID INTEGER, UUID VARCHAR(40) NOT NULL PRIMARY KEY, Name VARCHAR(60), Price NUMERIC(20,6), "
                "Day DATE, Moment DATETIME(6), Stamp DATETIME)");
    db->Execute(std::string("INSERT INTO ") + Table +
                " WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" + n +
                ") SELECT i, printf('%010d', i), 'Artículo ''' || i || ''' \\ x', i*1.25, '2024-01-15', "
                "printf('%04d-%02d-%02d %02d:%02d:%02d.%06d', 1000 + i % 9000, 1 + i % 12, 1 + i % 28, i % 24, "
                "i % 60, i * 7 % 60, i * 7919 % 1000000 + (i % 1000 = 0)), "
                "printf('%04d-%02d-%02d %02d:%02d:%02d.%03d%03d', 9999 - i * 37 % 9000, 12 - i * 5 % 12, "
                "28 - i * 3 % 28, 23 - i % 24, 59 - i * 11 % 60, 59 - i % 60, 999 - i * 7919 % 1000, "
                "999 - i % 999) FROM s");
  } else {
    db->Execute(std::string("CREATE TABLE ") + Table +
                " (ID INT, UUID VARCHAR(40) NOT NULL PRIMARY KEY, Name VARCHAR(60), Price DECIMAL(20,6), Day DATE, "
                "Moment DATETIME(6))");
    db->Execute(std::string("INSERT INTO ") + Table + " SELECT seq, LPAD(seq, 10, '0'), CONCAT('Artículo ''', seq, "
                "''' \\\\ x'), seq*1.25, '2024-01-15', "
                "CONCAT(1000 + seq % 9000, '-', LPAD(1 + seq % 12, 2, '0'), '-', LPAD(1 + seq % 28, 2, '0'), ' ', "
                "LPAD(seq % 24, 2, '0'), ':', LPAD(seq % 60, 2, '0'), ':', LPAD(seq * 7 % 60, 2, '0'), '.', "
                "LPAD(seq * 7919 % 1000000 + (seq % 1000 = 0), 6, '0')) FROM seq_1_to_" + n);
  }
}

bench::Contents TableContentsAt(const std::string& engine, const fs::path& db) {
  TConnection c;
  SetUp(c, engine, db);
  auto connection = c.CreateDBConnection();
  connection->Open();
  return bench::ContentsOf(*connection->GetInternalDataBaseConnection(), RowsOf(engine));
}

// The child side: one dump through CreateDumpFile, pages read by UUID.
int Dump(const std::string& engine, const fs::path& dir) {
  TConnection c;
  SetUp(c, engine, SourceDb(engine, dir));
  auto db = c.CreateDBConnection();
  db->Open();
  TClientDataSet schema;
  schema.SetData(db->Select(std::string("SELECT * FROM ") + Table + " WHERE 1=0"));
  db->CreateDumpFile(Table, true, (dir / ("ours-" + engine + ".sql")).string(), schema,
                     [&](const std::string& last, Variant& page) {
                       page = db->Select("SELECT * FROM {0} WHERE UUID > {1:s} ORDER BY UUID LIMIT {2}",
                                         std::vector<Variant>{Variant(Table), Variant(last), Variant(PageRows)});
                     });
  return 0;
}

void Sync(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot sync " + file.string());
}

// Runs statements on the test MariaDB's own database.
void ExecuteOnMySql(const std::vector<std::string>& statements) {
  TConnection c;
  qen::test::SetTestMySql(c);
  auto db = c.CreateDBConnection();
  db->Open();
  for (const std::string& statement : statements) db->Execute(statement);
}

const std::string DropCheckSchema = std::string("DROP DATABASE IF EXISTS `") + CheckSchema + "`";

// The database a dump is loaded back into, emptied: a new SQLite file or
// the check schema.
fs::path EmptyCheckDb(const std::string& engine, const fs::path& dir) {
  if (engine == "sqlite") {
    fs::remove(dir / "check.db");
    return dir / "check.db";
  }
  ExecuteOnMySql({DropCheckSchema, std::string("CREATE DATABASE `") + CheckSchema + "`"});
  return CheckSchema;
}

// Our dump loaded back with the engine layer's script runner, in one
// transaction (the check's speed is not measured, only its result).
void LoadOurs(const std::string& engine, const fs::path& db, const fs::path& file) {
  TConnection c;
  SetUp(c, engine, db);
  auto connection = c.CreateDBConnection();
  connection->Open();
  if (engine == "mysql") connection->GetInternalDataBaseConnection()->ExecuteDirect("SET autocommit = 0");
  connection->ExecuteScript(file.string());
  if (engine == "mysql") connection->GetInternalDataBaseConnection()->ExecuteDirect("COMMIT");
}

// The tool's dump loaded back with the engine's own client.
void LoadTools(const std::string& engine, const fs::path& db, const fs::path& file) {
  bench::ProcessRun client;
  if (engine == "sqlite") {
    client.argv = {"sqlite3", db.string()};
    client.stdinFile = file.string();
  } else {
    client = bench::MariaDbClient(qen::db::test::MySqlSettingsFromEnv(), db.string(), file.string());
  }
  bench::RunTimed(client);
}

// Checks each dump of one side: the first loaded back, the later ones
// against the first, byte for byte.
class DumpCheck {
public:
  using Loader = void (*)(const std::string&, const fs::path&, const fs::path&);
  DumpCheck(std::string side, std::string engine, fs::path dir, fs::path file, bench::Contents table, Loader load)
      : FSide(std::move(side)), FEngine(std::move(engine)), FDir(std::move(dir)), FFile(std::move(file)),
        FTable(table), FLoad(load) {}

  void operator()() {
    const bench::Contents file = bench::FileContents(FFile.string());
    if (FFirst) {
      bench::ExpectSameContents(FSide + " " + FFile.string() + " against the first", file, *FFirst);
    } else {
      const fs::path db = EmptyCheckDb(FEngine, FDir);
      FLoad(FEngine, db, FFile);
      bench::ExpectSameContents(FSide + " loaded back", TableContentsAt(FEngine, db), FTable);
      FFirst = file;
      std::printf("  %s loaded back: %s, as the table (file %s)\n", FSide.c_str(), FTable.Text().c_str(),
                  file.Text().c_str());
      std::fflush(stdout);
    }
    fs::remove(FFile);
  }

private:
  std::string FSide, FEngine;
  fs::path FDir, FFile;
  bench::Contents FTable;
  Loader FLoad;
  std::optional<bench::Contents> FFirst;
};

// The goal: our dump within this factor of the engine's own tool writing the
// same layout (one INSERT a row).
constexpr double Goal = 2.0;

// extendedInserts: mysqldump's default layout (many rows a statement, a
// smaller file), shown beside the comparison on the same layout.
void Compare(const std::string& engine, const fs::path& dir, const std::string& self, int pairs,
             bool extendedInserts = false) {
  const bench::Contents table = TableContentsAt(engine, SourceDb(engine, dir));
  const fs::path oursFile = dir / ("ours-" + engine + ".sql"), toolFile = dir / ("tool-" + engine + ".sql");
  bench::ProcessRun ours;
  ours.argv = {self, "--dump", engine, dir.string()};
  ours.before = [oursFile] { fs::remove(oursFile); };
  ours.check = DumpCheck("our dump", engine, dir, oursFile, table, LoadOurs);
  bench::ProcessRun tool;
  if (engine == "sqlite") {
    tool.argv = {"sqlite3", SourceDb(engine, dir).string(), std::string(".dump ") + Table};
  } else {
    const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    tool.argv = {"mysqldump", "--protocol=TCP", "-h", s.Server, "-P", std::to_string(s.Port), "-u", s.Username,
                 "--single-transaction", "--skip-dump-date"};
    if (!extendedInserts) tool.argv.push_back("--skip-extended-insert");
    tool.argv.push_back(s.Database);
    tool.argv.push_back(Table);
    tool.extraEnv = {"MYSQL_PWD=" + s.Password};
  }
  tool.stdoutFile = toolFile.string();
  tool.before = [toolFile] { fs::remove(toolFile); };
  tool.finish = [toolFile] { Sync(toolFile); };
  tool.check = DumpCheck(engine == "sqlite" ? "sqlite3's dump" : "mysqldump's dump", engine, dir, toolFile, table, LoadTools);
  bench::CompareProcesses(engine == "sqlite"    ? "SQLite dump"
                          : extendedInserts ? "MySQL dump (ext.)"
                                            : "MySQL dump",
                          ours, tool, pairs, extendedInserts ? 0 : Goal);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--dump") return Dump(argv[2], argv[3]);
    const fs::path parent = argc > 1 ? argv[1] : fs::temp_directory_path();
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 3;
    const qen::test::TempDir work("qen-dump-bench", parent);
    const std::string self = bench::SelfPath();
    std::printf("%ld rows; every file written and flushed on both sides; %s\n", rows, work.path().c_str());

    Fill("sqlite", work.path(), rows);
    Compare("sqlite", work.path(), self, pairs);

    const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) {
      std::printf("MySQL half skipped: no QEN_MYSQL_HOST/QEN_MYSQL_PORT\n");
      return bench::RunGoals().Verdict();
    }
    try {
      Fill("mysql", work.path(), rows);
      Compare("mysql", work.path(), self, pairs);
      Compare("mysql", work.path(), self, pairs, true);
    } catch (...) {
      ExecuteOnMySql({DropCheckSchema, std::string("DROP TABLE IF EXISTS ") + Table});
      throw;
    }
    // The test server as it was: no check schema, no table.
    ExecuteOnMySql({DropCheckSchema, std::string("DROP TABLE IF EXISTS ") + Table});
    return bench::RunGoals().Verdict();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return bench::kExitFailed;
  }
}
