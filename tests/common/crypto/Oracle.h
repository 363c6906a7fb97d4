// Reference digests and ciphers from OpenSSL, for comparison only.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qen::test {

using Bytes = std::vector<uint8_t>;

// EVP_Digest writes into a buffer of the largest digest size and reports the real length (20 bytes
// for SHA1), and the buffer is cut to that length. An unknown name gives a null digest, so the
// call fails and throws.
inline Bytes OracleDigest(const char* name, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_get_digestbyname(name), nullptr) != 1) {
    throw std::runtime_error(std::string("oracle digest failed: ") + name);
  }
  out.resize(size);
  return out;
}

// One call of an OpenSSL cipher without padding; iv may be empty for ECB.
inline Bytes OracleCipher(const char* name, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
  const EVP_CIPHER* cipher = EVP_get_cipherbyname(name);
  if (cipher == nullptr) throw std::runtime_error(std::string("oracle lacks cipher ") + name);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // 16 spare bytes leave room for whatever EVP_CipherFinal_ex writes. With padding off, a block
  // mode such as ECB or CBC fails unless data is a whole number of blocks.
  Bytes out(data.size() + 16);
  int n1 = 0, n2 = 0;
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), int(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  // The context is freed before the failure check, so a throw does not leak it.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error(std::string("oracle cipher failed: ") + name);
  out.resize(size_t(n1 + n2));
  return out;
}

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  // The hex is read two digits at a time, and a trailing odd digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A reproducible byte pattern of the given length.
inline Bytes Pattern(size_t size, uint32_t seed = 1) {
  Bytes out(size);
  // The seed is multiplied first so that nearby seeds start from distant states; each byte is the
  // top 8 bits of a linear congruential state, because the low bits of such a generator repeat
  // with short periods.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return out;
}

}  // namespace qen::test
