// DES primitives and Triple DES (encrypt-decrypt-encrypt with three key
// schedules) on the 64-bit block cipher modes.
#pragma once

#include <cstdint>

#include "common/crypto/Cipher.h"

namespace qen {

class TCustomDES : public TBlockCipher64 {
public:
  // 16 round keys of two words each: the eight 6-bit groups of the round's
  // 48-bit key, four to a word.
  using TDesSchedule = uint32_t[16][2];

protected:
  // Eight key bytes (parity bits ignored) into 16 round keys.
  static void DesKeySchedule(const uint8_t* Key, TDesSchedule& Schedule);
  static void DesEncryptBlock(const TDesSchedule& Schedule, const uint8_t* In, uint8_t* Out);
  static void DesDecryptBlock(const TDesSchedule& Schedule, const uint8_t* In, uint8_t* Out);
};

class T3DES : public TCustomDES {
public:
  T3DES();
  ~T3DES() override;

  static int GetId() { return 24; }
  static std::string GetAlgorithm() { return "3DES"; }
  static int GetMaxKeySize() { return 192; }
  // Checks a published three-key known-answer vector both ways.
  static bool SelfTest();

  int Id() const override { return GetId(); }
  std::string Algorithm() const override { return GetAlgorithm(); }
  int MaxKeySize() const override { return GetMaxKeySize(); }

  void Burn() override;
  void EncryptECB(const void* Indata, void* Outdata) override;
  void DecryptECB(const void* Indata, void* Outdata) override;

protected:
  // Up to 24 key bytes: K1, K2 and, above 128 bits, K3; otherwise K3 = K1.
  void SetupKey(const void* Key, uint32_t Size) override;

private:
  struct {
    TDesSchedule K1, K2, K3;
  } KeyData;
};

}  // namespace qen
