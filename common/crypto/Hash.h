// Incremental message digests: the abstract THash and MD5, SHA-1 and
// SHA-256. Every digest starts with Init, takes any number of Update calls and
// ends with Final, which leaves the object uninitialised again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"

namespace qen {

class TStream;

using TBytes = std::vector<uint8_t>;

QEN_DECLARE_EXCEPTION(EHash, Exception)

class THash;

// What the class-level operations of a hash class answer, plus a factory:
// the stand-in for passing a hash class by reference (see HashClassOf).
struct THashClass {
  int (*GetId)();
  std::string (*GetAlgorithm)();
  int (*GetHashSize)();  // in bits
  bool (*SelfTest)();
  std::unique_ptr<THash> (*Create)();
};

class THash {
public:
  THash() = default;
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  virtual ~THash() = default;

  // Class-level answers of the abstract hash.
  static int GetId() { return -1; }
  static std::string GetAlgorithm() { return {}; }
  static int GetHashSize() { return -1; }
  static bool SelfTest() { return false; }

  // The same answers for the object's own class.
  virtual int Id() const { return GetId(); }
  virtual std::string Algorithm() const { return GetAlgorithm(); }
  virtual int HashSize() const { return GetHashSize(); }

  bool Initialized() const { return fInitialized; }

  virtual void Init() {}
  // Writes HashSize() / 8 bytes to Digest.
  virtual void Final(void* /*Digest*/) {}
  virtual void Burn() {}
  virtual void Update(const void* /*Buffer*/, uint32_t /*Size*/) {}

  // Feeds Size bytes read from Stream in pieces of 8192 bytes; a short read
  // feeds what was read.
  void UpdateStream(TStream& Stream, uint32_t Size);
  // Feeds the bytes as they are.
  void UpdateStr(const TBytes& Str);
  // Feeds the text (UTF-8) as UTF-16 code units, two bytes each, low byte
  // first.
  void UpdateStr(const std::string& Str);

protected:
  bool fInitialized = false;
};

template <class T>
const THashClass& HashClassOf() {
  static const THashClass info{&T::GetId, &T::GetAlgorithm, &T::GetHashSize, &T::SelfTest,
                               []() -> std::unique_ptr<THash> { return std::make_unique<T>(); }};
  return info;
}

// The block bookkeeping shared by the three digests: bit count, bytes
// waiting in the block buffer and the chaining words.
template <int Words>
class TBlockHash : public THash {
public:
  ~TBlockHash() override;
  void Burn() override;
  void Update(const void* Buffer, uint32_t Size) override;

protected:
  void CheckInitialized() const;
  virtual void Compress() = 0;  // one block of HashBuffer into CurrentHash
  void FinishBlocks(bool bigEndian);  // padding and bit count

  uint32_t LenHi = 0, LenLo = 0;
  uint32_t Index = 0;
  uint32_t CurrentHash[Words] = {};
  uint8_t HashBuffer[64] = {};
};

class TMD5 : public TBlockHash<4> {
public:
  static int GetId() { return 16; }
  static std::string GetAlgorithm() { return "MD5"; }
  static int GetHashSize() { return 128; }
  static bool SelfTest();

  int Id() const override { return GetId(); }
  std::string Algorithm() const override { return GetAlgorithm(); }
  int HashSize() const override { return GetHashSize(); }

  void Init() override;
  void Final(void* Digest) override;

protected:
  void Compress() override;
};

class TSHA1 : public TBlockHash<5> {
public:
  static int GetId() { return 2; }
  static std::string GetAlgorithm() { return "SHA1"; }
  static int GetHashSize() { return 160; }
  static bool SelfTest();

  int Id() const override { return GetId(); }
  std::string Algorithm() const override { return GetAlgorithm(); }
  int HashSize() const override { return GetHashSize(); }

  void Init() override;
  void Final(void* Digest) override;

protected:
  void Compress() override;
};

class TSHA256 : public TBlockHash<8> {
public:
  static int GetId() { return 28; }
  static std::string GetAlgorithm() { return "SHA256"; }
  static int GetHashSize() { return 256; }
  static bool SelfTest();

  int Id() const override { return GetId(); }
  std::string Algorithm() const override { return GetAlgorithm(); }
  int HashSize() const override { return GetHashSize(); }

  void Init() override;
  void Final(void* Digest) override;

protected:
  void Compress() override;
};

// The text (UTF-8) as UTF-16 code units, two bytes each, low byte first.
// Code points above U+FFFF become surrogate pairs.
TBytes Utf8ToUtf16LEBytes(const std::string& text);

// Wipes memory so that the compiler cannot drop the writes.
void SecureFill(void* data, size_t size, uint8_t value);

}  // namespace qen
