// The access token that the central engine's, the store server's and the
// ERP link's services carry in their INI files (key AccessToken): one rule
// for every module, checked once on the module page before any module
// installs, and again by each installer before it fetches or writes
// anything. The token comes from the installer's settings (setting
// AccessToken or its environment variable); it is a secret and is never
// shown.
#pragma once

#include <optional>
#include <string>

#include "wizard/installation/PageCheck.h"

namespace qen {

// 16 upper-case hexadecimal digits.
bool IsAccessToken(const std::string& AText);

// Nothing when the token is valid, else the one Spanish message that names
// the setting, the settings file and the environment variable. A missing
// token is checked like an empty one.
TCheckResult CheckAccessToken(const std::optional<std::string>& AToken);

// The token of the installer's settings; raises EWarningException with
// CheckAccessToken's message when it is missing or not valid.
std::string RequireAccessToken();
// The same for a token handed in by the page.
void RequireAccessToken(const std::string& AToken);

}  // namespace qen
