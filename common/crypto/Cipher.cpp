/*
 * Implements the cipher base classes. TCipher checks key sizes, derives a key from text through a
 * hash, and runs strings and streams through Encrypt and Decrypt. TBlockCipher dispatches on the
 * chaining mode, and TBlockCipher64 chains 8-byte blocks over the SetupKey, EncryptECB and
 * DecryptECB it calls. The modes share CV, the current chaining value, which each call advances so
 * that consecutive calls continue one message; Reset copies IV back into CV. Init must come first:
 * the modes and the IV accessors raise EBlockCipher otherwise.
 */
#include "common/crypto/Cipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Streams.h"

namespace qen {

namespace {

const char* const kNotInitialized = "Cipher not initialized";

// UTF-16 code units (low byte first) as generalised UTF-8: a surrogate pair
// becomes one four-byte sequence, a lone surrogate its own three-byte form.
std::string Utf16LEToWtf8(const uint8_t* data, size_t size) {
  std::string out;
  auto put = [&out](uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  };
  // Units are read low byte first; an odd trailing byte is dropped, since count is size / 2.
  const size_t count = size / 2;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t u = data[2 * i] | uint32_t(data[2 * i + 1]) << 8;
    // A high surrogate is joined only with a following low one. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as one four-byte sequence. Any other
    // surrogate falls through and is written alone in three bytes.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
      const uint32_t low = data[2 * i + 2] | uint32_t(data[2 * i + 3]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    put(u);
  }
  return out;
}

// The inverse of Utf16LEToWtf8; raises EConvertError on a malformed sequence.
TBytes Wtf8ToUtf16LE(const std::vector<uint8_t>& in) {
  TBytes out;
  auto unit = [&out](uint32_t u) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  };
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t b = in[i];
    int extra;
    uint32_t cp;
    if (b < 0x80) {
      extra = 0;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      throw EConvertError("Decoding enciphered text: invalid UTF-8 byte at offset " + std::to_string(i));
    }
    // The sequence's last byte sits at i + extra, so that index must lie before the end of the
    // input.
    if (i + extra >= in.size()) {
      throw EConvertError("Decoding enciphered text: truncated UTF-8 sequence at offset " + std::to_string(i));
    }
    for (int k = 1; k <= extra; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) {
        throw EConvertError("Decoding enciphered text: invalid UTF-8 sequence at offset " + std::to_string(i));
      }
      cp = cp << 6 | (in[i + k] & 0x3F);
    }
    i += extra + 1;
    // A code point above 0xFFFF splits back into the surrogate pair that Utf16LEToWtf8 joined. A
    // lone surrogate arrived as its three-byte form and comes back as a single unit.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// UTF-16 code units (low byte first) to UTF-8; a lone surrogate becomes
// U+FFFD.
std::string Utf16LEToUtf8(const uint8_t* data, size_t size) {
  std::string wtf = Utf16LEToWtf8(data, size);
  std::string out;
  out.reserve(wtf.size());
  for (size_t i = 0; i < wtf.size(); ++i) {
    const uint8_t b = uint8_t(wtf[i]);
    // ED followed by A0..BF is a surrogate U+D800..U+DFFF in its three-byte form; for example,
    // 0xD800 is ED A0 80. Pairs were already joined into four-byte forms, so only lone surrogates
    // match here, and each becomes EF BF BD.
    if (b == 0xED && i + 2 < wtf.size() && (uint8_t(wtf[i + 1]) & 0xE0) == 0xA0) {
      out += "\xEF\xBF\xBD";
      i += 2;
      continue;
    }
    out += char(b);
  }
  return out;
}

}  // namespace

// ---- TCipher ----------------------------------------------------------------

void TCipher::Init(const void* /*Key*/, uint32_t Size, const void* /*InitVector*/) {
  // Re-initializing burns the previous state first. Size counts bits, the unit InitStrBytes passes
  // from GetHashSize, and must be a positive multiple of 4 no larger than MaxKeySize. This base
  // only checks the size and marks the cipher initialized.
  if (fInitialized) Burn();
  const int maxKeySize = MaxKeySize();
  if (Size == 0 || Size % 4 != 0 || maxKeySize < 0 || Size > uint32_t(maxKeySize)) {
    throw ECipher("Invalid key size");
  }
  fInitialized = true;
}

void TCipher::Burn() { fInitialized = false; }

