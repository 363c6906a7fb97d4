#include "wizard/installation/IniFile.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/SecretNames.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/TempFile.h"
#include "platform/win/LockedFile.h"

namespace qen {

namespace {

void Load(CSimpleIniA& ini, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  if (ini.LoadFile(path.c_str()) < 0)
    throw EInOutError("No se pudo leer el archivo \"" + path + "\": " + std::strerror(errno));
}

void LoadText(CSimpleIniA& ini, const std::string& path, const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  if (ini.LoadData(text->data(), text->size()) < 0) throw EInOutError("No se pudo leer el archivo \"" + path + "\"");
}

// Replaces path with text through a unique temporary file. A file that will
// hold a password is closed to others first, so it never is readable by
// them, not even for the instant of the rename.
void Save(const std::string& path, const std::string& text, bool secret) {
  try {
    struct stat st {};
    if (secret && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0077) != 0 &&
        ::chmod(path.c_str(), st.st_mode & 0600) != 0)
      throw EInOutError(std::strerror(errno));
    // A write that was interrupted left its temporary file beside the file.
    RemoveStaleTempFiles(path);
    TempFile temp(path, secret ? 0600 : 0644);
    temp.Write(text);
    temp.Keep();
  } catch (const EInOutError& e) {
    throw EInOutError("No se pudo escribir el archivo \"" + path + "\": " + e.Message());
  }
}

}  // namespace

TIniFile::TIniFile(std::string path) : FPath(std::move(path)) {}

bool IsPasswordKey(const std::string& key) { return IsSecretKeyName(key); }

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  // Writers replace the file in one rename: a reader needs no lock.
  CSimpleIniA ini(false, false, false);
  Load(ini, FPath);
  const char* value = ini.GetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), nullptr);
  return value ? AnsiToUtf8(value) : def;
}

void TIniFile::Create() {
  win::LockedFile(FPath).Update([&](const std::optional<std::string>& content) -> std::optional<std::string> {
    if (!content) Save(FPath, "", false);
    return std::nullopt;
  });
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos || key.find_first_of("\r\n=") != std::string::npos ||
      section.find_first_of("\r\n]") != std::string::npos)
    throw EWarningException("El valor de \"" + key + "\" no puede contener saltos de línea");

  // Read, change and write under the file's lock, so that writers of other
  // keys (threads or processes) never undo each other's change.
  win::LockedFile(FPath).Update([&](const std::optional<std::string>& content) -> std::optional<std::string> {
    CSimpleIniA ini(false, false, false);
    LoadText(ini, FPath, content);
    ini.SetSpaces(false);
    ini.SetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), Utf8ToAnsi(value).c_str());
    std::string text;
    if (ini.Save(text) < 0) throw EInOutError("No se pudo escribir el archivo \"" + FPath + "\"");
    Save(FPath, text, IsPasswordKey(key));
    return std::nullopt;
  });
}

}  // namespace qen
