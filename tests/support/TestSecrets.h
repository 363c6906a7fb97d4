// Keys and credentials the tests make for themselves at run time: no test
// relies on a secret kept in the repository.
#pragma once

#include <random>
#include <string>

namespace qen::test {

// `bytes` random bytes as upper-case hexadecimal digits (a cipher key of 16
// bytes is RandomHex(16)).
inline std::string RandomHex(size_t bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::random_device random;
  std::string text;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned b = random() & 0xFF;
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

}  // namespace qen::test
