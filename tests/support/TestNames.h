// A case's description as a name GoogleTest takes for a parameterised
// test ("a folder where an INI file goes" -> "AFolderWhereAnINIFileGoes").
#pragma once

#include <cctype>
#include <string>

namespace qen::test {

inline std::string TestNameOf(const std::string& ADescription) {
  std::string name;
  bool upper = true;
  for (const char c : ADescription) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

}  // namespace qen::test
