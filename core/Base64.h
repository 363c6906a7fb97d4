// Base64 with the standard alphabet and "=" padding: the one codec of the
// program (cipher texts, data packets, the remote-method wire).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

// With lineBreaks, a CR LF follows every 76 characters (but the last line),
// as the cipher text operations write it.
std::string Base64Encode(const uint8_t* data, size_t size, bool lineBreaks = false);
inline std::string Base64Encode(const std::vector<uint8_t>& data, bool lineBreaks = false) {
  return Base64Encode(data.data(), data.size(), lineBreaks);
}

// Decodes text that may be wrapped: line breaks, blanks and tabs are
// skipped and missing padding is accepted. Raises EConvertError on a
// character outside the alphabet, on text after the padding, or on a
// dangling single character.
std::vector<uint8_t> Base64Decode(std::string_view text);

// Decodes exactly formed text only: no white space, a length that is a
// multiple of four, padding only at the end. False on anything else.
bool TryBase64DecodeStrict(std::string_view text, std::vector<uint8_t>& out);

}  // namespace qen
