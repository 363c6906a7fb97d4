// The access token that the central engine's, the store server's and the
// ERP link's services carry in their INI files (key AccessToken): one rule
// for every module. The token comes from the installer's settings (setting
// AccessToken or its environment variable), read once, by the module page,
// which checks it before any module installs; the parameters pages hand it
// on with their values, and each installer takes it as a value and checks
// it again before it fetches or writes anything. It is a secret and is
// never shown.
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

// The token of the installer's settings, as it is there (nothing when the
// setting is missing).
std::optional<std::string> SettingsAccessToken();

// Raises EWarningException with CheckAccessToken's message when AToken is
// not valid.
void RequireAccessToken(const std::string& AToken);

}  // namespace qen
