/*
 * Asks statvfs about the folder's file system and multiplies the blocks free to unprivileged
 * writers by the fragment size.
 */
#include "core/DiskSpace.h"

#include <sys/statvfs.h>

namespace qen {

std::optional<uint64_t> FreeSpace(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace qen
