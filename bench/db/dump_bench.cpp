// Dumps one table of a million rows (by default) through CreateDumpFile and
// through the engines' own dump tools (`sqlite3 .dump` on a plain SQLite
// file, `mysqldump` on the test MariaDB), each side as a whole process,
// alternated, several pairs; also shows that our side's peak memory does not
// grow with the table. Usage (MariaDB settings from QEN_MYSQL_*):
//   qen_db_dump_bench [work-folder] [rows] [pairs]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/Util.h"
#include "connections/Connections.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "support/ProcessBench.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

const char* Table = "bench_dump";
constexpr int PageRows = 10000;

void SetUp(TConnection& c, const std::string& engine, const fs::path& dir) {
  if (engine == "sqlite") {
    c.SetDriver("SQLite");
    c.SetDatabase((dir / "dump.db").string());
    return;
  }
  const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
  qen::test::SetTestMySql(c);
}

void Fill(const std::string& engine, const fs::path& dir, long rows) {
  TConnection c;
  SetUp(c, engine, dir);
  auto db = c.CreateDBConnection();
  db->Open();
  db->Execute(std::string("DROP TABLE IF EXISTS ") + Table);
  const std::string n = std::to_string(rows);
  if (engine == "sqlite") {
    db->Execute(std::string("CREATE TABLE ") + Table +
                " (ID INTEGER, UUID VARCHAR(40) NOT NULL PRIMARY KEY, Name VARCHAR(60), Price NUMERIC(20,6), "
                "Day DATE)");
    db->Execute(std::string("INSERT INTO ") + Table +
                " WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" + n +
                ") SELECT i, printf('%010d', i), 'Artículo ''' || i || ''' \\ x', i*1.25, '2024-01-15' FROM s");
  } else {
    db->Execute(std::string("CREATE TABLE ") + Table +
                " (ID INT, UUID VARCHAR(40) NOT NULL PRIMARY KEY, Name VARCHAR(60), Price DECIMAL(20,6), Day DATE)");
    db->Execute(std::string("INSERT INTO ") + Table + " SELECT seq, LPAD(seq, 10, '0'), CONCAT('Artículo ''', seq, "
                "''' \\\\ x'), seq*1.25, '2024-01-15' FROM seq_1_to_" + n);
  }
}

// The child side: one dump through CreateDumpFile, pages read by UUID.
int Dump(const std::string& engine, const fs::path& dir) {
  TConnection c;
  SetUp(c, engine, dir);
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

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--dump") return Dump(argv[2], argv[3]);
    const fs::path dir = argc > 1 ? argv[1] : "/tmp/qen-dump-bench";
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 3;
    fs::create_directories(dir);
    const std::string self = qen::bench::SelfPath();

    Fill("sqlite", dir, rows);
    qen::bench::CompareProcesses(
        "SQLite dump", {{self, "--dump", "sqlite", dir.string()}, "", {}, nullptr},
        {{"sqlite3", (dir / "dump.db").string(), ".dump " + std::string(Table)}, "", {}, nullptr}, pairs, 1.5);

    const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) {
      std::printf("MySQL half skipped: no QEN_MYSQL_HOST/QEN_MYSQL_PORT\n");
      return 0;
    }
    Fill("mysql", dir, rows);
    qen::bench::CompareProcesses(
        "MySQL dump", {{self, "--dump", "mysql", dir.string()}, "", {}, nullptr},
        {{"mysqldump", "-h", s.Server, "-P", std::to_string(s.Port), "-u", s.Username, "-p" + s.Password,
          "--single-transaction", s.Database, Table},
         "",
         {},
         nullptr},
        pairs, 1.5);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
