// What an installation leaves on the machine, as one text to compare: every
// folder and file under the system root (mode and content) apart from the
// download cache and the stand-ins' own state files, every registry key and
// value below SOFTWARE, and every service with its command and whether it
// runs. Two states that compare equal leave the machine as it was.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/SystemFolders.h"
#include "support/TestFiles.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/InstallJournal.h"

namespace qen::test {

inline void DumpKey(const win::RegistryHive& hive, const std::string& key, std::string& out) {
  out += "key " + key + "\n";
  for (const std::string& name : hive.ValueNames(key)) {
    const auto value = hive.ReadValue(key, name);
    out += "  " + name + "=" + (value ? value->text + "/" + std::to_string(value->number) : "?") + "\n";
  }
  for (const std::string& sub : hive.SubKeyNames(key)) DumpKey(hive, key + "\\" + sub, out);
}

inline std::string MachineState(const std::string& ARoot) {
  namespace fs = std::filesystem;
  const auto normal = [](const fs::path& p) {
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  // The wizard's journals are checked apart: a run that ended leaves none.
  const std::set<std::string> skipped = {normal(DistCacheFolder()), normal(fs::path(win::StateFolder()) / "registry"),
                                         normal(fs::path(win::StateFolder()) / "services"),
                                         normal(InstallJournalFolder())};
  std::string out;
  for (auto it = fs::recursive_directory_iterator(ARoot); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = normal(it->path());
    if (skipped.count(path)) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(path.c_str(), &st);
    out += path + " " + std::to_string(st.st_mode & 07777);
    if (it->is_regular_file()) out += " " + std::to_string(std::hash<std::string>{}(ReadFile(path)));
    out += "\n";
  }
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  if (hive.KeyExists("\\SOFTWARE")) DumpKey(hive, "\\SOFTWARE", out);
  for (const win::ServiceRecord& r : win::ServiceTable::System().List()) {
    const auto effective = win::ServiceTable::System().Find(r.name);
    out += "service " + r.name + " " + r.binaryPathName + " " +
           (effective && effective->state == win::ServiceState::Running ? "running" : "not running") + "\n";
  }
  return out;
}

}  // namespace qen::test
