// INI files as found beside the programs and as the settings file: read
// through both readers; a value written reads back as written, and the
// file's other values stay.
#include "common/Settings.h"
#include "core/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "wizard/installation/IniFile.h"

using namespace qen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = fuzz::Scratch() / "Service.ini";
  fuzz::WriteWhole(file, fuzz::AsText(data, size));
  std::filesystem::permissions(file, std::filesystem::perms(0644));

  TSettings::SetFilePath(file.string());
  for (const char* key : {SettingKeys::CipherKey, SettingKeys::DistServerURL, SettingKeys::AccessToken})
    (void)TSettings::Find(key);
  (void)TSettings::FileProblem();

  TIniFile ini(file.string());
  try {
    const std::string port = ini.ReadString("Config Service", "Port", "");
    ini.WriteString("Config Service", "Nombre", "Sucursal Ñuñoa");
    fuzz::Require(ini.ReadString("Config Service", "Nombre", "") == "Sucursal Ñuñoa",
                  "a value written to the INI file does not read back");
    fuzz::Require(ini.ReadString("Config Service", "Port", "") == port,
                  "writing one value changed another");
  } catch (const EInOutError&) {
  }
  return 0;
}
