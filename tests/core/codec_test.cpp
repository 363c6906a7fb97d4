/*
 * Tests conversion between a single-byte code page and UTF-8, and the UTF-8 helpers for length,
 * substrings, validation and case.
 */
#include <gtest/gtest.h>

#include "core/Codec.h"

namespace qen {
namespace {

// Every byte must map to exactly one code point and map back to itself, so no byte is lost on the
// way to UTF-8.
TEST(Codec, EveryAnsiByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string ansi(1, static_cast<char>(b));
    const std::string utf8 = AnsiToUtf8(ansi);
    EXPECT_TRUE(IsValidUtf8(utf8)) << b;
    EXPECT_EQ(Utf8Length(utf8), 1u) << b;
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi) << b;
  }
}

// Bytes such as 0x81 or 0x9D keep their own value as a code point, while 0x80, 0x92 and 0x9F map
// to code points above U+00FF.
TEST(Codec, KnownMappings) {
  struct Case {
    uint8_t byte;
    char32_t cp;
  } cases[] = {
      {0x41, U'A'},    {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
      {0x90, 0x0090},  {0x9D, 0x009D}, {0x9F, 0x0178}, {0xD1, 0x00D1}, {0xF1, 0x00F1},
      {0x92, 0x2019},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToU32(AnsiToUtf8(std::string(1, static_cast<char>(c.byte)))),
              std::u32string(1, c.cp))
        << int(c.byte);
  }
}

TEST(Codec, UnmappableAndInvalidBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("a\xE2\x82\xAC" "b"), "a\x80" "b");       // euro sign
  EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");                    // CJK
  EXPECT_EQ(Utf8ToAnsi("\xF0\x9F\x98\x80"), "?");                // emoji: one "?"
  EXPECT_EQ(Utf8ToAnsi("\xC2\x80"), "?");                        // U+0080 is not 0x80
  EXPECT_EQ(Utf8ToAnsi("x\xFFy"), "x?y");                        // invalid byte
  EXPECT_EQ(Utf8ToAnsi("\xC3"), "?");                            // truncated
}

// Utf8Copy counts code points from index 0, and a start past the end gives an empty string. A
// surrogate code point is written as U+FFFD. Utf8UpperCase changes ñ and ú but leaves ÿ and × as
// they are, while AsciiUpperCase touches only ASCII letters.
TEST(Codec, Utf8Helpers) {
  const std::string s = "Añoß€x";
  EXPECT_EQ(Utf8Length(s), 6u);
  EXPECT_EQ(Utf8Copy(s, 1, 3), "ñoß");
  EXPECT_EQ(Utf8Copy(s, 4), "€x");
  EXPECT_EQ(Utf8Copy(s, 10, 2), "");
  EXPECT_EQ(U32ToUtf8(Utf8ToU32(s)), s);
  EXPECT_EQ(CodePointToUtf8(0xD800), "\xEF\xBF\xBD");
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_EQ(Utf8UpperCase("ñandú ÿ ×"), "ÑANDÚ ÿ ×");
  EXPECT_EQ(Utf8LowerCase("ÉXITO ÷"), "éxito ÷");
  EXPECT_EQ(AsciiUpperCase("ñandu"), "ñANDU");
  EXPECT_TRUE(SameText("Abc", "aBC"));
  EXPECT_FALSE(SameText("Abc", "aBCd"));
}

}  // namespace
}  // namespace qen
