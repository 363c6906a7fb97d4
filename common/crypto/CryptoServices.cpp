/*
 * Enciphers short values with Triple DES in 8-bit cipher feedback, and hashes texts, through
 * static methods only. Every cipher call builds its own T3DES, keys it through KeyCipher from the
 * CipherKey setting, runs one pass and burns it, so calls share no cipher state. Encryption puts
 * four random salt bytes before the value and decryption drops them. Secret bytes in temporary
 * buffers are wiped with SecureFill before the buffers go.
 */
#include "common/crypto/CryptoServices.h"

#include <algorithm>
#include <random>

#include "common/Settings.h"
#include "common/Util.h"
#include "core/Codec.h"
#include "common/crypto/DES.h"

namespace qen {

namespace {

constexpr size_t kSaltLength = 4;
constexpr size_t kKeyLength = 16;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A Triple-DES cipher keyed with the SHA-1 digest of the key material.
void KeyCipher(T3DES& cipher) {
  // GetKey throws when the setting is not 32 hexadecimal digits, so no cipher is ever keyed from a
  // malformed value. The raw key is wiped once InitStr has hashed it.
  TBytes key = TCryptoServices::GetKey();
  cipher.InitStr(key, HashClassOf<TSHA1>());
  SecureFill(key.data(), key.size(), 0);
}

TBytes DecipherWithoutSalt(const uint8_t* data, size_t size) {
  TBytes plain(size);
  {
    T3DES cipher;
    KeyCipher(cipher);
    cipher.DecryptCFB8bit(data, plain.data(), uint32_t(size));
    cipher.Burn();
  }
  TBytes result;
  // N bytes of ciphertext give N bytes of plaintext, of which the first four are salt. Input of 6
  // bytes leaves its last 2; input of 4 bytes or fewer leaves an empty result.
  if (plain.size() > kSaltLength) result.assign(plain.begin() + kSaltLength, plain.end());
  SecureFill(plain.data(), plain.size(), 0);
  return result;
}

template <class H>
std::string HexDigest(const std::string& value) {
  const std::string ansi = Utf8ToAnsi(value);
  H hash;
  // HashSize is in bits, so SHA-256 gives 256 / 8 = 32 bytes, which become 64 hexadecimal digits.
  TBytes digest(size_t(hash.HashSize() / 8));
  hash.Init();
  hash.UpdateStr(TBytes(ansi.begin(), ansi.end()));
  hash.Final(digest.data());
  return TCryptoServices::BytesToHex(digest);
}

}  // namespace

TBytes TCryptoServices::GetKey() {
  const std::string hex = TSettings::Get(SettingKeys::CipherKey);
  // Each of the 32 characters must be a digit of either case, so HexToBytes then yields exactly 16
  // bytes.
  const bool wellFormed = hex.size() == 2 * kKeyLength &&
                          std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; });
  if (!wellFormed) {
    // The value is a secret: the message names the setting, not its content.
    throw Exception(std::string("Reading the cipher key: the setting ") + SettingKeys::CipherKey + " must be " +
                    std::to_string(2 * kKeyLength) + " hexadecimal digits");
  }
  return HexToBytes(hex);
}

TBytes TCryptoServices::GenerateSalt() {
  // One draw from the system's random source per salt: the salt is not
  // guessable from the time, and concurrent callers share no state.
  std::random_device source;
  std::uniform_int_distribution<int> below255(0, 254);
  TBytes salt(kSaltLength);
  for (auto& b : salt) b = uint8_t(below255(source));
  return salt;
}

TBytes TCryptoServices::RawEncrypt(const TBytes& AValue) {
  // A 2-byte value becomes 4 + 2 = 6 bytes, enciphered byte for byte, so TripleDES_Encrypt answers
  // 12 hexadecimal digits.
  TBytes buffer = GenerateSalt();
  buffer.insert(buffer.end(), AValue.begin(), AValue.end());
  TBytes out(buffer.size());
  {
    T3DES cipher;
    KeyCipher(cipher);
    cipher.EncryptCFB8bit(buffer.data(), out.data(), uint32_t(buffer.size()));
    cipher.Burn();
  }
  SecureFill(buffer.data(), buffer.size(), 0);
  return out;
}

std::string TCryptoServices::TripleDES_Encrypt(const TBytes& Value) { return BytesToHex(RawEncrypt(Value)); }

TBytes TCryptoServices::RawDecrypt(const TBytes& AValue) { return DecipherWithoutSalt(AValue.data(), AValue.size()); }

TBytes TCryptoServices::TripleDES_Decrypt(const std::string& Value) {
  const TBytes cipherText = HexToBytes(Value);
  TBytes plain = DecipherWithoutSalt(cipherText.data(), cipherText.size());
  // Everything from the first zero byte on is dropped. It is wiped first so the dropped bytes are
  // not left in the vector's storage; RawDecrypt skips this step.
  const auto zero = std::find(plain.begin(), plain.end(), uint8_t(0));
  if (zero != plain.end()) {
    SecureFill(&*zero, size_t(plain.end() - zero), 0);
    plain.erase(zero, plain.end());
  }
  return plain;
}

std::string TCryptoServices::Encrypt(const std::string& Value) {
  std::string ansi = Utf8ToAnsi(Value);
  TBytes bytes(ansi.begin(), ansi.end());
  std::string result = TripleDES_Encrypt(bytes);
  SecureFill(ansi.data(), ansi.size(), 0);
  SecureFill(bytes.data(), bytes.size(), 0);
  return result;
}

std::string TCryptoServices::Decrypt(const std::string& Value) {
  TBytes plain = TripleDES_Decrypt(Value);
  std::string result = AnsiToUtf8(std::string(plain.begin(), plain.end()));
  SecureFill(plain.data(), plain.size(), 0);
  return result;
}

std::string TCryptoServices::Hash(const std::string& Value) { return Hash_SHA256(Value); }
std::string TCryptoServices::Hash_MD5(const std::string& Value) { return HexDigest<TMD5>(Value); }
std::string TCryptoServices::Hash_SHA1(const std::string& Value) { return HexDigest<TSHA1>(Value); }
std::string TCryptoServices::Hash_SHA256(const std::string& Value) { return HexDigest<TSHA256>(Value); }

std::string TCryptoServices::BytesToHex(const TBytes& Value) { return BytesToHexString(Value); }

TBytes TCryptoServices::HexToBytes(const std::string& AHex) {
  // "4A1" gives the one byte 0x4A. "4AZZ10" gives three bytes, 0x4A and then two zeros, because
  // the loop stops at the ZZ pair.
  TBytes result(AHex.size() / 2, 0);
  for (size_t i = 0; i < result.size(); ++i) {
    const int hi = HexDigit(AHex[2 * i]);
    const int lo = HexDigit(AHex[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    result[i] = uint8_t(hi * 16 + lo);
  }
  return result;
}

}  // namespace qen
