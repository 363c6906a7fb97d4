/*
 * Computes MD5, SHA-1 and SHA-256 digests on shared 64-byte block bookkeeping, and provides
 * SecureFill and the UTF-8 to UTF-16LE conversion used for hashing text. TBlockHash buffers input
 * in HashBuffer, calls the algorithm's Compress for each full block and counts the message length
 * in bits across LenHi:LenLo. Each algorithm supplies its initial words, its Compress and the byte
 * order of its length field and digest. Calls must go Init, any number of Updates, then Final.
 * Update and Final throw EHash before Init, and Final burns the state, so the next digest needs a
 * new Init.
 */
#include "common/crypto/Hash.h"

#include <cstring>

#include "core/Codec.h"
#include "core/Streams.h"

namespace qen {

namespace {

const char* const kNotInitialized = "Hash not initialized";

// n must be 1 to 31, since a shift by 32 is undefined; every caller here passes such a constant.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t LoadBE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void StoreBE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Only lower-case digits are read, which is how the expected digests below are written.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digest of `message` under T compared with the published digest in hex.
template <class T>
bool DigestMatches(const char* message, const char* expectedHex) {
  T hash;
  hash.Init();
  hash.UpdateStr(TBytes(message, message + std::strlen(message)));
  // 32 bytes hold the longest digest here, SHA-256's 256 bits; only GetHashSize()/8 bytes are
  // compared.
  uint8_t digest[32];
  hash.Final(digest);
  for (int i = 0; i < T::GetHashSize() / 8; ++i) {
    if (digest[i] != HexValue(expectedHex[2 * i]) * 16 + HexValue(expectedHex[2 * i + 1])) return false;
  }
  return true;
}

const char* const kAbc = "abc";
const char* const kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const char* const kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

}  // namespace

void SecureFill(void* data, size_t size, uint8_t value) {
  // The writes go through a volatile pointer so that the compiler cannot drop them as dead stores.
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) p[i] = value;
}

