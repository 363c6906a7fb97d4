// Base64 as the cipher text operations write it: the standard alphabet with
// "=" padding and a CR LF after every 76 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

std::string Base64Encode(const uint8_t* data, size_t size);
inline std::string Base64Encode(const std::vector<uint8_t>& data) {
  return Base64Encode(data.data(), data.size());
}

// Decodes Base64, skipping line breaks, blanks and tabs; missing padding is
// accepted. Raises EConvertError on a character outside the alphabet, on
// text after the padding, or on a dangling single character.
std::vector<uint8_t> Base64Decode(std::string_view text);

}  // namespace qen
