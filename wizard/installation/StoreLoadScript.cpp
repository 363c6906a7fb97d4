/*
 * Splits a load-script packet's "name TAB size" pointer entry into its parts, checks that a name
 * from the network is a bare file name, and swaps a name's extension.
 */
#include "wizard/installation/StoreLoadScript.h"

#include "common/ControlCharacters.h"
#include "core/SysUtils.h"
#include "wizard/installation/StoreDatabaseLoad.h"

namespace qen {

std::optional<TScriptPointer> ParseScriptPointer(std::string_view AEntry) {
  if (AEntry.size() >= StoreLoadPointerMaxLength) return std::nullopt;
  const size_t tab = AEntry.find('\t');
  // With no tab, or with a second tab, the entry counts as the script itself, so "a\tb\tc" gives
  // nothing.
  if (tab == std::string_view::npos || AEntry.find('\t', tab + 1) != std::string_view::npos) return std::nullopt;
  TScriptPointer pointer;
  pointer.FileName = Trim(AEntry.substr(0, tab));
  // A size that does not parse leaves 0, so "x.sql\t12kb" points to x.sql with size 0.
  if (!TryStrToInt64(Trim(AEntry.substr(tab + 1)), pointer.Size)) pointer.Size = 0;
  return pointer;
}

bool IsPlainFileName(std::string_view AName) {
  if (AName.empty() || AName == "." || AName == "..") return false;
  for (char c : AName)
    if (c == '/' || c == '\\' || c == ':') return false;
  return !HasControlCharacter(AName);
}

std::string ChangeFileExtension(const std::string& AName, const std::string& AExtension) {
  // Only the last dot counts: "a.b.sql" with ".zip" becomes "a.b.zip", and a name without a dot
  // gets AExtension appended.
  const size_t dot = AName.rfind('.');
  return (dot == std::string::npos ? AName : AName.substr(0, dot)) + AExtension;
}

}  // namespace qen
