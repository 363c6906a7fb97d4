// How much room a folder's file system has left, for the writers that
// refuse or explain a file before a full disk cuts it short (downloads,
// unpacking, copies).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qen {

// The bytes a writer without privileges may still put into folder's file
// system (root may use a reserve beyond it); nothing, with errno set, when
// the folder cannot be inspected.
std::optional<uint64_t> FreeSpace(const std::filesystem::path& folder);

}  // namespace qen
