// The pieces of the store database's initial load that read a load-script
// packet: the "name TAB size" pointer to a large script and the check of the
// file names that come with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qen {

// A large script that the central server wrote to a file: its name and its
// size in bytes.
struct TScriptPointer {
  std::string FileName;
  int64_t Size = 0;
};

// The pointer the first archive entry of a packet holds, or nothing when the
// entry is the script itself: an entry shorter than StoreLoadPointerMaxLength
// that splits at the tab into exactly two parts (each trimmed; a size that is
// not a number counts as 0).
std::optional<TScriptPointer> ParseScriptPointer(std::string_view AEntry);

// Whether a name that came from the network names a file and nothing else:
// not empty, not "." or "..", without folder separators or a drive, and
// without control characters (HasControlCharacter).
bool IsPlainFileName(std::string_view AName);

// The name with its extension (from the last dot on) replaced by AExtension.
std::string ChangeFileExtension(const std::string& AName, const std::string& AExtension);

}  // namespace qen
