#include "proxies/FileChunk.h"

#include "core/Exception.h"

namespace qen {

Bytes CheckedFileChunk(Variant chunk, const std::string& fileName, int64_t start, int64_t asked) {
  const std::string where = "the piece of " + fileName + " at position " + std::to_string(start);
  if (!chunk.IsBytes())
    throw Exception("The server sent " + where + " as " + Variant::TypeName(chunk.Type()) + ", not as a byte array");
  Bytes& bytes = chunk.AsBytes();
  if (bytes.empty()) throw Exception("The server sent " + where + " empty, although bytes remain");
  if (static_cast<int64_t>(bytes.size()) > asked)
    throw Exception("The server sent " + where + " with " + std::to_string(bytes.size()) + " bytes, more than the " +
                    std::to_string(asked) + " asked for");
  return std::move(bytes);
}

}  // namespace qen