void TCipher::InitStrBytes(const uint8_t* key, size_t size, const THashClass& HashType) {
  if (fInitialized) Burn();
  std::vector<uint8_t> digest;
  try {
    const int hashSize = HashType.GetHashSize();
    if (hashSize <= 0) throw ECipher("Hash class without a digest");
    // The digest holds hashSize bits, that is hashSize / 8 bytes. The key taken from it is cut to
    // MaxKeySize bits when the hash is longer.
    digest.assign(size_t(hashSize / 8), 0);
    std::unique_ptr<THash> hash = HashType.Create();
    hash->Init();
    hash->Update(key, uint32_t(size));
    hash->Final(digest.data());
    const int maxKeySize = MaxKeySize();
    Init(digest.data(), uint32_t(maxKeySize < hashSize ? maxKeySize : hashSize), nullptr);
    SecureFill(digest.data(), digest.size(), 0xFF);
  } catch (...) {
    // Any failure in the block, including an invalid key size raised by Init, is reported as
    // ECipher with this message, after the digest has been wiped.
    SecureFill(digest.data(), digest.size(), 0xFF);
    throw ECipher("Unable to allocate sufficient memory for hash digest");
  }
}

void TCipher::InitStr(const TBytes& Key, const THashClass& HashType) {
  InitStrBytes(Key.data(), Key.size(), HashType);
}

void TCipher::InitStr(const std::string& Key, const THashClass& HashType) {
  // A text key is hashed as its UTF-16LE code units, and that converted copy is wiped afterwards.
  TBytes units = Utf8ToUtf16LEBytes(Key);
  InitStrBytes(units.data(), units.size(), HashType);
  SecureFill(units.data(), units.size(), 0);
}

namespace {

template <class Transform>
uint32_t CopyStream(TStream& in, TStream& out, uint32_t size, Transform transform) {
  // 8192 is a multiple of the 8-byte block, so pieces read in full keep the chaining on block
  // boundaries. Only the remainder can end in a partial block: for example, Size 20000 reads 8192,
  // 8192 and then 3616.
  constexpr uint32_t kBufferSize = 8192;
  std::vector<uint8_t> buffer(kBufferSize);
  uint32_t total = 0;
  auto piece = [&](uint32_t count) {
    const int64_t read = in.Read(buffer.data(), count);
    // A piece that reads nothing adds nothing, but later pieces are still attempted. The total is
    // the number of bytes actually transformed and written.
    if (read <= 0) return;
    transform(buffer.data(), uint32_t(read));
    out.WriteBuffer(buffer.data(), read);
    total += uint32_t(read);
  };
  for (uint32_t i = 0; i < size / kBufferSize; ++i) piece(kBufferSize);
  if (size % kBufferSize != 0) piece(size % kBufferSize);
  SecureFill(buffer.data(), buffer.size(), 0);
  return total;
}

}  // namespace

uint32_t TCipher::EncryptStream(TStream& InStream, TStream& OutStream, uint32_t Size) {
  // Encrypt and Decrypt run in place on the buffer. The CBC and CFB-block decrypt paths allow this
  // by copying each cipher block before writing the output.
  return CopyStream(InStream, OutStream, Size, [this](uint8_t* p, uint32_t n) { Encrypt(p, p, n); });
}

uint32_t TCipher::DecryptStream(TStream& InStream, TStream& OutStream, uint32_t Size) {
  return CopyStream(InStream, OutStream, Size, [this](uint8_t* p, uint32_t n) { Decrypt(p, p, n); });
}

TBytes TCipher::EncryptString(const TBytes& Str) {
  TBytes out(Str.size());
  StringEncrypt(Str.data(), out.data(), uint32_t(Str.size()));
  // The raw cipher bytes are encoded as Base64 text, and that text's characters are returned as
  // bytes.
  const std::string text = Base64Encode(out, true);
  return TBytes(text.begin(), text.end());
}

TBytes TCipher::DecryptString(const TBytes& Str) {
  TBytes data = Base64Decode(std::string_view(reinterpret_cast<const char*>(Str.data()), Str.size()));
  StringDecrypt(data.data(), data.data(), uint32_t(data.size()));
  return data;
}

std::string TCipher::EncryptString(const std::string& Str) {
  TBytes units = Utf8ToUtf16LEBytes(Str);
  // The cipher runs over the UTF-16LE units, and its output units can be unpaired surrogates. Only
  // the generalised UTF-8 of Utf16LEToWtf8 carries those into Base64 without loss, and
  // DecryptString's Wtf8ToUtf16LE restores the exact units.
  StringEncrypt(units.data(), units.data(), uint32_t(units.size()));
  const std::string carried = Utf16LEToWtf8(units.data(), units.size());
  return Base64Encode(reinterpret_cast<const uint8_t*>(carried.data()), carried.size(), true);
}

std::string TCipher::DecryptString(const std::string& Str) {
  TBytes units = Wtf8ToUtf16LE(Base64Decode(Str));
  StringDecrypt(units.data(), units.data(), uint32_t(units.size()));
  // Any unit that is still a lone surrogate after decryption becomes U+FFFD. The unit buffer is
  // wiped once the text is built.
  std::string text = Utf16LEToUtf8(units.data(), units.size());
  SecureFill(units.data(), units.size(), 0);
  return text;
}

