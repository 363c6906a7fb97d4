// The program's one entry point to cryptography: short values enciphered
// with Triple DES (8-bit cipher feedback, four random salt bytes in front of
// every plaintext) to and from upper-case hexadecimal, and MD5, SHA-1 and
// SHA-256 digests as upper-case hexadecimal. Texts are enciphered and hashed
// as Windows-1252 bytes.
#pragma once

#include <string>

#include "common/crypto/Hash.h"

namespace qen {

class TCryptoServices {
public:
  TCryptoServices() = delete;

  static std::string Encrypt(const std::string& Value);
  // Gives the empty text for a value shorter than the salt.
  static std::string Decrypt(const std::string& Value);

  // Salt + Value, enciphered, as hexadecimal.
  static std::string TripleDES_Encrypt(const TBytes& Value);
  // Hexadecimal deciphered, salt dropped, cut before the first zero byte.
  static TBytes TripleDES_Decrypt(const std::string& Value);
  static TBytes RawEncrypt(const TBytes& AValue);
  // Deciphered, salt dropped; zero bytes are kept.
  static TBytes RawDecrypt(const TBytes& AValue);

  static std::string Hash(const std::string& Value);  // SHA-256
  static std::string Hash_MD5(const std::string& Value);
  static std::string Hash_SHA1(const std::string& Value);
  static std::string Hash_SHA256(const std::string& Value);

  static std::string BytesToHex(const TBytes& Value);
  // Pairs of hexadecimal digits (either case) from the start; conversion
  // stops at the first pair with another character and leaves the rest of
  // the (length div 2) bytes zero. A last odd character is ignored.
  static TBytes HexToBytes(const std::string& AHex);

  // The 16 bytes of key material, from the CipherKey setting.
  static TBytes GetKey();
  // Four bytes from 0 to 254 drawn from the system's random source.
  static TBytes GenerateSalt();
};

}  // namespace qen
