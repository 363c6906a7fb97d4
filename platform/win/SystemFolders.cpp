#include "platform/win/SystemFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/Exception.h"

namespace qen::win {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Windows has its special folders from the first logon on (the local
// application data, the desktop, the program files), and programs take them
// for granted. A fresh Linux account lacks ~/.local/share and the others, so
// the folder a caller asks for is made when it is missing: the missing
// levels get mode 0700 in the user's own tree (as the XDG base directory
// rules ask) and the default mode under a system root. A folder that cannot
// be made is still answered; the caller's own check reports it.
void EnsureFolder(const std::string& path, mode_t mode) {
  if (path.empty()) return;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return;
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    const std::string level = pos == std::string::npos ? path : path.substr(0, pos);
    if (::mkdir(level.c_str(), mode) != 0 && errno != EEXIST) return;
    if (pos == std::string::npos) return;
  }
}

std::string Ensured(const std::string& path, mode_t mode) {
  EnsureFolder(path, mode);
  return path;
}

std::string RootFolder(int id, const std::string& root) {
  switch (id) {
    case csidl::Desktop:
    case csidl::DesktopDirectory: return root + "/Desktop";
    case csidl::Programs: return root + "/Start Menu/Programs";
    case csidl::Personal: return root + "/Documents";
    case csidl::CommonDesktopDirectory: return root + "/Public/Desktop";
    case csidl::AppData: return root + "/AppData/Roaming";
    case csidl::LocalAppData: return root + "/AppData/Local";
    case csidl::CommonAppData: return root + "/ProgramData";
    case csidl::Windows: return root + "/Windows";
    case csidl::System: return root + "/Windows/System32";
    case csidl::SystemX86: return root + "/Windows/SysWOW64";
    case csidl::ProgramFiles: return root + "/Program Files";
    case csidl::ProgramFilesX86: return root + "/Program Files (x86)";
    default: return {};
  }
}

std::string UserFolder(int id) {
  switch (id) {
    case csidl::Desktop:
    case csidl::DesktopDirectory:
    case csidl::CommonDesktopDirectory: return XdgUserDir("DESKTOP", "Desktop");
    case csidl::Programs: return XdgDataHome() + "/applications";
    case csidl::Personal: return XdgUserDir("DOCUMENTS", "Documents");
    case csidl::AppData: return XdgConfigHome();
    case csidl::LocalAppData:
    case csidl::CommonAppData:
    case csidl::ProgramFiles:
    case csidl::ProgramFilesX86: return XdgDataHome();
    default: return {};
  }
}

std::mutex FoldersLock;
std::shared_ptr<const SpecialFolders> Folders;

// -1: no override; 0 or 1: the answer.
std::atomic<int> Bits64Override{-1};

}  // namespace

std::optional<std::string> SystemRoot() {
  std::string root = Env("QEN_SYSTEM_ROOT");
  if (root.empty()) return std::nullopt;
  // A relative root would move every system location with the process's
  // current folder, and the services started later would look elsewhere.
  if (root.front() != '/')
    throw EInOutError("Reading the system root: QEN_SYSTEM_ROOT=\"" + root +
                      "\" is a relative path; it must name a folder from / on");
  return StripTrailingSlash(root);
}

std::string XdgDataHome() {
  const std::string v = Env("XDG_DATA_HOME");
  if (!v.empty() && v.front() == '/') return StripTrailingSlash(v);
  return HomeFolder() + "/.local/share";
}

std::string XdgConfigHome() {
  const std::string v = Env("XDG_CONFIG_HOME");
  if (!v.empty() && v.front() == '/') return StripTrailingSlash(v);
  return HomeFolder() + "/.config";
}

std::string XdgUserDir(const std::string& kind, const std::string& fallback) {
  // user-dirs.dirs holds lines like XDG_DESKTOP_DIR="$HOME/Escritorio".
  const std::string home = HomeFolder();
  std::ifstream in(XdgConfigHome() + "/user-dirs.dirs");
  const std::string key = "XDG_" + kind + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (value.empty() || value.front() != '/') break;
    return StripTrailingSlash(value);
  }
  return home + "/" + fallback;
}

std::string StateFolder() {
  if (auto root = SystemRoot()) return *root;
  return XdgDataHome() + "/qen";
}

std::string LinuxSpecialFolders::FolderPath(int id) const {
  if (auto root = SystemRoot()) return Ensured(RootFolder(id, *root), 0777);
  return Ensured(UserFolder(id), 0700);
}

std::string LinuxSpecialFolders::TempPath() const {
  const std::string tmp = TempPathToLookInto();
  // $TMPDIR is the user's own, used as it is.
  if (auto root = SystemRoot()) EnsureFolder(*root + "/Temp", 0777);
  return tmp;
}

std::string LinuxSpecialFolders::TempPathToLookInto() const {
  std::string tmp;
  if (auto root = SystemRoot()) {
    tmp = *root + "/Temp";
  } else {
    tmp = Env("TMPDIR");
    if (tmp.empty() || tmp.front() != '/') tmp = "/tmp";
    tmp = StripTrailingSlash(tmp);
  }
  if (tmp.back() != '/') tmp += '/';
  return tmp;
}

std::shared_ptr<const SpecialFolders> CurrentSpecialFolders() {
  std::lock_guard lock(FoldersLock);
  if (!Folders) Folders = std::make_shared<LinuxSpecialFolders>();
  return Folders;
}

void SetSpecialFolders(std::shared_ptr<const SpecialFolders> folders) {
  std::lock_guard lock(FoldersLock);
  Folders = std::move(folders);
}

bool IsMachine64Bit(const std::string& machine) {
  return machine.find("64") != std::string::npos || machine == "s390x" || machine == "alpha";
}

bool Is64BitOS() {
  const int forced = Bits64Override.load();
  if (forced >= 0) return forced == 1;
  const std::string bits = Env("QEN_OS_BITS");
  if (bits == "64") return true;
  if (bits == "32") return false;
  utsname u{};
  if (::uname(&u) != 0) throw EInOutError("Reading the machine architecture: uname failed");
  return IsMachine64Bit(u.machine);
}

void SetIs64BitOSOverride(std::optional<bool> value) {
  Bits64Override.store(value ? (*value ? 1 : 0) : -1);
}

}  // namespace qen::win
