// The check a caller of GL_GetFileChunk makes on each piece it receives.
#pragma once

#include <cstdint>
#include <string>

#include "core/Variant.h"

namespace qen {

// The bytes of a piece of fileName asked for at start with at most asked
// bytes. A piece must hold at least one byte and no more than asked: an empty
// piece would make a caller that loops until it has the whole file loop
// forever, and a longer one would corrupt the copy. Raises Exception naming
// the file, the position and the sizes otherwise, or when the value is not a
// byte array. The bytes are moved out of the piece, not copied: pass the
// proxy's result straight in.
Bytes CheckedFileChunk(Variant chunk, const std::string& fileName, int64_t start, int64_t asked);

}  // namespace qen
