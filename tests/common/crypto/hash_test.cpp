/*
 * Checks the MD5, SHA1 and SHA256 hash objects made through THashClass against an oracle digest,
 * fixed published digests and each other. Digest() is the shared path: it creates an object from a
 * class, calls Init, feeds each piece through Update and reads GetHashSize()/8 bytes from Final,
 * so most cases go through the same Init, Update, Final order. The remaining cases cover the class
 * answers and self-test, UTF-16 feeding of text, the EHash raised outside an Init to Final
 * session, and hashing from a stream.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Streams.h"
#include "common/crypto/Hash.h"
#include "common/crypto/Oracle.h"

namespace qen {
namespace {

using test::Bytes;
using test::FromHex;
using test::OracleDigest;
using test::Pattern;
using test::ToHex;

// Pairs the name the oracle knows an algorithm by with the class under test, so one loop can
// compare both for every algorithm.
struct Algorithm {
  const char* oracleName;
  THashClass cls;
};

const Algorithm kAlgorithms[] = {
    {"MD5", HashClassOf<TMD5>()},
    {"SHA1", HashClassOf<TSHA1>()},
    {"SHA256", HashClassOf<TSHA256>()},
};

// GetHashSize is in bits, so SHA256's 256 gives a 32-byte buffer; each piece goes to Update in
// order through one object, with its size narrowed to uint32_t.
Bytes Digest(const THashClass& cls, const std::vector<Bytes>& pieces) {
  auto hash = cls.Create();
  hash->Init();
  for (const Bytes& piece : pieces) hash->Update(piece.data(), uint32_t(piece.size()));
  Bytes digest(size_t(cls.GetHashSize() / 8));
  hash->Final(digest.data());
  return digest;
}

TEST(Hash, AgreesWithOracleAroundBlockBoundaries) {
  for (const Algorithm& a : kAlgorithms) {
    // With 64-byte blocks, a 1-byte pad marker and an 8-byte length, 55 bytes is the longest
    // message that pads into one block and 56 needs a second. 63, 64 and 65 straddle a block edge,
    // and 1000000 covers long multi-block input.
    for (size_t length : {0u, 1u, 3u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 1000000u}) {
      // Seeding the pattern with the length gives each length different content, not a prefix of
      // the next one.
      const Bytes data = Pattern(length, uint32_t(length));
      EXPECT_EQ(ToHex(Digest(a.cls, {data})), ToHex(OracleDigest(a.oracleName, data)))
          << a.oracleName << " of " << length << " bytes";
    }
  }
}

TEST(Hash, SplitFeedingEqualsOneCall) {
  const Bytes data = Pattern(1000, 7);
  // Piece sizes that cross block boundaries at every offset, with empty pieces.
  const std::vector<std::vector<size_t>> splits = {
      {1, 63, 64, 872}, {0, 55, 1, 0, 8, 936}, {64, 64, 64, 808}, {999, 1}, {7, 13, 21, 34, 55, 89, 144, 233, 404}};
  for (const Algorithm& a : kAlgorithms) {
    const Bytes whole = Digest(a.cls, {data});
    for (const auto& split : splits) {
      std::vector<Bytes> pieces;
      size_t at = 0;
      for (size_t n : split) {
        // Each piece copies the next n bytes of data; the 0 entries give empty pieces, which must
        // leave the digest unchanged.
        pieces.emplace_back(data.begin() + long(at), data.begin() + long(at + n));
        at += n;
      }
      // Guards the split table itself: each row must add up to the 1000 bytes, as all five do, or
      // the digests would cover different data.
      ASSERT_EQ(at, data.size());
      EXPECT_EQ(Digest(a.cls, pieces), whole) << a.oracleName;
    }
  }
}

TEST(Hash, PublishedVectors) {
  // 56 bytes, so by the padding rule above the message needs two blocks.
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string million(1000000, 'a');
  struct Case {
    THashClass cls;
    std::string message;
    const char* digest;
  } cases[] = {
      {HashClassOf<TMD5>(), "", "d41d8cd98f00b204e9800998ecf8427e"},
      {HashClassOf<TMD5>(), "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {HashClassOf<TMD5>(), "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {HashClassOf<TMD5>(), million, "7707d6ae4e027c70eea2a935c2296f21"},
      {HashClassOf<TSHA1>(), "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {HashClassOf<TSHA1>(), twoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {HashClassOf<TSHA1>(), million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {HashClassOf<TSHA256>(), "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {HashClassOf<TSHA256>(), twoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {HashClassOf<TSHA256>(), million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // The expected digests are lowercase hex, so ToHex must produce lowercase for these to match.
    EXPECT_EQ(ToHex(Digest(c.cls, {Bytes(c.message.begin(), c.message.end())})), c.digest)
        << c.cls.GetAlgorithm() << " of " << c.message.size() << " bytes";
  }
}

// The THash row expects -1, an empty name and a failing self-test, the answers of a class with no
// real algorithm behind it.
TEST(Hash, ClassAnswersAndSelfTest) {
  struct Case {
    THashClass cls;
    int id;
    const char* algorithm;
    int size;
    bool selfTest;
  } cases[] = {
      {HashClassOf<TMD5>(), 16, "MD5", 128, true},
      {HashClassOf<TSHA1>(), 2, "SHA1", 160, true},
      {HashClassOf<TSHA256>(), 28, "SHA256", 256, true},
      {HashClassOf<THash>(), -1, "", -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cls.GetId(), c.id);
    EXPECT_EQ(c.cls.GetAlgorithm(), c.algorithm);
    EXPECT_EQ(c.cls.GetHashSize(), c.size);
    EXPECT_EQ(c.cls.SelfTest(), c.selfTest) << c.algorithm;
    // An object made by Create must report the same id and bit size as the class that made it.
    auto object = c.cls.Create();
    EXPECT_EQ(object->Id(), c.id);
    EXPECT_EQ(object->HashSize(), c.size);
  }
}

TEST(Hash, TextIsFedAsUtf16CodeUnits) {
  // Runs a feed on a fresh TSHA1 and returns its 20-byte digest, SHA1 being 160 bits.
  auto digestOf = [](auto feed) {
    TSHA1 hash;
    hash.Init();
    feed(hash);
    Bytes digest(20);
    hash.Final(digest.data());
    return digest;
  };
  // "a", "ñ" and U+1F600 (a surrogate pair), low byte first.
  const Bytes units = {'a', 0, 0xF1, 0, 0x3D, 0xD8, 0x00, 0xDE};
  // A std::string is taken as UTF-8 and hashed as UTF-16 little-endian code units, so the
  // four-byte UTF-8 character has to become the two-unit surrogate pair in units.
  EXPECT_EQ(digestOf([](THash& h) { h.UpdateStr(std::string("a\xC3\xB1\xF0\x9F\x98\x80")); }),
            digestOf([&](THash& h) { h.Update(units.data(), uint32_t(units.size())); }));
  // The expected value is SHA1 of the three bytes a, b, c, so a Bytes argument is hashed byte for
  // byte, without widening to UTF-16.
  EXPECT_EQ(digestOf([](THash& h) { h.UpdateStr(Bytes{'a', 'b', 'c'}); }),
            FromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST(Hash, UninitialisedObjectRaisesAndKeepsItsState) {
  for (const Algorithm& a : kAlgorithms) {
    auto hash = a.cls.Create();
    // 32 bytes holds the largest digest of the three, SHA256's.
    uint8_t digest[32];
    const uint8_t byte = 1;
    try {
      // Update before any Init must raise EHash with exactly this message.
      hash->Update(&byte, 1);
      ADD_FAILURE() << "Update before Init did not raise";
    } catch (const EHash& e) {
      EXPECT_STREQ(e.what(), "Hash not initialized");
    }
    hash->Init();
    hash->Update("abc", 3);
    hash->Final(digest);
    // Final ends the session, so the object is no longer initialised and a second Final raises.
    EXPECT_FALSE(hash->Initialized());
    EXPECT_THROW(hash->Final(digest), EHash) << a.oracleName << ": second Final";
    // A new Init starts a fresh digest on the same object.
    hash->Init();
    hash->Update("abc", 3);
    hash->Final(digest);
    // Only the first GetHashSize()/8 bytes of the shared 32-byte buffer are compared.
    EXPECT_EQ(ToHex(Bytes(digest, digest + a.cls.GetHashSize() / 8)),
              ToHex(OracleDigest(a.oracleName, Bytes{'a', 'b', 'c'})));
  }
}

TEST(Hash, UpdateStreamReadsInPieces) {
  const Bytes data = Pattern(20000, 3);
  struct Case {
    uint32_t size;  // bytes asked for
    size_t fed;     // bytes the stream can give
  } cases[] = {{20000, 20000}, {8192, 8192}, {100, 100}, {0, 0}, {30000, 20000}};
  for (const Case& c : cases) {
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), int64_t(data.size()));
    // The hash must equal that of the first c.fed bytes, so UpdateStream reads from position 0;
    // the position is set there after filling.
    stream.SetPosition(0);
    TSHA256 hash;
    hash.Init();
    hash.UpdateStream(stream, c.size);
    Bytes digest(32);
    hash.Final(digest.data());
    EXPECT_EQ(digest, OracleDigest("SHA256", Bytes(data.begin(), data.begin() + long(c.fed)))) << c.size;
  }
}

}  // namespace
}  // namespace qen
