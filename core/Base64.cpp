/*
 * Converts bytes to and from base64 text using the standard alphabet with '=' padding. The encoder
 * can break lines with CRLF every 76 characters. One decoder skips whitespace and throws
 * EConvertError on bad input; the other decodes strictly and returns false instead. DecodeChar
 * maps a character back to its 6-bit value for both decoders and returns -1 for anything outside
 * the alphabet.
 */
#include "core/Base64.h"

#include "core/Exception.h"

namespace qen {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const uint8_t* data, size_t size, bool lineBreaks) {
  std::string out;
  // Four characters per three bytes, rounded up, plus two for each CRLF, since 57 input bytes fill
  // one 76-character line. For example, 10 bytes need 16 characters.
  out.reserve((size + 2) / 3 * 4 + (lineBreaks ? (size / 57 + 1) * 2 : 0));
  size_t lineChars = 0;
  auto put = [&](char c) {
    // The break goes in before the 77th character, so output never ends with CRLF. Exactly 76
    // characters get no break.
    if (lineBreaks && lineChars == kLineLength) {
      out += "\r\n";
      lineChars = 0;
    }
    out += c;
    ++lineChars;
  };
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  // A tail of one byte gives two characters plus "=="; two bytes give three plus "=". For example,
  // byte 0x00 encodes as "AA==".
  if (size - i == 1) {
    const uint32_t v = uint32_t(data[i]) << 16;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put('=');
    put('=');
  } else if (size - i == 2) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put('=');
  }
  return out;
}

std::vector<uint8_t> Base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int pending = 0;  // characters collected in the current group of four
  bool padded = false;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    // After any '=' only whitespace or more '=' may follow. A later data character throws, so
    // "QQ==QQ" fails.
    if (c == '=') {
      padded = true;
      continue;
    }
    const int v = DecodeChar(c);
    if (v < 0 || padded)
      throw EConvertError("Decoding Base64 text: invalid character at position " + std::to_string(pos + 1));
    acc = acc << 6 | uint32_t(v);
    if (++pending == 4) {
      out.push_back(uint8_t(acc >> 16));
      out.push_back(uint8_t(acc >> 8));
      out.push_back(uint8_t(acc));
      acc = 0;
      pending = 0;
    }
  }
  // One leftover character holds only 6 bits, which is not a whole byte. Two characters (12 bits)
  // give one byte and drop the low 4 bits; three (18 bits) give two bytes and drop 2.
  if (pending == 1) throw EConvertError("Decoding Base64 text: the text ends in the middle of a byte");
  if (pending == 2) out.push_back(uint8_t(acc >> 4));
  if (pending == 3) {
    out.push_back(uint8_t(acc >> 10));
    out.push_back(uint8_t(acc >> 2));
  }
  return out;
}

bool TryBase64DecodeStrict(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  // No whitespace is skipped here: DecodeChar rejects it. Empty text returns true with empty
  // output.
  if (text.size() % 4 != 0) return false;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Padding is recognised only in the final group; '=' anywhere else fails in DecodeChar. For
    // example, "QQ==" has pad 2 and yields one byte.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      // Padding positions count as zero bits, so the bytes they cover are left out below.
      const int v = k >= 4 - pad ? 0 : DecodeChar(text[i + static_cast<size_t>(k)]);
      if (v < 0) return false;
      n = (n << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return true;
}

}  // namespace qen
