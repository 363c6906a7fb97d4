#include "wizard/installation/AccessToken.h"

#include "common/Settings.h"
#include "core/Exception.h"

namespace qen {

bool IsAccessToken(const std::string& AText) {
  if (AText.size() != 16) return false;
  for (char c : AText)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

TCheckResult CheckAccessToken(const std::optional<std::string>& AToken) {
  if (AToken && IsAccessToken(*AToken)) return std::nullopt;
  return CheckWarning(
      "El ajuste AccessToken del instalador falta o no es válido: debe tener 16 dígitos hexadecimales en "
      "mayúsculas (0-9, A-F). Sin él los servicios del Motor de Sincronización, del Servidor Tienda y del "
      "Enlace ERP no pueden comunicarse. Revise el archivo de configuración del instalador (" +
      TSettings::FilePath() + ") o la variable de entorno " + TSettings::EnvironmentName(SettingKeys::AccessToken) +
      ".");
}

void RequireAccessToken(const std::string& AToken) {
  RequireCheck(CheckAccessToken(AToken));
}

std::optional<std::string> SettingsAccessToken() { return TSettings::Find(SettingKeys::AccessToken); }

}  // namespace qen