TBytes Utf8ToUtf16LEBytes(const std::string& text) {
  TBytes out;
  out.reserve(text.size() * 2);
  auto put = [&out](uint32_t unit) {
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
  };
  for (char32_t cp : Utf8ToU32(text)) {
    // Code points above the 16-bit range become a surrogate pair. U+1F600 minus 0x10000 is 0xF600,
    // which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. Each unit is stored low byte
    // first.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

void THash::UpdateStream(TStream& Stream, uint32_t Size) {
  constexpr uint32_t kBufferSize = 8192;
  std::vector<uint8_t> buffer(kBufferSize);
  // A Size of 20000 makes two full 8192-byte reads and then one read of 3616 bytes. A negative
  // read count is taken as zero bytes.
  for (uint32_t i = 0; i < Size / kBufferSize; ++i) {
    const int64_t read = Stream.Read(buffer.data(), kBufferSize);
    Update(buffer.data(), read > 0 ? uint32_t(read) : 0);
  }
  if (Size % kBufferSize != 0) {
    const int64_t read = Stream.Read(buffer.data(), Size % kBufferSize);
    Update(buffer.data(), read > 0 ? uint32_t(read) : 0);
  }
  SecureFill(buffer.data(), buffer.size(), 0);
}

void THash::UpdateStr(const TBytes& Str) { Update(Str.data(), uint32_t(Str.size())); }

void THash::UpdateStr(const std::string& Str) {
  TBytes units = Utf8ToUtf16LEBytes(Str);
  Update(units.data(), uint32_t(units.size()));
  SecureFill(units.data(), units.size(), 0);
}

// ---- shared block bookkeeping ------------------------------------------

template <int Words>
TBlockHash<Words>::~TBlockHash() {
  // Calls this class's Burn directly, and only while initialised, so buffered input and state are
  // wiped on destruction.
  if (fInitialized) TBlockHash::Burn();
}

template <int Words>
void TBlockHash<Words>::Burn() {
  LenHi = LenLo = Index = 0;
  SecureFill(HashBuffer, sizeof HashBuffer, 0);
  SecureFill(CurrentHash, sizeof CurrentHash, 0);
  fInitialized = false;
}

template <int Words>
void TBlockHash<Words>::CheckInitialized() const {
  if (!fInitialized) throw EHash(kNotInitialized);
}

template <int Words>
void TBlockHash<Words>::Update(const void* Buffer, uint32_t Size) {
  CheckInitialized();
  // The bit count spans 64 bits over LenHi:LenLo. Size << 3 loses the top three bits of Size,
  // which Size >> 29 adds to LenHi, and a wrapped LenLo carries one. For example, LenLo 0xFFFFFFF8
  // plus Size 1 wraps to 0, which is below 8, so LenHi grows by one.
  const uint32_t bitsLo = Size << 3;
  LenLo += bitsLo;
  if (LenLo < bitsLo) ++LenHi;
  LenHi += Size >> 29;
  const uint8_t* in = static_cast<const uint8_t*>(Buffer);
  while (Size > 0) {
    const uint32_t room = 64 - Index;
    if (Size >= room) {
      std::memcpy(HashBuffer + Index, in, room);
      // A full block is compressed at once, so Index stays below 64 between calls.
      Compress();
      Index = 0;
      // Zeroing after each block keeps every HashBuffer byte past Index at zero, which
      // FinishBlocks relies on for its padding.
      SecureFill(HashBuffer, sizeof HashBuffer, 0);
      in += room;
      Size -= room;
    } else {
      std::memcpy(HashBuffer + Index, in, Size);
      Index += Size;
      Size = 0;
    }
  }
}

template <int Words>
void TBlockHash<Words>::FinishBlocks(bool bigEndian) {
  HashBuffer[Index] = 0x80;
  // The length takes bytes 56 to 63. With Index 55, the 0x80 marker and the length share one
  // block. With Index 56 or more, the block is compressed and the length goes into a fresh zeroed
  // one.
  if (Index >= 56) {
    Compress();
    SecureFill(HashBuffer, sizeof HashBuffer, 0);
  }
  // SHA stores the 64-bit count big-endian with the high word first; MD5 stores it little-endian
  // with the low word first.
  if (bigEndian) {
    StoreBE(HashBuffer + 56, LenHi);
    StoreBE(HashBuffer + 60, LenLo);
  } else {
    StoreLE(HashBuffer + 56, LenLo);
    StoreLE(HashBuffer + 60, LenHi);
  }
  Compress();
  Index = 0;
}

// These three instantiations are the ones used by MD5, SHA-1 and SHA-256, whose Init copies four,
// five and eight state words into CurrentHash.
template class TBlockHash<4>;
template class TBlockHash<5>;
template class TBlockHash<8>;

// ---- MD5 ------------------------------------------------------------------

bool TMD5::SelfTest() {
  return DigestMatches<TMD5>(kAbc, "900150983cd24fb0d6963f7d28e17f72") &&
         DigestMatches<TMD5>(kAlphabet, "c3fcd3d76192e4007dfb496cca67e13b");
}

void TMD5::Init() {
  // Burn first clears any state left from earlier use, then the initial words are loaded.
  Burn();
  static const uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::memcpy(CurrentHash, kInit, sizeof kInit);
  fInitialized = true;
}

void TMD5::Final(void* Digest) {
  CheckInitialized();
  FinishBlocks(false);
  uint8_t* out = static_cast<uint8_t*>(Digest);
  // MD5 writes its state words little-endian, while the SHA variants below write theirs
  // big-endian.
  for (int i = 0; i < 4; ++i) StoreLE(out + 4 * i, CurrentHash[i]);
  Burn();
}

void TMD5::Compress() {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t M[16];
  for (int i = 0; i < 16; ++i) M[i] = LoadLE(HashBuffer + 4 * i);
  uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each group of 16 steps walks the message words in its own order. Step 16 uses (5*16+1)%16
      // = 1, step 32 uses (3*32+5)%16 = 5, and step 48 uses (7*48)%16 = 0.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    // The new b is b plus the rotated sum, and a, c and d take the old d, b and c.
    b = b + Rotl(a + f + K[i] + M[g], S[i]);
    a = t;
  }
  CurrentHash[0] += a;
  CurrentHash[1] += b;
  CurrentHash[2] += c;
  CurrentHash[3] += d;
  SecureFill(M, sizeof M, 0);
}

// ---- SHA-1 ----------------------------------------------------------------

bool TSHA1::SelfTest() {
  return DigestMatches<TSHA1>(kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d") &&
         DigestMatches<TSHA1>(kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

void TSHA1::Init() {
  Burn();
  static const uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  std::memcpy(CurrentHash, kInit, sizeof kInit);
  fInitialized = true;
}

void TSHA1::Final(void* Digest) {
  CheckInitialized();
  FinishBlocks(true);
  uint8_t* out = static_cast<uint8_t*>(Digest);
  for (int i = 0; i < 5; ++i) StoreBE(out + 4 * i, CurrentHash[i]);
  Burn();
}

void TSHA1::Compress() {
  uint32_t W[80];
  for (int i = 0; i < 16; ++i) W[i] = LoadBE(HashBuffer + 4 * i);
  // Words 16 to 79 extend the block; each is the XOR of four earlier words, rotated left by one.
  for (int i = 16; i < 80; ++i) W[i] = Rotl(W[i - 3] ^ W[i - 8] ^ W[i - 14] ^ W[i - 16], 1);
  uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3],
           e = CurrentHash[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    // The 80 steps run in four groups of 20, each with its own function (choose, parity, majority,
    // parity) and its own constant.
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    const uint32_t t = Rotl(a, 5) + f + e + k + W[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  CurrentHash[0] += a;
  CurrentHash[1] += b;
  CurrentHash[2] += c;
  CurrentHash[3] += d;
  CurrentHash[4] += e;
  SecureFill(W, sizeof W, 0);
}

// ---- SHA-256 --------------------------------------------------------------

bool TSHA256::SelfTest() {
  return DigestMatches<TSHA256>(kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") &&
         DigestMatches<TSHA256>(kTwoBlocks,
                                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

void TSHA256::Init() {
  Burn();
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(CurrentHash, kInit, sizeof kInit);
  fInitialized = true;
}

void TSHA256::Final(void* Digest) {
  CheckInitialized();
  FinishBlocks(true);
  uint8_t* out = static_cast<uint8_t*>(Digest);
  for (int i = 0; i < 8; ++i) StoreBE(out + 4 * i, CurrentHash[i]);
  Burn();
}

void TSHA256::Compress() {
  static const uint32_t K[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t W[64];
  for (int i = 0; i < 16; ++i) W[i] = LoadBE(HashBuffer + 4 * i);
  for (int i = 16; i < 64; ++i) {
    // Each of words 16 to 63 adds two rotated-and-shifted earlier words to two plain ones, mod
    // 2^32.
    const uint32_t s0 = Rotr(W[i - 15], 7) ^ Rotr(W[i - 15], 18) ^ (W[i - 15] >> 3);
    const uint32_t s1 = Rotr(W[i - 2], 17) ^ Rotr(W[i - 2], 19) ^ (W[i - 2] >> 10);
    W[i] = W[i - 16] + s0 + W[i - 7] + s1;
  }
  uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3],
           e = CurrentHash[4], f = CurrentHash[5], g = CurrentHash[6], h = CurrentHash[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t S1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    const uint32_t ch = (e & f) ^ (~e & g);
    const uint32_t t1 = h + S1 + ch + K[i] + W[i];
    const uint32_t S0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = S0 + maj;
    h = g;
    g = f;
    f = e;
    // Only e and a take newly computed values; the other six registers move one place down.
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  CurrentHash[0] += a;
  CurrentHash[1] += b;
  CurrentHash[2] += c;
  CurrentHash[3] += d;
  CurrentHash[4] += e;
  CurrentHash[5] += f;
  CurrentHash[6] += g;
  CurrentHash[7] += h;
  SecureFill(W, sizeof W, 0);
}

}  // namespace qen
