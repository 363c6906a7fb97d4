#include "wizard/IniFile.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/SecretNames.h"
#include "core/Codec.h"
#include "core/Exception.h"

namespace qen {

namespace {

void Load(CSimpleIniA& ini, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  if (ini.LoadFile(path.c_str()) < 0)
    throw EInOutError("No se pudo leer el archivo \"" + path + "\": " + std::strerror(errno));
}

}  // namespace

TIniFile::TIniFile(std::string path) : FPath(std::move(path)) {}

bool IsPasswordKey(const std::string& key) { return IsSecretKeyName(key); }

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  CSimpleIniA ini(false, false, false);
  Load(ini, FPath);
  const char* value = ini.GetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), nullptr);
  return value ? AnsiToUtf8(value) : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos || key.find_first_of("\r\n=") != std::string::npos ||
      section.find_first_of("\r\n]") != std::string::npos)
    throw EWarningException("El valor de \"" + key + "\" no puede contener saltos de línea");

  CSimpleIniA ini(false, false, false);
  Load(ini, FPath);
  ini.SetSpaces(false);
  ini.SetValue(Utf8ToAnsi(section).c_str(), Utf8ToAnsi(key).c_str(), Utf8ToAnsi(value).c_str());

  struct stat st {};
  const bool existed = ::stat(FPath.c_str(), &st) == 0;
  bool secret = IsPasswordKey(key);
  mode_t mode = existed ? (st.st_mode & 07777) : 0644;
  if (secret) mode &= 0600;

  const std::string temp = FPath + ".tmp" + std::to_string(::getpid());
  std::string text;
  if (ini.Save(text) < 0) throw EInOutError("No se pudo escribir el archivo \"" + FPath + "\"");
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) throw EInOutError("No se pudo escribir el archivo \"" + FPath + "\": " + std::strerror(errno));
  ::fchmod(::fileno(f), mode);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
                  ::fsync(::fileno(f)) == 0;
  const int err = errno;
  std::fclose(f);
  if (!ok || std::rename(temp.c_str(), FPath.c_str()) != 0) {
    const int e = ok ? errno : err;
    std::remove(temp.c_str());
    throw EInOutError("No se pudo escribir el archivo \"" + FPath + "\": " + std::strerror(e));
  }
}

}  // namespace qen
