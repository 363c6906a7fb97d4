// Text encodings at the program's boundaries. Text inside the program is
// UTF-8; log files and the text that is enciphered or hashed use the
// Windows-1252 ("ANSI") code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qen {

// UTF-8 to Windows-1252. A code point the code page lacks becomes "?", as
// the platform's conversion does. The five bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D map to the C1 controls U+0081.. of the same value, as Windows does.
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 to UTF-8 (every byte has a mapping).
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 code-point helpers for every place that counts characters.
size_t Utf8Length(std::string_view s);  // in code points
// Substring by code points: start is zero-based, count may run past the end.
std::string Utf8Copy(std::string_view s, size_t start, size_t count = std::string::npos);
std::u32string Utf8ToU32(std::string_view s);  // invalid bytes become U+FFFD
std::string U32ToUtf8(std::u32string_view s);
std::string CodePointToUtf8(char32_t cp);
bool IsValidUtf8(std::string_view s);

// Upper and lower case of Latin-1 letters (accented Spanish letters
// included), other code points unchanged.
std::string Utf8UpperCase(std::string_view s);
std::string Utf8LowerCase(std::string_view s);
// ASCII-only case folding (the platform's UpperCase/LowerCase).
std::string AsciiUpperCase(std::string_view s);
std::string AsciiLowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive

}  // namespace qen
