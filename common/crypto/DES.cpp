/*
 * Implements single DES straight from its bit-position tables and builds Triple DES on it.
 * DesKeySchedule turns eight key bytes into 16 round keys through PC1, per-round rotations and
 * PC2. DesBlock loads a big-endian block, applies the initial permutation, runs 16 Feistel rounds
 * and then the inverse permutation; it decrypts by walking the same round keys backwards. The
 * combined S-box and P tables are built once, on first use. T3DES keeps three schedules and runs
 * them encrypt-decrypt-encrypt on each 8-byte block, while the chaining modes come from
 * TBlockCipher64.
 */
#include "common/crypto/DES.h"

#include <array>
#include <cstring>

namespace qen {

namespace {

// Bit positions count from 1 at the most significant bit, as the DES tables
// are written.
const uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6,  64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

const uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

const uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

const uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const uint8_t kS[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}};

// Picks `count` bits of an `inBits`-wide value by 1-based positions from the
// most significant bit.
uint64_t Permute(uint64_t in, int inBits, const uint8_t* table, int count) {
  uint64_t out = 0;
  // Each step shifts out the bit at 1-based position table[i]. Position p sits inBits - p places
  // above the least significant bit, so with inBits 32 the kP entry 16 reads the bit 16 places up
  // from the bottom.
  for (int i = 0; i < count; ++i) out = out << 1 | ((in >> (inBits - table[i])) & 1);
  return out;
}

// The S-boxes followed by the P permutation, one table per box, indexed by
// the box's 6-bit input.
struct SPTables {
  std::array<std::array<uint32_t, 64>, 8> sp{};
  std::array<uint8_t, 64> fp{};  // inverse of the initial permutation
  SPTables() {
    for (int box = 0; box < 8; ++box) {
      for (int input = 0; input < 64; ++input) {
        // The outer two bits of the 6-bit input choose the row and the middle four choose the
        // column. Input 33 (binary 100001) gives row 3, column 0.
        const int row = ((input >> 4) & 2) | (input & 1);
        const int col = (input >> 1) & 15;
        // Box 0's nibble goes to the top four bits and box 7's to the bottom. Because P is a plain
        // bit permutation, it can be applied to each box on its own, and Feistel then simply ORs
        // the eight results.
        const uint32_t s = uint32_t(kS[box][row * 16 + col]) << (28 - 4 * box);
        sp[box][input] = uint32_t(Permute(s, 32, kP, 32));
      }
    }
    // This inverts IP. kIP[0] is 58, so bit 58 of the IP output came from input bit 1, and fp[57]
    // is 1.
    for (int i = 0; i < 64; ++i) fp[kIP[i] - 1] = uint8_t(i + 1);
  }
};

const SPTables& Tables() {
  static const SPTables tables;
  return tables;
}

// A zero shift is returned unchanged because shifting a 32-bit value by 32 is undefined.
inline uint32_t Rotl32(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

uint32_t Feistel(uint32_t r, const uint32_t* roundKey) {
  const auto& sp = Tables().sp;
  uint32_t f = 0;
  for (int box = 0; box < 8; ++box) {
    // The expansion gives box i the six bits from position 4i (1-based,
    // position 0 meaning 32) on.
    const uint32_t group = Rotl32(r, (4 * box + 31) % 32) >> 26;
    // Word box/4 holds four 6-bit groups, with the lowest-numbered box in the highest bits. Box 5
    // reads word 1 shifted right by 12.
    const uint32_t key = (roundKey[box / 4] >> (18 - 6 * (box % 4))) & 63;
    f |= sp[box][group ^ key];
  }
  return f;
}

uint64_t LoadBlock(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

void StoreBlock(uint64_t v, uint8_t* p) {
  for (int i = 7; i >= 0; --i) {
    p[i] = uint8_t(v);
    v >>= 8;
  }
}

void DesBlock(const TCustomDES::TDesSchedule& schedule, const uint8_t* in, uint8_t* out, bool decrypt) {
  const uint64_t block = Permute(LoadBlock(in), 64, kIP, 64);
  uint32_t l = uint32_t(block >> 32), r = uint32_t(block);
  for (int round = 0; round < 16; ++round) {
    const uint32_t t = l ^ Feistel(r, schedule[decrypt ? 15 - round : round]);
    l = r;
    r = t;
  }
  // The halves go back as r then l, which undoes the swap made in the last round.
  const uint64_t preOutput = uint64_t(r) << 32 | l;
  StoreBlock(Permute(preOutput, 64, Tables().fp.data(), 64), out);
}

// Fixed published Triple-DES known answer (three independent keys).
const uint8_t kSelfTestKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                  0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01,
                                  0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
const uint8_t kSelfTestPlain[8] = {0x54, 0x68, 0x65, 0x20, 0x71, 0x75, 0x66, 0x63};
const uint8_t kSelfTestCipher[8] = {0xA8, 0x26, 0xFD, 0x8C, 0xE5, 0x3B, 0x85, 0x5F};

}  // namespace

void TCustomDES::DesKeySchedule(const uint8_t* Key, TDesSchedule& Schedule) {
  const uint64_t cd = Permute(LoadBlock(Key), 64, kPC1, 56);
  // PC1 drops the eight parity bits, leaving 56. C is the upper 28 bits and D the lower 28.
  uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFF, d = uint32_t(cd) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    // kShifts sums to 28, so after round 16 both halves are back where they began.
    for (int s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t k = Permute(uint64_t(c) << 28 | d, 56, kPC2, 48);
    // The 48-bit round key splits into two 24-bit words of four 6-bit groups each, which is the
    // layout Feistel reads.
    Schedule[round][0] = uint32_t(k >> 24) & 0xFFFFFF;
    Schedule[round][1] = uint32_t(k) & 0xFFFFFF;
  }
}

void TCustomDES::DesEncryptBlock(const TDesSchedule& Schedule, const uint8_t* In, uint8_t* Out) {
  DesBlock(Schedule, In, Out, false);
}

void TCustomDES::DesDecryptBlock(const TDesSchedule& Schedule, const uint8_t* In, uint8_t* Out) {
  DesBlock(Schedule, In, Out, true);
}

// KeyData stays all zero until SetupKey fills it.
T3DES::T3DES() { std::memset(&KeyData, 0, sizeof KeyData); }

T3DES::~T3DES() { SecureFill(&KeyData, sizeof KeyData, 0); }

bool T3DES::SelfTest() {
  T3DES cipher;
  cipher.Init(kSelfTestKey, 192, nullptr);
  uint8_t block[8];
  cipher.EncryptECB(kSelfTestPlain, block);
  const bool encrypted = std::memcmp(block, kSelfTestCipher, 8) == 0;
  // Decrypting in place works because DesBlock loads the whole input block before it stores the
  // output.
  cipher.DecryptECB(block, block);
  const bool decrypted = std::memcmp(block, kSelfTestPlain, 8) == 0;
  return encrypted && decrypted;
}

void T3DES::Burn() {
  SecureFill(&KeyData, sizeof KeyData, 0);
  TCustomDES::Burn();
}

void T3DES::SetupKey(const void* Key, uint32_t Size) {
  // The buffer is zeroed so that bytes past Size/8 stay zero. Size must not exceed 192 bits, the
  // 24 bytes of this buffer. With 128 bits, 16 bytes are copied: K1 comes from bytes 0 to 7, K2
  // from bytes 8 to 15, and K3 becomes a copy of K1.
  uint8_t bytes[24] = {};
  std::memcpy(bytes, Key, Size / 8);
  DesKeySchedule(bytes, KeyData.K1);
  DesKeySchedule(bytes + 8, KeyData.K2);
  if (Size > 128) {
    DesKeySchedule(bytes + 16, KeyData.K3);
  } else {
    std::memcpy(KeyData.K3, KeyData.K1, sizeof KeyData.K3);
  }
  SecureFill(bytes, sizeof bytes, 0);
}

void T3DES::EncryptECB(const void* Indata, void* Outdata) {
  CheckInitialized();
  uint8_t t[8];
  DesEncryptBlock(KeyData.K1, static_cast<const uint8_t*>(Indata), t);
  // t is both input and output here, which DesBlock allows.
  DesDecryptBlock(KeyData.K2, t, t);
  DesEncryptBlock(KeyData.K3, t, static_cast<uint8_t*>(Outdata));
}

void T3DES::DecryptECB(const void* Indata, void* Outdata) {
  CheckInitialized();
  uint8_t t[8];
  DesDecryptBlock(KeyData.K3, static_cast<const uint8_t*>(Indata), t);
  DesEncryptBlock(KeyData.K2, t, t);
  DesDecryptBlock(KeyData.K1, t, static_cast<uint8_t*>(Outdata));
}

}  // namespace qen
