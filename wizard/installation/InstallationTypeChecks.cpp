#include "wizard/installation/InstallationTypeChecks.h"

#include <filesystem>

#include "core/Exception.h"
#include "core/SysUtils.h"

namespace qen {

std::string FilterIdentifier(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
      out.push_back(static_cast<char>(c));
  return out;
}

std::string InstallationIdentifier(int itemIndex, const std::string& otherText) {
  switch (itemIndex) {
    case static_cast<int>(TInstallationType::Production):
      return "Produccion";
    case static_cast<int>(TInstallationType::Tests):
      return "Pruebas";
    case static_cast<int>(TInstallationType::Other):
      return FilterIdentifier(otherText);
    default:
      throw Exception("Identificador de la instalación invalido");
  }
}

TCheckResult CheckInstallationType(const TInstallationTypeValues& values) {
  // An identifier that reduces to nothing would put the installation in its
  // parent folder and name every service by its prefix alone, so it is
  // refused like a blank one.
  if (values.OtherShown && (Trim(values.OtherText).empty() || FilterIdentifier(values.OtherText).empty()))
    return CheckWarning("Es necesario especificar un identificador para la instalación", "EditOther");
  std::error_code ec;
  if (values.DefaultLocalPath.empty() || !std::filesystem::is_directory(values.DefaultLocalPath, ec))
    return CheckWarning("La ruta predeterminada no existe, favor de verificar", "EditDefaultLocalPath");
  if (Trim(values.Version).empty()) return CheckWarning("Seleccione una versión", "ComboBoxVersions");
  return std::nullopt;
}

TServicePortProposal ProposedServicePorts(int itemIndex) {
  switch (itemIndex) {
    case static_cast<int>(TInstallationType::Tests):
      return {"213", "217", false};
    case static_cast<int>(TInstallationType::Other):
      return {"", "", true};
    default:
      return {"212", "216", false};
  }
}

}  // namespace qen
