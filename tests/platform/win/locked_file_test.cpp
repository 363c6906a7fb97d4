// The lock every shared data file is written under (the registry hive, the
// service table, the INI files): it leaves nothing beside the file in the
// user's folders, and writers in several processes, of one file or of
// several files in one folder, still lose no update.
#include "platform/win/LockedFile.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "TempRoot.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "support/Children.h"

using namespace qen::win;
namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Adds one to the number the file holds (none: 0).
void Increment(const std::string& path) {
  LockedFile(path).Update([](const std::optional<std::string>& text) -> std::optional<std::string> {
    return std::to_string((text ? std::stoi(*text) : 0) + 1);
  });
}

int Number(const std::string& path) {
  int n = -1;
  LockedFile(path).Read([&](const std::optional<std::string>& text) { n = text ? std::stoi(*text) : 0; });
  return n;
}

class LockedFileTest : public TempRootTest {};

TEST_F(LockedFileTest, WritingLeavesNothingBesideTheFile) {
  const struct {
    const char* what;
    std::function<std::string()> write;  // the file written
  } cases[] = {
      {"a file of its own",
       [&] {
         const std::string path = Root + "/Program Files/QEN/Datos.json";
         Increment(path);
         return path;
       }},
      {"a registry key",
       [] {
         const auto hive = RegistryHive::LocalMachine();
         hive.OpenKey("SOFTWARE\\QEN", true)->WriteString("Version", "1.0");
         return hive.File();
       }},
      {"a service-table entry",
       [] {
         ServiceTable table = ServiceTable::System();
         ServiceRecord record;
         record.name = "QEN_Prueba";
         record.binaryPathName = "\"/opt/qen/servicio\" run";
         table.Create(record);
         EXPECT_TRUE(table.Find("QEN_Prueba"));
         return table.File();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = c.write();
    EXPECT_EQ(Names(file.parent_path()), std::set<std::string>{file.filename().string()});
  }
}

// Several processes each add to two files of one folder, taking turns: the
// lock serialises every update, and waiting on the folder's lock for one
// file while another process changes the other file ends.
TEST_F(LockedFileTest, UpdatesFromSeveralProcessesLoseNone) {
  constexpr int kProcesses = 6, kUpdates = 40;
  const std::string first = Root + "/datos/uno", second = Root + "/datos/dos";
  EXPECT_TRUE(qen::test::RunInChildren(kProcesses, [&](int p) {
    for (int i = 0; i < kUpdates; ++i) Increment((i + p) % 2 ? first : second);
  }));
  EXPECT_EQ(Number(first) + Number(second), kProcesses * kUpdates);
  EXPECT_EQ(Number(first), kProcesses * kUpdates / 2);
  EXPECT_EQ(Names(Root + "/datos"), (std::set<std::string>{"dos", "uno"}));
}

}  // namespace
