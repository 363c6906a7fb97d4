/*
 * Checks TCryptoServices: Encrypt turns UTF-8 text into ANSI bytes, puts 4 salt bytes in front,
 * enciphers them with 3DES in CFB8 keyed by the SHA-1 of the CipherKey setting, and returns
 * uppercase hex; Decrypt reverses this. The fixture sets CipherKey to the test key before each
 * test through Overrides, which later tests use to change the key or read it from a written
 * settings file. The file also covers the raw byte form, the hex helpers, the digests and salt
 * generation.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/Settings.h"
#include "core/Codec.h"
#include "common/crypto/CryptoServices.h"
#include "common/crypto/Oracle.h"
#include "support/ScopedSettings.h"
#include "support/TestFiles.h"
#include "support/TestSecrets.h"

namespace qen {
namespace {

using test::Bytes;
using test::FromHex;
using test::OracleCipher;
using test::OracleDigest;
using test::Pattern;
using test::ToHex;

// Key material of the tests only.
const char* const kTestKey = "00112233445566778899AABBCCDDEEFF";

class CryptoServices : public ::testing::Test {
protected:
  // Overrides is a member, so the key override stays in place for the whole test.
  void SetUp() override { Overrides.Set(SettingKeys::CipherKey, kTestKey); }

  test::ScopedSettings Overrides;
};

TEST_F(CryptoServices, CipherTextIsTripleDesCfb8OfSaltAndAnsiBytes) {
  // Keyed with SHA-1 of the key material (K3 = last four digest bytes and
  // four zeros), starting from E(zero block).
  Bytes key = OracleDigest("SHA1", FromHex(kTestKey));
  // The 20-byte SHA-1 digest plus four zeros is the oracle's form of a 160-bit key.
  key.resize(24, 0);
  // The starting vector is the zero block enciphered under that key.
  const Bytes iv = OracleCipher("DES-EDE3-ECB", key, {}, Bytes(8, 0), true);
  const std::string cipherText = TCryptoServices::Encrypt("Año €5");
  // "Año €5" is 6 ANSI bytes, and with the 4 salt bytes that makes 10 bytes, or 20 hex digits.
  ASSERT_EQ(cipherText.size(), 2u * (4 + 6));
  EXPECT_EQ(cipherText.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  const Bytes plain = OracleCipher("DES-EDE3-CFB8", key, iv, FromHex(cipherText), false);
  EXPECT_EQ(Bytes(plain.begin() + 4, plain.end()), (Bytes{'A', 0xF1, 'o', ' ', 0x80, '5'}));
  // The first 4 deciphered bytes are the salt, and none of them may be 255.
  for (size_t i = 0; i < 4; ++i) EXPECT_LT(plain[i], 255) << "salt byte " << i;
}

TEST_F(CryptoServices, EncryptThenDecryptGivesTheTextBack) {
  const std::string texts[] = {"", "a", "usuario", "contraseña con ñ y €", std::string(500, 'z'), "x\ty\r\n"};
  for (const std::string& text : texts) {
    const std::string first = TCryptoServices::Encrypt(text);
    // Each ANSI byte, salt included, becomes two hex digits.
    EXPECT_EQ(first.size(), 2 * (Utf8ToAnsi(text).size() + 4)) << text;
    EXPECT_EQ(TCryptoServices::Decrypt(first), text);
    if (!text.empty()) {
      const std::string second = TCryptoServices::Encrypt(text);
      // A new salt on each call makes two cipher texts of the same text differ.
      EXPECT_NE(first, second) << "the same salt twice for " << text;
      EXPECT_EQ(TCryptoServices::Decrypt(second), text);
    }
  }
  // Outside the code page, and cut at a zero character.
  EXPECT_EQ(TCryptoServices::Decrypt(TCryptoServices::Encrypt("Ω")), "?");
  EXPECT_EQ(TCryptoServices::Decrypt(TCryptoServices::Encrypt(std::string("ab\0cd", 5))), "ab");
}

TEST_F(CryptoServices, RawFormKeepsZeroBytes) {
  for (const Bytes& value : {Bytes{}, Bytes{0}, Bytes{1, 0, 2, 0}, Pattern(300)}) {
    const Bytes cipherText = TCryptoServices::RawEncrypt(value);
    // The raw form adds only the 4 salt bytes and keeps zero bytes.
    EXPECT_EQ(cipherText.size(), value.size() + 4);
    EXPECT_EQ(TCryptoServices::RawDecrypt(cipherText), value);
  }
  // Fewer bytes than the salt gives an empty result.
  EXPECT_EQ(TCryptoServices::RawDecrypt(Bytes{1, 2, 3}), Bytes{});
}

TEST_F(CryptoServices, ShortOrMalformedCipherTextGivesWhatIsLeft) {
  // Up to 8 hex digits there is at most the salt, so nothing is left to decipher.
  for (const char* text : {"", "A", "0011", "0011223", "00112233"}) {
    EXPECT_EQ(TCryptoServices::Decrypt(text), "") << text;
  }
  // A bad pair stops the conversion; the rest is deciphered from zeros and
  // no error is raised.
  const std::string good = TCryptoServices::Encrypt("abcdef");
  // The bad pair is the sixth byte, which falls inside the text after the salt.
  EXPECT_NO_THROW(TCryptoServices::Decrypt(good.substr(0, 10) + "ZZ" + good.substr(12)));
}

TEST_F(CryptoServices, HexConversions) {
  struct Case {
    const char* hex;
    Bytes bytes;
  } cases[] = {
      {"0a1B", {10, 27}}, {"0aZZ1b", {10, 0, 0}}, {"abc", {171}}, {"", {}}, {"Z0ff", {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(TCryptoServices::HexToBytes(c.hex), c.bytes) << c.hex;
  // BytesToHex writes uppercase digits.
  EXPECT_EQ(TCryptoServices::BytesToHex({0, 171, 255}), "00ABFF");
  EXPECT_EQ(TCryptoServices::BytesToHex({}), "");
}

TEST_F(CryptoServices, DigestsOfAnsiBytesInUpperCaseHex) {
  EXPECT_EQ(TCryptoServices::Hash_MD5(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(TCryptoServices::Hash_SHA1("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(TCryptoServices::Hash_SHA256("abc"),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  for (const std::string& text : {std::string(""), std::string("ñandú €"), std::string(200, 'q')}) {
    // Hash is the same as Hash_SHA256.
    EXPECT_EQ(TCryptoServices::Hash(text), TCryptoServices::Hash_SHA256(text));
    const std::string ansi = Utf8ToAnsi(text);
    std::string expected = ToHex(OracleDigest("MD5", Bytes(ansi.begin(), ansi.end())));
    // The oracle's hex is lowercase, so it is raised to match.
    for (char& c : expected) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(TCryptoServices::Hash_MD5(text), expected) << text;
  }
}

TEST_F(CryptoServices, SaltBytesStayBelow255) {
  std::set<uint8_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const Bytes salt = TCryptoServices::GenerateSalt();
    ASSERT_EQ(salt.size(), 4u);
    seen.insert(salt.begin(), salt.end());
  }
  // Across 4000 salt bytes, 255 never appears and more than 200 distinct values do, so the salt is
  // spread over the range.
  EXPECT_EQ(seen.count(255), 0u);
  EXPECT_GT(seen.size(), 200u);
}

TEST_F(CryptoServices, KeyComesFromTheSettings) {
  EXPECT_EQ(TCryptoServices::GetKey(), FromHex(kTestKey));
  const std::string cipherText = TCryptoServices::Encrypt("secreto");
  Overrides.Set(SettingKeys::CipherKey, "FFEEDDCCBBAA99887766554433221100");
  // A cipher text made under one key does not decipher to its text under another.
  EXPECT_NE(TCryptoServices::Decrypt(cipherText), "secreto");
  // The bad keys are empty, too short, holding a non-hex digit, and too long; each error names the
  // setting but must not hold the key.
  for (const char* bad : {"", "0011", "00112233445566778899AABBCCDDEEFG", "00112233445566778899AABBCCDDEEFF00"}) {
    Overrides.Set(SettingKeys::CipherKey, bad);
    try {
      TCryptoServices::Encrypt("x");
      ADD_FAILURE() << "accepted the key " << bad;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("CipherKey"), std::string::npos);
      // The empty key is skipped because find("") matches at position 0.
      if (*bad != '\0') {
        EXPECT_EQ(std::string(e.what()).find(bad), std::string::npos) << "the key leaked";
      }
    }
  }
}

TEST_F(CryptoServices, CredentialsInAWrittenSettingsFileDecipherUnderItsKey) {
  // What the operator's settings file holds: a key of its own and the
  // credentials enciphered under it.
  const test::TempDir folder("qen-crypto-settings");
  const std::string dir = folder.str();
  const std::string key = test::RandomHex(16), user = "usuario-" + test::RandomHex(3), password = test::RandomHex(10);
  Overrides.Set(SettingKeys::CipherKey, key);
  const std::string cipherUser = TCryptoServices::Encrypt(user), cipherPassword = TCryptoServices::Encrypt(password);
  // With the overrides cleared, the key and credentials can come only from the file.
  Overrides.ClearOverrides();
  TSettings::WriteFile(dir + "/qen-installer.ini", {{SettingKeys::CipherKey, key},
                                                    {SettingKeys::DistServerUserName, cipherUser},
                                                    {SettingKeys::DistServerPassword, cipherPassword}});
  // Decrypt now reads CipherKey from the written file, so the credentials decipher under the
  // file's own key.
  Overrides.SetFile(dir + "/qen-installer.ini");
  EXPECT_EQ(TCryptoServices::Decrypt(TSettings::Get(SettingKeys::DistServerUserName)), user);
  EXPECT_EQ(TCryptoServices::Decrypt(TSettings::Get(SettingKeys::DistServerPassword)), password);
}

}  // namespace
}  // namespace qen
