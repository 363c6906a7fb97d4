// Symmetric ciphers: the abstract TCipher, the abstract TBlockCipher with
// the codebook operations and five chaining modes, and TBlockCipher64, which
// implements the modes for 8-byte blocks. A cipher object belongs to one
// user: create, key, use and free it.
#pragma once

#include <cstdint>
#include <string>

#include "core/Exception.h"
#include "core/Base64.h"
#include "common/crypto/Hash.h"

namespace qen {

QEN_DECLARE_EXCEPTION(ECipher, Exception)
QEN_DECLARE_EXCEPTION(EBlockCipher, ECipher)

enum TCipherMode { cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR };

class TCipher {
public:
  TCipher() = default;
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;
  virtual ~TCipher() = default;

  static int GetId() { return -1; }
  static std::string GetAlgorithm() { return {}; }
  static int GetMaxKeySize() { return -1; }  // in bits
  static bool SelfTest() { return false; }

  // The class-level answers of the object's own class.
  virtual int Id() const { return GetId(); }
  virtual std::string Algorithm() const { return GetAlgorithm(); }
  virtual int MaxKeySize() const { return GetMaxKeySize(); }

  bool Initialized() const { return fInitialized; }

  // Keys the cipher with the first Size bits of Key. InitVector points to one
  // block or is null.
  virtual void Init(const void* Key, uint32_t Size, const void* InitVector);
  virtual void Burn();
  virtual void Reset() {}
  virtual void Encrypt(const void* /*Indata*/, void* /*Outdata*/, uint32_t /*Size*/) {}
  virtual void Decrypt(const void* /*Indata*/, void* /*Outdata*/, uint32_t /*Size*/) {}

  // Bytes in, Base64 text (as bytes) out, and back.
  virtual TBytes EncryptString(const TBytes& Str);
  virtual TBytes DecryptString(const TBytes& Str);
  // UTF-8 text in, Base64 text out, and back. The text travels as UTF-16
  // code units; the enciphered units are carried as generalised UTF-8 so
  // that lone surrogates survive the round trip.
  virtual std::string EncryptString(const std::string& Str);
  virtual std::string DecryptString(const std::string& Str);

  // Keys the cipher with the digest of Key under HashType (the text as
  // UTF-16 code units), cut to the cipher's largest key.
  void InitStr(const TBytes& Key, const THashClass& HashType);
  void InitStr(const std::string& Key, const THashClass& HashType);

  // Size bytes from one stream to the other in pieces of 8192 bytes;
  // answers the number of bytes read.
  uint32_t EncryptStream(TStream& InStream, TStream& OutStream, uint32_t Size);
  uint32_t DecryptStream(TStream& InStream, TStream& OutStream, uint32_t Size);

protected:
  // The transforms behind the text operations; the block cipher replaces
  // the current mode with 8-bit cipher feedback.
  virtual void StringEncrypt(const void* in, void* out, uint32_t size) { Encrypt(in, out, size); }
  virtual void StringDecrypt(const void* in, void* out, uint32_t size) { Decrypt(in, out, size); }

  bool fInitialized = false;

private:
  void InitStrBytes(const uint8_t* key, size_t size, const THashClass& HashType);
};

class TBlockCipher : public TCipher {
public:
  TBlockCipher() = default;

  static int GetBlockSize() { return -1; }  // in bits
  virtual int BlockSize() const { return GetBlockSize(); }

  TCipherMode CipherMode() const { return fCipherMode; }
  void SetCipherMode(TCipherMode mode) { fCipherMode = mode; }

  virtual void SetIV(const void* /*Value*/) {}
  virtual void GetIV(void* /*Value*/) {}

  virtual void EncryptECB(const void* /*Indata*/, void* /*Outdata*/) {}
  virtual void DecryptECB(const void* /*Indata*/, void* /*Outdata*/) {}
  virtual void EncryptCBC(const void*, void*, uint32_t) {}
  virtual void DecryptCBC(const void*, void*, uint32_t) {}
  virtual void EncryptCFB8bit(const void*, void*, uint32_t) {}
  virtual void DecryptCFB8bit(const void*, void*, uint32_t) {}
  virtual void EncryptCFBblock(const void*, void*, uint32_t) {}
  virtual void DecryptCFBblock(const void*, void*, uint32_t) {}
  virtual void EncryptOFB(const void*, void*, uint32_t) {}
  virtual void DecryptOFB(const void*, void*, uint32_t) {}
  virtual void EncryptCTR(const void*, void*, uint32_t) {}
  virtual void DecryptCTR(const void*, void*, uint32_t) {}

  // Processes Size bytes in the current CipherMode.
  void Encrypt(const void* Indata, void* Outdata, uint32_t Size) override;
  void Decrypt(const void* Indata, void* Outdata, uint32_t Size) override;

protected:
  virtual void SetupKey(const void* /*Key*/, uint32_t /*Size*/) {}
  void StringEncrypt(const void* in, void* out, uint32_t size) override { EncryptCFB8bit(in, out, size); }
  void StringDecrypt(const void* in, void* out, uint32_t size) override { DecryptCFB8bit(in, out, size); }

  TCipherMode fCipherMode = cmCBC;
};

class TBlockCipher64 : public TBlockCipher {
public:
  TBlockCipher64();
  ~TBlockCipher64() override;

  static int GetBlockSize() { return 64; }
  int BlockSize() const override { return GetBlockSize(); }

  void Init(const void* Key, uint32_t Size, const void* InitVector) override;
  void Burn() override;
  // Restarts the chaining from the initialisation vector.
  void Reset() override;
  // Sets the initialisation vector (8 bytes) and restarts.
  void SetIV(const void* Value) override;
  // Copies out the current chaining value (not the initialisation vector).
  void GetIV(void* Value) override;

  void EncryptCBC(const void* Indata, void* Outdata, uint32_t Size) override;
  void DecryptCBC(const void* Indata, void* Outdata, uint32_t Size) override;
  void EncryptCFB8bit(const void* Indata, void* Outdata, uint32_t Size) override;
  void DecryptCFB8bit(const void* Indata, void* Outdata, uint32_t Size) override;
  void EncryptCFBblock(const void* Indata, void* Outdata, uint32_t Size) override;
  void DecryptCFBblock(const void* Indata, void* Outdata, uint32_t Size) override;
  void EncryptOFB(const void* Indata, void* Outdata, uint32_t Size) override;
  void DecryptOFB(const void* Indata, void* Outdata, uint32_t Size) override;
  void EncryptCTR(const void* Indata, void* Outdata, uint32_t Size) override;
  void DecryptCTR(const void* Indata, void* Outdata, uint32_t Size) override;

protected:
  void CheckInitialized() const;

  uint8_t IV[8];
  uint8_t CV[8];

private:
  void IncrementCounter();
  // The stream tail of CBC, block CFB and OFB: CV := E(CV), out := in xor CV.
  void Tail(const uint8_t* in, uint8_t* out, uint32_t count);
  void CTR(const void* Indata, void* Outdata, uint32_t Size);
};

}  // namespace qen
