/*
 * Checks T3DES against OpenSSL's DES-EDE3 ciphers for each key form and each chaining mode, and
 * checks stream tails, counter carries, split calls, in-place and dispatched calls, key errors,
 * InitStr keying, the text operations and Base64. Keyed holds one T3DES under the test key and
 * calls its mode members through ModeFn pointers. Because the cipher's chaining value carries from
 * call to call, a test uses a fresh Keyed whenever it needs to start again from the initial
 * vector.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/Streams.h"
#include "common/crypto/DES.h"
#include "common/crypto/Oracle.h"

namespace qen {
namespace {

using test::Bytes;
using test::FromHex;
using test::OracleCipher;
using test::OracleDigest;
using test::Pattern;
using test::ToHex;

using ModeFn = void (TBlockCipher::*)(const void*, void*, uint32_t);

// Pairs a TCipherMode with its two members, so a test can call a mode directly or through
// SetCipherMode and Encrypt or Decrypt.
struct Mode {
  const char* name;
  TCipherMode mode;
  ModeFn encrypt;
  ModeFn decrypt;
};

// Tests pick entries by index: 0 is CBC, 1 CFB8, 2 CFBblock, 3 OFB and 4 CTR, so the order must
// stay.
const Mode kModes[] = {
    {"CBC", cmCBC, &TBlockCipher::EncryptCBC, &TBlockCipher::DecryptCBC},
    {"CFB8", cmCFB8bit, &TBlockCipher::EncryptCFB8bit, &TBlockCipher::DecryptCFB8bit},
    {"CFBblock", cmCFBblock, &TBlockCipher::EncryptCFBblock, &TBlockCipher::DecryptCFBblock},
    {"OFB", cmOFB, &TBlockCipher::EncryptOFB, &TBlockCipher::DecryptOFB},
    {"CTR", cmCTR, &TBlockCipher::EncryptCTR, &TBlockCipher::DecryptCTR},
};

// 24 bytes give the three 8-byte DES keys of the 192-bit form.
const Bytes kKey = Pattern(24, 99);

// A cipher keyed with the 192-bit test key and the given vector (or none).
struct Keyed {
  T3DES cipher;
  // An empty iv is passed as null, and the cipher then starts from the encryption of a zero block.
  explicit Keyed(const Bytes& iv = {}, const Bytes& key = kKey, uint32_t bits = 192) {
    cipher.Init(key.data(), bits, iv.empty() ? nullptr : iv.data());
  }
  // Lengths are in bytes, and the chaining value left by one Run is where the next Run on the same
  // object starts.
  Bytes Run(ModeFn fn, const Bytes& in) {
    Bytes out(in.size());
    (cipher.*fn)(in.data(), out.data(), uint32_t(in.size()));
    return out;
  }
  // Enciphers one 8-byte block with the same key, so a test can build the expected keystream by
  // hand.
  Bytes E(const Bytes& block) {
    Bytes out(8);
    cipher.EncryptECB(block.data(), out.data());
    return out;
  }
};

// Both inputs need at least n bytes.
Bytes Xor(const Bytes& a, const Bytes& b, size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
  return out;
}

// Copies bytes [from, from+n); the caller keeps the range inside b.
Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + long(from), b.begin() + long(from + n)); }

TEST(TripleDES, EcbAgreesWithOracleForEveryKeyForm) {
  // 192 bits: three keys; 128 bits: K3 = K1; 160 bits: K3 = last four key
  // bytes and four zeros; 64 bits: K2 from zeros, K3 = K1.
  const Bytes k = kKey;
  const Bytes zeros(8, 0);
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    uint32_t bits;
    Bytes oracleKey;
  } cases[] = {
      {192, k},
      {128, join({Slice(k, 0, 16), Slice(k, 0, 8)})},
      {160, join({Slice(k, 0, 20), Bytes(4, 0)})},
      {64, join({Slice(k, 0, 8), zeros, Slice(k, 0, 8)})},
  };
  // 64 bytes, or eight ECB blocks.
  const Bytes plain = Pattern(64, 5);
  for (const Case& c : cases) {
    Keyed keyed({}, k, c.bits);
    Bytes ours(plain.size()), back(plain.size());
    // Each block is enciphered and deciphered alone, because ECB carries nothing between blocks.
    for (size_t i = 0; i < plain.size(); i += 8) {
      keyed.cipher.EncryptECB(plain.data() + i, ours.data() + i);
      keyed.cipher.DecryptECB(ours.data() + i, back.data() + i);
    }
    // Comparing hex strings makes a mismatch print in readable form.
    EXPECT_EQ(ToHex(ours), ToHex(OracleCipher("DES-EDE3-ECB", c.oracleKey, {}, plain, true))) << c.bits;
    EXPECT_EQ(back, plain) << c.bits;
  }
}

TEST(TripleDES, PublishedKnownAnswer) {
  const Bytes key = FromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  // 24 bytes, or three blocks.
  const std::string plain = "The qufck brown fox jump";
  Keyed keyed({}, key);
  Bytes out(24);
  for (int i = 0; i < 3; ++i) keyed.cipher.EncryptECB(plain.data() + 8 * i, out.data() + 8 * i);
  EXPECT_EQ(ToHex(out), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
  EXPECT_TRUE(T3DES::SelfTest());
  // The base class's self test reports false, while T3DES passes its own.
  EXPECT_FALSE(TCipher::SelfTest());
  EXPECT_EQ(T3DES::GetId(), 24);
  EXPECT_EQ(T3DES::GetAlgorithm(), "3DES");
  EXPECT_EQ(T3DES::GetMaxKeySize(), 192);
  // Key and block sizes are given in bits.
  EXPECT_EQ(T3DES::GetBlockSize(), 64);
}

TEST(TripleDES, ModesAgreeWithOracle) {
  struct Case {
    const char* oracle;
    ModeFn encrypt;
    ModeFn decrypt;
    bool wholeBlocksOnly;  // the oracle has no stream tail in this mode
  } cases[] = {
      {"DES-EDE3-CBC", &TBlockCipher::EncryptCBC, &TBlockCipher::DecryptCBC, true},
      {"DES-EDE3-CFB8", &TBlockCipher::EncryptCFB8bit, &TBlockCipher::DecryptCFB8bit, false},
      {"DES-EDE3-CFB", &TBlockCipher::EncryptCFBblock, &TBlockCipher::DecryptCFBblock, false},
      {"DES-EDE3-OFB", &TBlockCipher::EncryptOFB, &TBlockCipher::DecryptOFB, false},
  };
  const Bytes iv = Pattern(8, 17);
  for (const Case& c : cases) {
    // 13 and 1 are not multiples of 8, so they check the partial tail a stream mode must handle.
    for (size_t length : {8u, 64u, 13u, 1u, 200u}) {
      // Without padding the oracle's CBC takes only whole blocks.
      if (c.wholeBlocksOnly && length % 8 != 0) continue;
      const Bytes plain = Pattern(length, uint32_t(length));
      for (bool defaultIV : {false, true}) {
        // Without a vector the cipher starts from E(zero block).
        Keyed keyed(defaultIV ? Bytes{} : iv);
        // For the default case the oracle is given the block the cipher starts from, which is the
        // zero block enciphered with the same key.
        const Bytes oracleIV = defaultIV ? keyed.E(Bytes(8, 0)) : iv;
        const Bytes expected = OracleCipher(c.oracle, kKey, oracleIV, plain, true);
        EXPECT_EQ(ToHex(keyed.Run(c.encrypt, plain)), ToHex(expected)) << c.oracle << " " << length;
        // A fresh cipher is needed because enciphering moved keyed's chaining value.
        Keyed back(defaultIV ? Bytes{} : iv);
        EXPECT_EQ(back.Run(c.decrypt, expected), plain) << c.oracle << " " << length;
      }
    }
  }
}

TEST(TripleDES, StreamTailsAreInXorNextKeystream) {
  // 13 bytes: one block, then 5 bytes of in xor E(CV) with CV after the block.
  const Bytes iv = Pattern(8, 23);
  const Bytes plain = Pattern(13, 29);
  // CBC, CFBblock and OFB are taken here; CTR has its own test.
  for (const Mode& m : {kModes[0], kModes[2], kModes[3]}) {
    Keyed keyed(iv);
    const Bytes out = keyed.Run(m.encrypt, plain);
    Bytes cv(8);
    // The chaining value is read after all 13 bytes, tail included.
    keyed.cipher.GetIV(cv.data());
    Keyed ref(iv);
    const Bytes head = ref.Run(m.encrypt, Slice(plain, 0, 8));
    EXPECT_EQ(Slice(out, 0, 8), head) << m.name;
    Bytes cvAfterBlock(8);
    ref.cipher.GetIV(cvAfterBlock.data());
    // The keystream for the tail is E of the chaining value left after the first block; only its
    // first 5 bytes are used.
    const Bytes keystream = ref.E(cvAfterBlock);
    EXPECT_EQ(Slice(out, 8, 5), Xor(Slice(plain, 8, 5), keystream, 5)) << m.name;
    // After a tail the chaining value is that whole keystream block, not the short ciphertext.
    EXPECT_EQ(cv, keystream) << m.name << ": a tail leaves CV = E(previous CV)";
    Keyed back(iv);
    EXPECT_EQ(back.Run(m.decrypt, out), plain) << m.name;
  }
}

// Each case passes two blocks (8 bytes and a tail of 5). The counter is read as one big-endian
// 64-bit number and rises once per block, tail included: fe becomes 0100, all ff wraps to 0 and
// then 1, and 00ff..ff carries into the first byte.
TEST(TripleDES, CounterModeAgainstCodebook) {
  struct Case {
    const char* start;
    const char* afterTwoBlocks;
  } cases[] = {
      {"00000000000000fe", "0000000000000100"},
      {"ffffffffffffffff", "0000000000000001"},
      {"00ffffffffffffff", "0100000000000001"},
  };
  for (const Case& c : cases) {
    const Bytes start = FromHex(c.start);
    const Bytes plain = Pattern(13, 31);
    Keyed keyed(start);
    const Bytes out = keyed.Run(&TBlockCipher::EncryptCTR, plain);
    Bytes counter(8);
    keyed.cipher.GetIV(counter.data());
    EXPECT_EQ(ToHex(counter), c.afterTwoBlocks);
    Keyed ref(start);
    Bytes second = start;
    // Adds one to the last byte and carries left while a byte wraps to zero; the empty body is the
    // whole loop.
    for (int i = 7; i >= 0 && ++second[size_t(i)] == 0; --i) {
    }
    // The first block uses the start value itself, and the second uses the start value plus one.
    const Bytes expected0 = Xor(Slice(plain, 0, 8), ref.E(start), 8);
    const Bytes expected1 = Xor(Slice(plain, 8, 5), ref.E(second), 5);
    EXPECT_EQ(Slice(out, 0, 8), expected0) << c.start;
    EXPECT_EQ(Slice(out, 8, 5), expected1) << c.start;
    Keyed back(start);
    EXPECT_EQ(back.Run(&TBlockCipher::DecryptCTR, out), plain);
  }
}

TEST(TripleDES, SplitCallsContinueOneStream) {
  const Bytes iv = Pattern(8, 37);
  const Bytes plain = Pattern(40, 41);
  // The CFB8 splits cut anywhere, even into an empty piece. The splits of block-based modes cut
  // only at multiples of 8.
  struct Split {
    const Mode* mode;
    std::vector<size_t> pieces;
  } splits[] = {
      {&kModes[1], {3, 5}},  {&kModes[1], {1, 0, 17, 22}},
      {&kModes[0], {16, 24}}, {&kModes[2], {8, 32}}, {&kModes[3], {24, 16}}, {&kModes[4], {8, 8, 24}},
  };
  for (const Split& s : splits) {
    size_t total = 0;
    for (size_t n : s.pieces) total += n;
    // The pieces add up to at most 40 bytes, the size of plain.
    const Bytes data = Slice(plain, 0, total);
    Keyed whole(iv);
    const Bytes once = whole.Run(s.mode->encrypt, data);
    Keyed parts(iv);
    Bytes pieced;
    size_t at = 0;
    for (size_t n : s.pieces) {
      const Bytes out = parts.Run(s.mode->encrypt, Slice(data, at, n));
      pieced.insert(pieced.end(), out.begin(), out.end());
      at += n;
    }
    EXPECT_EQ(pieced, once) << s.mode->name;
  }
}

TEST(TripleDES, EveryModeRoundTripsInPlaceAndThroughDispatch) {
  const Bytes iv = Pattern(8, 43);
  for (const Mode& m : kModes) {
    // Length 0 checks that every mode accepts an empty call.
    for (size_t length : {0u, 1u, 7u, 8u, 13u, 64u, 100u}) {
      const Bytes plain = Pattern(length, uint32_t(length + 1));
      Keyed direct(iv);
      const Bytes expected = direct.Run(m.encrypt, plain);
      // The same buffer as input and output.
      Keyed inPlace(iv);
      Bytes buffer = plain;
      (inPlace.cipher.*m.encrypt)(buffer.data(), buffer.data(), uint32_t(buffer.size()));
      EXPECT_EQ(buffer, expected) << m.name << " in place, " << length;
      // Encrypt and Decrypt follow CipherMode.
      Keyed dispatched(iv);
      dispatched.cipher.SetCipherMode(m.mode);
      Bytes viaMode(length);
      dispatched.cipher.Encrypt(plain.data(), viaMode.data(), uint32_t(length));
      EXPECT_EQ(viaMode, expected) << m.name;
      // Reset puts the chaining value back to the initial vector, so Decrypt starts where Encrypt
      // started.
      dispatched.cipher.Reset();
      dispatched.cipher.Decrypt(viaMode.data(), viaMode.data(), uint32_t(length));
      EXPECT_EQ(viaMode, plain) << m.name << " round trip, " << length;
    }
  }
}

TEST(TripleDES, ChainingValueRestartsOnResetAndSetIV) {
  const Bytes iv = Pattern(8, 47);
  Keyed keyed(iv);
  // After Init the default mode is CBC.
  EXPECT_EQ(keyed.cipher.CipherMode(), cmCBC);
  Bytes cv(8);
  // One CFB8 byte is enough to move the chaining value away from the vector.
  keyed.Run(&TBlockCipher::EncryptCFB8bit, Bytes{1});
  keyed.cipher.GetIV(cv.data());
  EXPECT_NE(cv, iv);
  keyed.cipher.Reset();
  keyed.cipher.GetIV(cv.data());
  EXPECT_EQ(cv, iv);
  const Bytes other = Pattern(8, 53);
  keyed.Run(&TBlockCipher::EncryptOFB, Pattern(16));
  // SetIV replaces the chaining value however far the cipher has run.
  keyed.cipher.SetIV(other.data());
  keyed.cipher.GetIV(cv.data());
  EXPECT_EQ(cv, other);
}

TEST(TripleDES, KeySizesAndUninitialisedUse) {
  T3DES cipher;
  // Each of these sizes is rejected with ECipher and leaves the cipher without a key.
  for (uint32_t bits : {0u, 6u, 193u, 196u, 256u}) {
    try {
      cipher.Init(kKey.data(), bits, nullptr);
      ADD_FAILURE() << bits << " bits accepted";
    } catch (const ECipher& e) {
      EXPECT_STREQ(e.what(), "Invalid key size") << bits;
    }
    EXPECT_FALSE(cipher.Initialized()) << bits;
  }
  uint8_t block[8] = {};
  // Every listed operation needs a key, including Reset, SetIV and GetIV, and fails with
  // EBlockCipher without one.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"EncryptECB", [&] { cipher.EncryptECB(block, block); }},
      {"DecryptECB", [&] { cipher.DecryptECB(block, block); }},
      {"EncryptCBC", [&] { cipher.EncryptCBC(block, block, 8); }},
      {"DecryptCFB8bit", [&] { cipher.DecryptCFB8bit(block, block, 1); }},
      {"EncryptCTR", [&] { cipher.EncryptCTR(block, block, 8); }},
      {"Encrypt", [&] { cipher.Encrypt(block, block, 8); }},
      {"Reset", [&] { cipher.Reset(); }},
      {"SetIV", [&] { cipher.SetIV(block); }},
      {"GetIV", [&] { cipher.GetIV(block); }},
  };
  for (const auto& [name, op] : operations) {
    try {
      op();
      ADD_FAILURE() << name << " ran without a key";
    } catch (const EBlockCipher& e) {
      EXPECT_STREQ(e.what(), "Cipher not initialized") << name;
    }
  }
  // A keyed cipher forgets its key on Burn.
  cipher.Init(kKey.data(), 192, nullptr);
  cipher.Burn();
  EXPECT_THROW(cipher.EncryptECB(block, block), EBlockCipher);
}

// InitStr keys with the digest of the key bytes, cut to at most 192 bits: SHA-1 gives 160 bits,
// MD5 128, and SHA-256 its first 24 bytes. Each result is checked against a cipher keyed directly
// with the oracle digest.
TEST(TripleDES, InitStrKeysWithTheDigestCutToTheLargestKey) {
  const Bytes key = {'c', 'l', 'a', 'v', 'e'};
  struct Case {
    THashClass hash;
    const char* oracle;
    uint32_t bits;
  } cases[] = {{HashClassOf<TSHA1>(), "SHA1", 160}, {HashClassOf<TSHA256>(), "SHA256", 192},
               {HashClassOf<TMD5>(), "MD5", 128}};
  const Bytes plain = Pattern(16, 59);
  for (const Case& c : cases) {
    T3DES viaStr;
    viaStr.InitStr(key, c.hash);
    const Bytes digest = OracleDigest(c.oracle, key);
    Keyed direct({}, digest, c.bits);
    Bytes a(16), b(16);
    viaStr.EncryptCBC(plain.data(), a.data(), 16);
    direct.cipher.EncryptCBC(plain.data(), b.data(), 16);
    EXPECT_EQ(a, b) << c.oracle;
  }
  // The text form hashes UTF-16 code units.
  T3DES text, units;
  // The string is hashed as UTF-16LE code units, so "clave" gives the same key as the bytes
  // c,0,l,0,a,0,v,0,e,0.
  text.InitStr(std::string("clave"), HashClassOf<TSHA1>());
  units.InitStr(Bytes{'c', 0, 'l', 0, 'a', 0, 'v', 0, 'e', 0}, HashClassOf<TSHA1>());
  Bytes a(8), b(8);
  text.EncryptECB(plain.data(), a.data());
  units.EncryptECB(plain.data(), b.data());
  EXPECT_EQ(a, b);
  // A hash class without a digest cannot key anything.
  try {
    T3DES cipher;
    // THash has no digest size, so InitStr fails with ECipher.
    cipher.InitStr(key, HashClassOf<THash>());
    ADD_FAILURE() << "keyed from an abstract hash";
  } catch (const ECipher& e) {
    EXPECT_STREQ(e.what(), "Unable to allocate sufficient memory for hash digest");
  }
}

TEST(TripleDES, StringOperationsUseCfb8AndBase64) {
  const Bytes plain = Pattern(100, 61);
  T3DES cipher;
  cipher.InitStr(Bytes{'k'}, HashClassOf<TSHA1>());
  // EncryptString uses CFB8 whatever mode is set.
  cipher.SetCipherMode(cmOFB);  // ignored by the text operations
  const Bytes text = cipher.EncryptString(plain);
  // 100 bytes give 136 Base64 characters: a line of 76, CR LF, 60 more.
  ASSERT_EQ(text.size(), 138u);
  EXPECT_EQ(text[76], '\r');
  EXPECT_EQ(text[77], '\n');
  T3DES ref;
  ref.InitStr(Bytes{'k'}, HashClassOf<TSHA1>());
  Bytes cfb(100);
  ref.EncryptCFB8bit(plain.data(), cfb.data(), 100);
  const std::string expected = Base64Encode(cfb, true);
  EXPECT_EQ(std::string(text.begin(), text.end()), expected);
  // Reset makes the deciphering start from the same chaining value the enciphering started from.
  cipher.Reset();
  EXPECT_EQ(cipher.DecryptString(text), plain);
}

TEST(TripleDES, TextStringsRoundTrip) {
  // The cases include the empty text, two- and three-byte UTF-8 characters and a four-byte emoji,
  // which is a surrogate pair in UTF-16.
  const std::string texts[] = {"", "a", "contraseña", "€ 100,00", "\xF0\x9F\x98\x80 emoji", std::string(300, 'x')};
  // Many keys, so that enciphered code units include lone surrogates.
  for (int k = 0; k < 40; ++k) {
    for (const std::string& t : texts) {
      T3DES enc, dec;
      enc.InitStr(std::string(1, char('A' + k)), HashClassOf<TSHA1>());
      dec.InitStr(std::string(1, char('A' + k)), HashClassOf<TSHA1>());
      const std::string cipherText = enc.EncryptString(t);
      // ASSERT stops at the first failing key instead of reporting every later one.
      ASSERT_EQ(dec.DecryptString(cipherText), t) << "key " << k;
    }
  }
}

TEST(TripleDES, StreamsRunThroughTheCurrentMode) {
  const Bytes plain = Pattern(20000, 67);
  const Bytes iv = Pattern(8, 71);
  TMemoryStream in;
  // 20000 bytes span many blocks in a single call.
  in.WriteBuffer(plain.data(), int64_t(plain.size()));
  in.SetPosition(0);
  TMemoryStream enciphered;
  Keyed keyed(iv);
  keyed.cipher.SetCipherMode(cmCFB8bit);
  // The return value is the number of bytes processed.
  EXPECT_EQ(keyed.cipher.EncryptStream(in, enciphered, 20000), 20000u);
  Keyed ref(iv);
  const Bytes expected = ref.Run(&TBlockCipher::EncryptCFB8bit, plain);
  ASSERT_EQ(enciphered.Size(), 20000);
  EXPECT_TRUE(std::memcmp(enciphered.Memory(), expected.data(), expected.size()) == 0);

  enciphered.SetPosition(0);
  TMemoryStream back;
  keyed.cipher.Reset();
  // Asking for more than the stream holds reads what is there.
  EXPECT_EQ(keyed.cipher.DecryptStream(enciphered, back, 30000), 20000u);
  ASSERT_EQ(back.Size(), 20000);
  EXPECT_TRUE(std::memcmp(back.Memory(), plain.data(), plain.size()) == 0);
}

TEST(Base64, EncodesWithLineBreaksAndDecodesLeniently) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    const Bytes plain(c.plain, c.plain + std::strlen(c.plain));
    EXPECT_EQ(Base64Encode(plain, true), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), plain);
  }
  // 115 bytes make two 57-byte lines of 76 characters each, each line followed by CR LF, then 4
  // characters for the last byte: 160 in all.
  const Bytes long57 = Pattern(57 * 2 + 1);  // exactly two full lines and a bit
  const std::string text = Base64Encode(long57, true);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  EXPECT_EQ(text.substr(154, 2), "\r\n");
  EXPECT_EQ(text.size(), 156u + 4u);
  EXPECT_EQ(Base64Decode(text), long57);
  // The decoder skips line breaks and accepts a group without its padding ("Zm8" gives "fo").
  EXPECT_EQ(Base64Decode("Zm9v\nYmFy"), (Bytes{'f', 'o', 'o', 'b', 'a', 'r'}));
  EXPECT_EQ(Base64Decode("Zm8"), (Bytes{'f', 'o'}));
  // A character outside the alphabet, data after padding and a single leftover character each fail
  // with EConvertError.
  for (const char* bad : {"Zm9v!", "Zg==Zg==", "Z"}) EXPECT_THROW(Base64Decode(bad), EConvertError) << bad;
}

}  // namespace
}  // namespace qen
