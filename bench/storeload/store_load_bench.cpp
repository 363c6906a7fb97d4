// The store database's initial load of one large table, whose script the
// central test server hands out through a pointer, fetched in pieces,
// unpacked and run into a new SQLite file, against the sqlite3 shell running
// the same unpacked script. Both sides run as whole processes.
//
//   qen_store_load_bench [work-folder] [rows] [pairs]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Waits.h"
#include "support/ProcessBench.h"
#include "tests/fixtures/central_server/CentralTestServer.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "wizard/StoreDatabaseLoad.h"

namespace fs = std::filesystem;

namespace {

// The script as the dump writer makes it for SQLite: the table, its
// emptying, one INSERT a row inside one transaction.
void WriteScript(const fs::path& path, int rows) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "\xEF\xBB\xBF"
      << "CREATE TABLE [ZipCode] (\r\n[UUID] VARCHAR(38) NOT NULL,\r\n[ID] INTEGER NOT NULL,\r\n"
         "[Code] VARCHAR(5) NOT NULL,\r\n[Name] VARCHAR(60) NOT NULL,\r\n[Created] DATETIME\r\n"
         ", PRIMARY KEY (UUID)\r\n);\r\n\r\nDELETE FROM [ZipCode];\r\nBEGIN TRANSACTION;\r\n";
  char line[256];
  for (int i = 1; i <= rows; ++i) {
    std::snprintf(line, sizeof line,
                  "INSERT INTO [ZipCode] VALUES('{%08X-0000-4000-8000-%012d}',%d,'%05d','Colonia número %d de la "
                  "ciudad %d','2020-04-23 10:%02d:%02d');\r\n",
                  i * 2654435761u, i, i, i % 100000, i, i % 977, i % 60, (i * 7) % 60);
    out << line;
  }
  out << "COMMIT;\r\n";
}

class NoView : public qen::TStoreDatabaseLoadView {
public:
  void SetDetail(const std::string&) override {}
  void SetError(const std::string&) override {}
  void SetTableCount(int) override {}
  void SetTablePosition(int) override {}
};

// Our side, a child process: the central test server in this process, the
// load through it into a new file.
int RunOurs(const fs::path& work) {
  const fs::path root = work / "ours";
  fs::remove_all(root);
  qen::testing::CentralTestServer server(root / "central");
  const qen::Bytes archive = qen::testing::ReadBinaryFile(work / "zc.zip");
  server.AddPointerDump("SQLite", "ZipCode", "zc.zip\t" + std::to_string(archive.size()), "zc.zip", archive);
  server.Start();
  qen::TStoreDatabaseLoadParams p;
  p.Driver = "SQLite";
  p.DatabaseName = "store";
  p.StoreID = 2;
  p.CentralHost = "127.0.0.1";
  p.CentralPort = std::to_string(server.Port());
  p.ServiceFolder = (root / "service").string();
  p.ProgramFolder = (root / "program").string();
  p.Register = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
  fs::create_directories(p.ProgramFolder);
  NoView view;
  qen::TStoreDatabaseLoad(p, view).Run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--run") return RunOurs(argv[2]);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qen-store-load-bench";
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
    fs::create_directories(work);
    const fs::path script = work / "zc.sql";
    WriteScript(script, rows);
    qen::testing::WriteZip(work / "zc.zip", "zc.sql", qen::testing::ReadTextFile(script));
    std::printf("%d rows: script %.1f MB, archive %.1f MB, in %s; %d pairs\n", rows,
                static_cast<double>(fs::file_size(script)) / 1e6, static_cast<double>(fs::file_size(work / "zc.zip")) / 1e6,
                work.c_str(), pairs);
    const std::string toolDb = (work / "tool.db").string();
    qen::bench::ProcessRun ours{{qen::bench::SelfPath(), "--run", work.string()}, "", {}, {}};
    qen::bench::ProcessRun tool{{"sqlite3", toolDb}, script.string(), {}, [&] { fs::remove(toolDb); }};
    qen::bench::CompareProcesses("store load SQLite", ours, tool, pairs, 1.15);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