// ---- TBlockCipher -----------------------------------------------------------

void TBlockCipher::Encrypt(const void* Indata, void* Outdata, uint32_t Size) {
  // A mode outside these five leaves Outdata unchanged.
  switch (fCipherMode) {
    case cmCBC: EncryptCBC(Indata, Outdata, Size); break;
    case cmCFB8bit: EncryptCFB8bit(Indata, Outdata, Size); break;
    case cmCFBblock: EncryptCFBblock(Indata, Outdata, Size); break;
    case cmOFB: EncryptOFB(Indata, Outdata, Size); break;
    case cmCTR: EncryptCTR(Indata, Outdata, Size); break;
  }
}

void TBlockCipher::Decrypt(const void* Indata, void* Outdata, uint32_t Size) {
  switch (fCipherMode) {
    case cmCBC: DecryptCBC(Indata, Outdata, Size); break;
    case cmCFB8bit: DecryptCFB8bit(Indata, Outdata, Size); break;
    case cmCFBblock: DecryptCFBblock(Indata, Outdata, Size); break;
    case cmOFB: DecryptOFB(Indata, Outdata, Size); break;
    case cmCTR: DecryptCTR(Indata, Outdata, Size); break;
  }
}

// ---- TBlockCipher64 ---------------------------------------------------------

TBlockCipher64::TBlockCipher64() {
  // Until Init runs, the IV and the chaining value hold 0xFF, the same pattern that Burn and the
  // destructor leave behind.
  std::memset(IV, 0xFF, sizeof IV);
  std::memset(CV, 0xFF, sizeof CV);
}

TBlockCipher64::~TBlockCipher64() {
  SecureFill(IV, sizeof IV, 0xFF);
  SecureFill(CV, sizeof CV, 0xFF);
}

void TBlockCipher64::CheckInitialized() const {
  if (!fInitialized) throw EBlockCipher(kNotInitialized);
}

void TBlockCipher64::Init(const void* Key, uint32_t Size, const void* InitVector) {
  TCipher::Init(Key, Size, InitVector);
  SetupKey(Key, Size);
  // Without an InitVector, the IV is derived by encrypting a zeroed block under the newly set key.
  if (InitVector == nullptr) {
    std::memset(IV, 0, sizeof IV);
    EncryptECB(IV, IV);
  } else {
    std::memcpy(IV, InitVector, sizeof IV);
  }
  // Reset starts the chaining from the IV. It requires fInitialized, which TCipher::Init set
  // above.
  Reset();
}

void TBlockCipher64::Burn() {
  SecureFill(IV, sizeof IV, 0xFF);
  SecureFill(CV, sizeof CV, 0xFF);
  TBlockCipher::Burn();
}

void TBlockCipher64::Reset() {
  CheckInitialized();
  std::memcpy(CV, IV, sizeof CV);
}

void TBlockCipher64::SetIV(const void* Value) {
  CheckInitialized();
  std::memcpy(IV, Value, sizeof IV);
  Reset();
}

void TBlockCipher64::GetIV(void* Value) {
  CheckInitialized();
  // Returns the current chaining value CV rather than the IV set by Init or SetIV, so the result
  // reflects how far the stream has advanced.
  std::memcpy(Value, CV, sizeof CV);
}

// Handles a partial final block for CBC, CFB-block and OFB: it encrypts CV and XORs the first
// count bytes with it. Encryption and decryption reach this point with the same CV, so the step is
// its own inverse. It also advances CV. For example, Size 13 gives one chained block and five tail
// bytes.
void TBlockCipher64::Tail(const uint8_t* in, uint8_t* out, uint32_t count) {
  EncryptECB(CV, CV);
  for (uint32_t i = 0; i < count; ++i) out[i] = in[i] ^ CV[i];
}

void TBlockCipher64::EncryptCBC(const void* Indata, void* Outdata, uint32_t Size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(Indata);
  uint8_t* out = static_cast<uint8_t*>(Outdata);
  for (uint32_t b = 0; b < Size / 8; ++b, in += 8, out += 8) {
    uint8_t t[8];
    for (int i = 0; i < 8; ++i) t[i] = in[i] ^ CV[i];
    EncryptECB(t, out);
    std::memcpy(CV, out, 8);
  }
  if (Size % 8 != 0) Tail(in, out, Size % 8);
}

void TBlockCipher64::DecryptCBC(const void* Indata, void* Outdata, uint32_t Size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(Indata);
  uint8_t* out = static_cast<uint8_t*>(Outdata);
  for (uint32_t b = 0; b < Size / 8; ++b, in += 8, out += 8) {
    uint8_t t[8];
    // The cipher block is saved before out is written, because out may be the same buffer as in.
    // The saved block becomes the next CV.
    std::memcpy(t, in, 8);
    DecryptECB(t, out);
    for (int i = 0; i < 8; ++i) out[i] ^= CV[i];
    std::memcpy(CV, t, 8);
  }
  if (Size % 8 != 0) Tail(in, out, Size % 8);
}

