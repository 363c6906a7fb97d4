/*
 * Finds and escapes control characters in names. ControlLength classifies the byte at one
 * position, and both HasControlCharacter and VisibleName walk the text byte by byte through it.
 */
#include "common/ControlCharacters.h"

namespace qen {

namespace {

// The length of the control character at AText[AAt]: 1 for C0 and DEL, 2
// for a C1 control in UTF-8, 0 for anything else.
size_t ControlLength(std::string_view AText, size_t AAt) {
  const auto byte = static_cast<unsigned char>(AText[AAt]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  // A 0xC2 as the last byte has no second byte to check, so it counts as ordinary text.
  if (byte != 0xC2 || AAt + 1 >= AText.size()) return 0;
  const auto next = static_cast<unsigned char>(AText[AAt + 1]);
  return next >= 0x80 && next <= 0x9F ? 2 : 0;
}

}  // namespace

bool HasControlCharacter(std::string_view AText) {
  for (size_t i = 0; i < AText.size(); ++i)
    if (ControlLength(AText, i) != 0) return true;
  return false;
}

std::string VisibleName(std::string_view AText) {
  static const char hex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    const size_t length = ControlLength(AText, i);
    if (length == 0) {
      shown += c;
    } else if (length == 2) {
      const auto code = static_cast<unsigned char>(AText[++i]);
      shown += std::string{'\\', 'u', '0', '0', hex[code >> 4], hex[code & 15]};
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      const auto code = static_cast<unsigned char>(c);
      // For example byte 0x01 gives \x01 and DEL gives \x7F.
      shown += std::string{'\\', 'x', hex[code >> 4], hex[code & 15]};
    }
  }
  return shown;
}

}  // namespace qen
