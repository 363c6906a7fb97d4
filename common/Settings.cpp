#include "common/Settings.h"

// Values are UTF-8 and kept as they are; no wide-character conversion.
#define SI_NO_CONVERSION
// The Debian header keeps the template bodies behind this switch.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>

#include "common/SecretNames.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/TempFile.h"

namespace qen {

namespace {

constexpr const char* kFileName = "qen-installer.ini";
constexpr const char* kSection = "Settings";

// Refuses a settings file that someone other than its reader (or root) could
// have written: it names the server that receives the credentials. Answers
// why, or nothing when the file may be trusted.
std::string UntrustedReason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string("cannot read it: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("others can write it (mode ") + mode + "); make it writable by its owner only";
  }
  return {};
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Why a settings file holding a NUL byte is refused, naming the setting
// whose line holds it; empty when the text has none.
std::string NulReason(const std::string& text) {
  const size_t nul = text.find('\0');
  if (nul == std::string::npos) return {};
  const size_t lineStart = text.find_last_of('\n', nul) + 1;  // npos + 1 is 0: the first line
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n') + 1;
  const std::string where = "line " + std::to_string(line);
  const size_t equals = text.find('=', lineStart);
  if (equals > nul) return where + " holds a NUL character";
  const std::string_view key = Trimmed(std::string_view(text).substr(lineStart, equals - lineStart));
  return "the value of the setting " + std::string(key) + " (" + where +
         ") holds a NUL character, which would cut it short";
}

struct SettingsState {
  std::mutex lock;
  std::map<std::string, std::string> overrides;  // keys in upper case
  std::string explicitPath;
  bool loaded = false;
  std::string loadedPath;
  std::string loadError;  // why the file could not be read, empty when it was
  bool refused = false;   // the file exists but is not used (loadError says why)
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
  s.refused = false;
  s.fileValues.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    s.loadError = "file not found";
    return;
  }
  if (std::string why = UntrustedReason(path); !why.empty()) {
    s.loadError = why;
    s.refused = true;
    return;
  }
  std::string text;
  if (!ReadWholeFile(path, text)) {
    s.loadError = "cannot read the file";
    return;
  }
  // The INI reader stops at a NUL byte: the value holding it would be cut
  // short and every later line lost, without a word.
  if (std::string why = NulReason(text); !why.empty()) {
    s.loadError = why;
    s.refused = true;
    return;
  }
  CSimpleIniA ini;
  ini.SetUnicode(true);
  if (ini.LoadData(text.data(), text.size()) < 0) {
    s.loadError = "the file is not a valid INI file";
    return;
  }
  CSimpleIniA::TNamesDepend keys;
  ini.GetAllKeys(kSection, keys);
  for (const auto& key : keys) {
    const char* value = ini.GetValue(kSection, key.pItem, nullptr);
    // An empty value is a value the file leaves to another source.
    if (value != nullptr && *value != '\0') s.fileValues[AsciiUpperCase(key.pItem)] = value;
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
  if (const char* env = std::getenv(EnvironmentName(Key).c_str()); env != nullptr && *env != '\0')
    return std::string(env);
  EnsureLoaded(s);
  if (auto it = s.fileValues.find(upper); it != s.fileValues.end()) return it->second;
  return std::nullopt;
}

std::string TSettings::FileProblem() {
  SettingsState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  EnsureLoaded(s);
  if (!s.refused) return {};
  return "the settings file " + s.loadedPath + " is refused because " + s.loadError;
}

std::string TSettings::Get(std::string_view Key) {
  if (auto value = Find(Key)) return *value;
  SettingsState& s = State();
  std::string where;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    where = s.loadedPath + (s.loadError.empty() ? "" : s.refused ? " (refused: " + s.loadError + ")"
                                                                   : " (" + s.loadError + ")");
  }
  throw Exception("Reading the setting " + std::string(Key) + ": it is not set in the environment variable " +
                  EnvironmentName(Key) + " nor in [" + kSection + "] of " + where);
}

void TSettings::WriteFile(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Values) {
  std::string text = std::string("[") + kSection + "]\n";
  bool secret = false;
  for (const auto& [key, value] : Values) {
    if (key.empty() || key.find_first_of(std::string_view("=\r\n[]\0", 6)) != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
      throw Exception("Writing the settings file " + Path + ": the setting \"" + key.substr(0, key.find('\0')) +
                      "\" cannot be written as one INI line");
    // A NUL would end the value there when the file is read back.
    if (value.find('\0') != std::string::npos)
      throw Exception("Writing the settings file " + Path + ": the value of the setting " + key +
                      " holds a NUL character");
    text += key + "=" + value + "\n";
    secret = secret || (!value.empty() && IsSecretKeyName(key));
  }
  // A file that is replaced keeps its mode: one about to hold a secret is
  // closed to others before the new content arrives.
  std::error_code ec;
  if (secret && std::filesystem::exists(Path, ec) && ::chmod(Path.c_str(), 0600) != 0)
    throw EInOutError("Writing the settings file " + Path + ": cannot make it private: " + std::strerror(errno));
  WriteFileAtomically(Path, text, secret ? 0600 : 0644);
  SettingsState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.loaded = false;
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
