/*
 * Converts text between UTF-8 and Windows-1252, and works on UTF-8 one code point at a time.
 * DecodeOne is the single UTF-8 reader that every routine here steps through. A byte it cannot
 * read is consumed alone and flagged, and each caller decides what to do with it: "?" in
 * Utf8ToAnsi, the raw byte kept in MapCodePoints, U+FFFD in Utf8ToU32, a count of one in
 * Utf8Length and Utf8Copy, and false in IsValidUtf8. AppendUtf8 writes code points back, and the
 * case functions hand MapCodePoints a mapping for each code point.
 */
#include "core/Codec.h"

namespace qen {

namespace {

// Code points of the Windows-1252 bytes 0x80..0x9F. The five bytes the code
// page leaves undefined map to the C1 control of the same value, as Windows'
// own conversion does.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F equal their code point, as in Latin-1.
char32_t AnsiByteToCodePoint(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
  return b;
}

// Returns -1 when the code page has no byte for cp. Code points from 0xA0 to 0xFF map to
// themselves, so only the 0x80..0x9F range needs the table search.
int CodePointToAnsiByte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// Decodes one code point at s[i]; advances i. Invalid or truncated sequences,
// overlong forms, surrogates and values past U+10FFFF consume one byte and
// give U+FFFD.
char32_t DecodeOne(std::string_view s, size_t& i, bool& valid) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  valid = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2; cp = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
  } else {
    valid = false;
    ++i;
    return 0xFFFD;
  }
  // A lead byte whose sequence would run past the end fails here, before any continuation byte is
  // read, so s is never read out of bounds.
  if (i + len > s.size()) {
    valid = false;
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      valid = false;
      ++i;
      return 0xFFFD;
    }
    // For C3 A9, cp starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The min check rejects overlong forms: C0 80 assembles to 0, which is below 0x80, so only its
  // first byte is consumed and U+FFFD is returned.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    ++i;
    return 0xFFFD;
  }
  // Only a fully valid sequence advances i by its whole length.
  i += len;
  return cp;
}

// Expects cp to be at most U+10FFFF and not a surrogate. Outside MapCodePoints, values reach it
// only through CodePointToUtf8, which replaces bad ones first.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <typename F>
std::string MapCodePoints(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  bool valid = true;
  while (i < s.size()) {
    const size_t start = i;
    const char32_t cp = DecodeOne(s, i, valid);
    if (!valid) {
      // DecodeOne consumed one byte, so this copies that single byte unchanged and resumes at the
      // next.
      out.append(s.substr(start, i - start));  // keep bytes we cannot read
      continue;
    }
    AppendUtf8(out, f(cp));
  }
  return out;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  bool valid = true;
  while (i < utf8.size()) {
    const char32_t cp = DecodeOne(utf8, i, valid);
    // Each unreadable byte becomes its own "?", as does each code point the code page lacks.
    const int b = valid ? CodePointToAnsiByte(cp) : -1;
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  // Twice the size is only a hint: bytes below 0x80 take one UTF-8 byte, 0xA0..0xFF take two, and
  // some 0x80..0x9F mappings take three.
  out.reserve(ansi.size() * 2);
  for (char c : ansi) AppendUtf8(out, AnsiByteToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  bool valid = true;
  while (i < s.size()) {
    DecodeOne(s, i, valid);
    // An unreadable byte counts as one code point, the same way Utf8Copy steps over it.
    ++n;
  }
  return n;
}

std::string Utf8Copy(std::string_view s, size_t start, size_t count) {
  size_t i = 0;
  bool valid = true;
  // If start passes the end, from equals s.size() and the result is empty.
  for (size_t n = 0; n < start && i < s.size(); ++n) DecodeOne(s, i, valid);
  const size_t from = i;
  for (size_t n = 0; n < count && i < s.size(); ++n) DecodeOne(s, i, valid);
  return std::string(s.substr(from, i - from));
}

std::u32string Utf8ToU32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  bool valid = true;
  while (i < s.size()) out += DecodeOne(s, i, valid);
  return out;
}

std::string U32ToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) out += CodePointToUtf8(cp);
  return out;
}

std::string CodePointToUtf8(char32_t cp) {
  // Surrogates and values past U+10FFFF become U+FFFD, so the output is never ill-formed UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  std::string out;
  AppendUtf8(out, cp);
  return out;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  bool valid = true;
  while (i < s.size()) {
    DecodeOne(s, i, valid);
    if (!valid) return false;
  }
  return true;
}

std::string Utf8UpperCase(std::string_view s) {
  return MapCodePoints(s, [](char32_t cp) -> char32_t {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    // Latin-1 small letters lie 32 above their capitals. U+00F7, the division sign, is skipped,
    // and U+00FF is left unchanged because it is outside the range.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
    return cp;
  });
}

std::string Utf8LowerCase(std::string_view s) {
  return MapCodePoints(s, [](char32_t cp) -> char32_t {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    // U+00D7, the multiplication sign, is the gap. U+00DF lies outside the range and stays as it
    // is.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    return cp;
  });
}

std::string AsciiUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string AsciiLowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  // Byte lengths that differ fail at once. Only ASCII letters are folded, so every other byte must
  // match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace qen
