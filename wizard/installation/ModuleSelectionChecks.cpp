#include "wizard/installation/ModuleSelectionChecks.h"

namespace qen {

TCheckResult CheckModuleSelection(const std::vector<TModuleBoxState>& boxes) {
  for (const TModuleBoxState& box : boxes)
    if (box.Checked && box.Enabled) return std::nullopt;
  return CheckWarning("Favor de seleccionar por lo menos un módulo");
}

}  // namespace qen
