// Settings overrides for one test: set through the object, all gone when it
// goes, so one test never leaks a setting into the next.
#pragma once

#include <string>
#include <string_view>

#include "common/Settings.h"

namespace qen::test {

// Settings overrides and the settings file. Tests are the only users of
// these hooks, so a scope starts from none and leaves none behind.
class ScopedSettings {
public:
  ScopedSettings() { Reset(); }
  ~ScopedSettings() { Reset(); }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

  void Set(std::string_view key, std::string value) { TSettings::SetOverride(key, std::move(value)); }
  void SetFile(std::string path) { TSettings::SetFilePath(std::move(path)); }
  // Drops the overrides set so far (the file stays).
  void ClearOverrides() { TSettings::ClearOverrides(); }

private:
  static void Reset() {
    TSettings::ClearOverrides();
    TSettings::SetFilePath({});
  }
};

}  // namespace qen::test
