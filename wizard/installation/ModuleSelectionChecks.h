// The module page's rule, apart from its widgets: at least one module is
// to be installed (its box checked and enabled; a disabled box means the
// module is installed).
#pragma once

#include <vector>

#include "wizard/installation/PageCheck.h"

namespace qen {

struct TModuleBoxState {
  bool Checked = false;
  bool Enabled = true;
};

TCheckResult CheckModuleSelection(const std::vector<TModuleBoxState>& boxes);

}  // namespace qen