void TBlockCipher64::EncryptCFB8bit(const void* Indata, void* Outdata, uint32_t Size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(Indata);
  uint8_t* out = static_cast<uint8_t*>(Outdata);
  // Runs one block encryption per byte and uses only the first keystream byte. The cipher byte is
  // then shifted into CV from the right.
  for (uint32_t i = 0; i < Size; ++i) {
    uint8_t k[8];
    EncryptECB(CV, k);
    out[i] = in[i] ^ k[0];
    std::memmove(CV, CV + 1, 7);
    CV[7] = out[i];
  }
}

void TBlockCipher64::DecryptCFB8bit(const void* Indata, void* Outdata, uint32_t Size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(Indata);
  uint8_t* out = static_cast<uint8_t*>(Outdata);
  for (uint32_t i = 0; i < Size; ++i) {
    const uint8_t c = in[i];
    uint8_t k[8];
    EncryptECB(CV, k);
    out[i] = c ^ k[0];
    std::memmove(CV, CV + 1, 7);
    // Shifts in the cipher byte c, saved before out[i] could overwrite it, so CV stays equal to
    // the encrypting side's.
    CV[7] = c;
  }
}

void TBlockCipher64::EncryptCFBblock(const void* Indata, void* Outdata, uint32_t Size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(Indata);
  uint8_t* out = static_cast<uint8_t*>(Outdata);
  for (uint32_t b = 0; b < Size / 8; ++b, in += 8, out += 8) {
    EncryptECB(CV, CV);
    for (int i = 0; i < 8; ++i) out[i] = in[i] ^ CV[i];
    std::memcpy(CV, out, 8);
  }
  if (Size % 8 != 0) Tail(in, out, Size % 8);
}

void TBlockCipher64::DecryptCFBblock(const void* Indata, void* Outdata, uint32_t Size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(Indata);
  uint8_t* out = static_cast<uint8_t*>(Outdata);
  for (uint32_t b = 0; b < Size / 8; ++b, in += 8, out += 8) {
    uint8_t t[8];
    std::memcpy(t, in, 8);
    EncryptECB(CV, CV);
    for (int i = 0; i < 8; ++i) out[i] = t[i] ^ CV[i];
    std::memcpy(CV, t, 8);
  }
  if (Size % 8 != 0) Tail(in, out, Size % 8);
}

void TBlockCipher64::EncryptOFB(const void* Indata, void* Outdata, uint32_t Size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(Indata);
  uint8_t* out = static_cast<uint8_t*>(Outdata);
  for (uint32_t b = 0; b < Size / 8; ++b, in += 8, out += 8) {
    // CV is fed its own encryption, independent of the data, so decryption is the same operation.
    EncryptECB(CV, CV);
    for (int i = 0; i < 8; ++i) out[i] = in[i] ^ CV[i];
  }
  if (Size % 8 != 0) Tail(in, out, Size % 8);
}

void TBlockCipher64::DecryptOFB(const void* Indata, void* Outdata, uint32_t Size) {
  EncryptOFB(Indata, Outdata, Size);
}

void TBlockCipher64::IncrementCounter() {
  // CV is a big-endian counter: CV[7] is the lowest byte and a carry moves left, so ...00 FF
  // becomes ...01 00. All FF wraps to zeros.
  for (int i = 7; i >= 0; --i) {
    if (++CV[i] != 0) break;
  }
}

void TBlockCipher64::CTR(const void* Indata, void* Outdata, uint32_t Size) {
  CheckInitialized();
  const uint8_t* in = static_cast<const uint8_t*>(Indata);
  uint8_t* out = static_cast<uint8_t*>(Outdata);
  uint32_t done = 0;
  while (done < Size) {
    uint8_t k[8];
    // The counter advances once per block, even for a short final block, whose unused keystream
    // bytes are dropped. The next call starts at the next counter value, so splitting a message at
    // a length that is not a multiple of 8 changes the result.
    EncryptECB(CV, k);
    IncrementCounter();
    const uint32_t n = std::min<uint32_t>(8, Size - done);
    for (uint32_t i = 0; i < n; ++i) out[done + i] = in[done + i] ^ k[i];
    done += n;
  }
}

void TBlockCipher64::EncryptCTR(const void* Indata, void* Outdata, uint32_t Size) { CTR(Indata, Outdata, Size); }
void TBlockCipher64::DecryptCTR(const void* Indata, void* Outdata, uint32_t Size) { CTR(Indata, Outdata, Size); }

}  // namespace qen
