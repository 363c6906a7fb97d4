#include "wizard/installation/ModuleSelectionChecks.h"

#include "common/Settings.h"
#include "wizard/installation/AccessToken.h"

namespace qen {

TCheckResult CheckModuleSelection(const std::vector<TModuleBoxState>& boxes) {
  for (const TModuleBoxState& box : boxes)
    if (box.Checked && box.Enabled) return std::nullopt;
  return CheckWarning("Favor de seleccionar por lo menos un módulo");
}

TCheckResult CheckModulesAccessToken(bool AServiceModuleToInstall) {
  if (!AServiceModuleToInstall) return std::nullopt;
  return CheckAccessToken(TSettings::Find(SettingKeys::AccessToken));
}

}  // namespace qen
