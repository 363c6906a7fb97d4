// The module page's rule, apart from its widgets: at least one module is
// to be installed (its box checked and enabled; a disabled box means the
// module is installed).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wizard/installation/PageCheck.h"

namespace qen {

struct TModuleBoxState {
  bool Checked = false;
  bool Enabled = true;
};

TCheckResult CheckModuleSelection(const std::vector<TModuleBoxState>& boxes);

// The services of the central engine, the store server and the ERP link
// carry the access token: when any of them is to be installed, the token of
// the installer's settings (SettingsAccessToken, AToken) is checked here,
// before any module installs.
TCheckResult CheckModulesAccessToken(bool AServiceModuleToInstall, const std::optional<std::string>& AToken);

// Whether a module's installation ended: every uninstall entry it writes,
// the last thing it does, is there. A module whose files or services exist
// without them was left half done, and does not count as installed.
bool InstallationEnded(const std::vector<std::string>& AUninstallNames);

}  // namespace qen
