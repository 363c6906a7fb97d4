#include "common/Settings.h"

// Values are UTF-8 and kept as they are; no wide-character conversion.
#define SI_NO_CONVERSION
// The Debian header keeps the template bodies behind this switch.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "core/Codec.h"
#include "core/Exception.h"

namespace qen {

namespace {

constexpr const char* kFileName = "qen-installer.ini";
constexpr const char* kSection = "Settings";

struct SettingsState {
  std::mutex lock;
  std::map<std::string, std::string> overrides;  // keys in upper case
  std::string explicitPath;
  bool loaded = false;
  std::string loadedPath;
  std::string loadError;  // why the file could not be read, empty when it was
  std::map<std::string, std::string> fileValues;  // keys in upper case
};

SettingsState& State() {
  static SettingsState state;
  return state;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec).string();
  return exe.parent_path().string();
}

std::string DefaultFilePath() {
  if (const char* env = std::getenv("QEN_SETTINGS_FILE"); env != nullptr && *env != '\0') return env;
  return (std::filesystem::path(ExecutableFolder()) / kFileName).string();
}

// Loads the file on first use (or after the path changed); caller holds the lock.
void EnsureLoaded(SettingsState& s) {
  const std::string path = s.explicitPath.empty() ? DefaultFilePath() : s.explicitPath;
  if (s.loaded && path == s.loadedPath) return;
  s.loaded = true;
  s.loadedPath = path;
  s.loadError.clear();
  s.fileValues.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    s.loadError = "file not found";
    return;
  }
  CSimpleIniA ini;
  ini.SetUnicode(true);
  const SI_Error rc = ini.LoadFile(path.c_str());
  if (rc < 0) {
    s.loadError = rc == SI_FILE ? "cannot read the file" : "the file is not a valid INI file";
    return;
  }
  CSimpleIniA::TNamesDepend keys;
  ini.GetAllKeys(kSection, keys);
  for (const auto& key : keys) {
    const char* value = ini.GetValue(kSection, key.pItem, nullptr);
    if (value != nullptr) s.fileValues[AsciiUpperCase(key.pItem)] = value;
  }
}

}  // namespace

std::string TSettings::EnvironmentName(std::string_view Key) {
  std::string name = "QEN_";
  for (size_t i = 0; i < Key.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Key[i]);
    const bool startsWord = i > 0 && std::isupper(c) &&
                            (std::islower(static_cast<unsigned char>(Key[i - 1])) ||
                             std::isdigit(static_cast<unsigned char>(Key[i - 1])) ||
                             (i + 1 < Key.size() && std::islower(static_cast<unsigned char>(Key[i + 1])) &&
                              std::isupper(static_cast<unsigned char>(Key[i - 1]))));
    if (startsWord) name += '_';
    name += static_cast<char>(std::toupper(c));
  }
  return name;
}

std::string TSettings::FilePath() {
  SettingsState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.explicitPath.empty() ? DefaultFilePath() : s.explicitPath;
}

std::optional<std::string> TSettings::Find(std::string_view Key) {
  const std::string upper = AsciiUpperCase(Key);
  SettingsState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (auto it = s.overrides.find(upper); it != s.overrides.end()) return it->second;
  if (const char* env = std::getenv(EnvironmentName(Key).c_str()); env != nullptr) return std::string(env);
  EnsureLoaded(s);
  if (auto it = s.fileValues.find(upper); it != s.fileValues.end()) return it->second;
  return std::nullopt;
}

std::string TSettings::Get(std::string_view Key) {
  if (auto value = Find(Key)) return *value;
  SettingsState& s = State();
  std::string where;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    where = s.loadedPath + (s.loadError.empty() ? "" : " (" + s.loadError + ")");
  }
  throw Exception("Reading the setting " + std::string(Key) + ": it is not set in the environment variable " +
                  EnvironmentName(Key) + " nor in [" + kSection + "] of " + where);
}

void TSettings::SetOverride(std::string_view Key, std::string Value) {
  SettingsState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.overrides[AsciiUpperCase(Key)] = std::move(Value);
}

void TSettings::ClearOverrides() {
  SettingsState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.overrides.clear();
}

void TSettings::SetFilePath(std::string Path) {
  SettingsState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.explicitPath = std::move(Path);
  s.loaded = false;
}

}  // namespace qen
