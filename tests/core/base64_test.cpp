/*
 * Tests the Base64 encoder and its two decoders. Short inputs round-trip through the standard
 * alphabet with "=" padding, and a true second argument to the encoder breaks lines every 76
 * characters. On malformed text the lenient Base64Decode throws EConvertError, while
 * TryBase64DecodeStrict returns false.
 */
#include <gtest/gtest.h>

#include "core/Base64.h"
#include "core/Exception.h"

namespace qen {
namespace {

using Bytes = std::vector<uint8_t>;

// Holds each byte value 0 to 255 once, so a round trip of it covers every byte.
Bytes AllByteValues() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

// Inputs of 0 to 3 bytes give two, one or no "=", and 0xFB 0xFF yields the sextets 62 and 63,
// which are '+' and '/'.
TEST(Base64, StandardAlphabetAndPadding) {
  struct Case {
    Bytes plain;
    const char* text;
  } cases[] = {{{}, ""}, {{'M'}, "TQ=="}, {{'M', 'a'}, "TWE="}, {{'M', 'a', 'n'}, "TWFu"}, {{0xFB, 0xFF}, "+/8="}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.plain);
    Bytes out;
    EXPECT_TRUE(TryBase64DecodeStrict(c.text, out));
    EXPECT_EQ(out, c.plain);
  }
  EXPECT_EQ(Base64Decode(Base64Encode(AllByteValues(), true)), AllByteValues());
}

TEST(Base64, LineBreaksEvery76Characters) {
  // 57 bytes make one 76-character line, so 115 bytes give breaks at 76 and 154 (76 + 2 + 76) and
  // a last line that ends in padding.
  const std::string text = Base64Encode(Bytes(57 * 2 + 1, 'x'), true);
  EXPECT_EQ(text.find("\r\n"), 76u);
  EXPECT_EQ(text.find("\r\n", 78), 154u);
  EXPECT_EQ(text.substr(text.size() - 2), "==") << "no break after the last line";
  EXPECT_EQ(Base64Encode(Bytes(57, 'x'), true).find('\r'), std::string::npos);
}

TEST(Base64, BadInput) {
  for (const char* bad : {"Zm9v!", "Zg==Zg==", "Z"}) EXPECT_THROW(Base64Decode(bad), EConvertError) << bad;
  EXPECT_EQ(Base64Decode("Zm8"), (Bytes{'f', 'o'})) << "missing padding is accepted when lenient";
  Bytes out;
  // Strict decoding refuses missing padding, embedded line breaks, data after padding and padding
  // at the start.
  for (const char* bad : {"Zm8", "Zm9v\nYmFy", "Zg==Zg==", "Zm9v!A==", "=AAA"})
    EXPECT_FALSE(TryBase64DecodeStrict(bad, out)) << bad;
}

}  // namespace
}  // namespace qen
