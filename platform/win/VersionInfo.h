// The file version of a Windows executable, read from its version resource
// ("major.minor.release.build"), as the file-properties dialog shows it; for
// a Linux (ELF) executable, the version of its package-metadata note.
#pragma once

#include <cstdint>
#include <string>

namespace qen::win {

// The largest package-metadata note read for a version; a larger one is
// taken as no version (the note is a short JSON text).
inline constexpr uint32_t kMaxPackageNoteSize = 4096;

// Empty when the file is missing, is neither a PE nor an ELF executable, or
// carries no version; a damaged or hostile file never reads outside itself.
std::string FileVersionOf(const std::string& path);

}  // namespace qen::win
