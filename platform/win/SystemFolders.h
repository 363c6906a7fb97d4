// Where the Windows system locations live on Linux. With QEN_SYSTEM_ROOT set,
// every location is a folder under that root (tests and demos); without it,
// the user's XDG folders and $TMPDIR stand in.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qen::win {

// Windows special-folder identifiers that have a stand-in here.
namespace csidl {
constexpr int Desktop = 0x0000;
constexpr int Programs = 0x0002;
constexpr int Personal = 0x0005;
constexpr int DesktopDirectory = 0x0010;
constexpr int CommonDesktopDirectory = 0x0019;
constexpr int AppData = 0x001A;
constexpr int LocalAppData = 0x001C;
constexpr int CommonAppData = 0x0023;
constexpr int Windows = 0x0024;
constexpr int System = 0x0025;
constexpr int ProgramFiles = 0x0026;
constexpr int SystemX86 = 0x0029;
constexpr int ProgramFilesX86 = 0x002A;
}  // namespace csidl

// The special folders and the temporary folder, behind an interface so that
// tests (or a Windows build) can put another source in place.
class SpecialFolders {
public:
  virtual ~SpecialFolders() = default;
  // The folder for a special-folder identifier, without trailing separator;
  // empty when the identifier has no stand-in. As on Windows, the folder
  // exists: the Linux stand-in makes it when it is missing.
  virtual std::string FolderPath(int csidl) const = 0;
  // The temporary folder, with its trailing separator (made under a system
  // root when missing; $TMPDIR is the user's own).
  virtual std::string TempPath() const = 0;
  // The same path, for a look at what the folder holds: nothing is made
  // (a look into a folder that is not there finds nothing).
  virtual std::string TempPathToLookInto() const { return TempPath(); }
};

// Reads QEN_SYSTEM_ROOT, the XDG variables and $TMPDIR on every call.
class LinuxSpecialFolders : public SpecialFolders {
public:
  std::string FolderPath(int csidl) const override;
  std::string TempPath() const override;
  std::string TempPathToLookInto() const override;
};

// The process's source of special folders (LinuxSpecialFolders unless
// replaced); passing null restores the default.
std::shared_ptr<const SpecialFolders> CurrentSpecialFolders();
void SetSpecialFolders(std::shared_ptr<const SpecialFolders> folders);

// QEN_SYSTEM_ROOT when it is set and not empty; a relative path raises
// EInOutError.
std::optional<std::string> SystemRoot();

// The folder of the stand-in state files (registry hive, service table):
// the system root, else $XDG_DATA_HOME/qen.
std::string StateFolder();

// XDG base folders with their documented fallbacks.
std::string XdgDataHome();
std::string XdgConfigHome();
// A user directory from user-dirs.dirs ("DESKTOP", "DOCUMENTS"), else
// $HOME/fallback.
std::string XdgUserDir(const std::string& kind, const std::string& fallback);

// Whether the operating system is 64-bit: the machine's architecture, as
// uname reports it. QEN_OS_BITS=32 or 64 overrides it for demos, and
// SetIs64BitOSOverride for tests (nullopt removes the override).
bool Is64BitOS();
bool IsMachine64Bit(const std::string& machine);
void SetIs64BitOSOverride(std::optional<bool> value);

}  // namespace qen::win
