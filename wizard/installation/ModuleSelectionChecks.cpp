#include "wizard/installation/ModuleSelectionChecks.h"

#include "platform/win/Registry.h"
#include "wizard/installation/AccessToken.h"
#include "wizard/installation/InstallSteps.h"

namespace qen {

TCheckResult CheckModuleSelection(const std::vector<TModuleBoxState>& boxes) {
  for (const TModuleBoxState& box : boxes)
    if (box.Checked && box.Enabled) return std::nullopt;
  return CheckWarning("Favor de seleccionar por lo menos un módulo");
}

TCheckResult CheckModulesAccessToken(bool AServiceModuleToInstall, const std::optional<std::string>& AToken) {
  if (!AServiceModuleToInstall) return std::nullopt;
  return CheckAccessToken(AToken);
}

bool InstallationEnded(const std::vector<std::string>& AUninstallNames) {
  try {
    const win::RegistryHive hive = win::RegistryHive::LocalMachine();
    for (const std::string& name : AUninstallNames)
      if (!hive.KeyExists(UninstallKeyOf(name))) return false;
    return true;
  } catch (const std::exception&) {
    return false;  // a registry that cannot be read counts as "not installed"
  }
}

}  // namespace qen
