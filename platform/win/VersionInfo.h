// The file version of a Windows executable, read from its version resource
// ("major.minor.release.build"), as the file-properties dialog shows it.
#pragma once

#include <string>

namespace qen::win {

// Empty when the file is missing, is not a PE executable, or carries no
// version resource; a damaged or hostile file never reads outside itself.
std::string FileVersionOf(const std::string& path);

}  // namespace qen::win
