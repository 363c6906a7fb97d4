// The templating of TUtil and the SQL literals it is built from.
#include <cmath>

#include "common/Util.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/FormatFloat.h"
#include "core/SysUtils.h"

namespace qen {

namespace {

// Left-pads the decimal digits with zeros up to width and keeps longer values whole, so Pad(7, 2)
// gives "07" and Pad(12345, 4) gives "12345".
std::string Pad(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

// SQL date and time literals are fixed: ":" is always the time separator,
// whatever the regional settings, so the engines can read them.
std::string DatePart(TDateTime v) {
  // Always yields a four-digit year, so year 987 becomes "0987-…" and the literal keeps the fixed
  // YYYY-MM-DD shape.
  const DateParts d = DecodeDate(v);
  return Pad(d.Year, 4) + "-" + Pad(d.Month, 2) + "-" + Pad(d.Day, 2);
}

std::string TimePart(TDateTime v, bool msec) {
  const TimeParts t = DecodeTime(v);
  // Builds hh:mm:ss, adding .zzz only when msec is set, so 9:05:03 with 42 ms becomes
  // "09:05:03.042" or "09:05:03".
  std::string s = Pad(t.Hour, 2) + ":" + Pad(t.Minute, 2) + ":" + Pad(t.Second, 2);
  if (msec) s += "." + Pad(t.MSec, 3);
  return s;
}

// Doubles every single quote and copies every other byte unchanged, so it's becomes it''s. The
// surrounding quotes are left to the caller.
void AppendFixQuote(std::string& out, std::string_view text) {
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum class Code { Default, S, SN, SU, LK, D, T, TZ, DT, DTZ, N, NFQ, XML, JSON };

// Match is exact and case-sensitive by linear scan, so the caller must lowercase first; the empty
// code selects Default, which is what a placeholder without ":" gets.
bool ParseCode(std::string_view code, Code& result) {
  static const struct {
    std::string_view name;
    Code code;
  } kCodes[] = {{"", Code::Default}, {"s", Code::S},     {"sn", Code::SN},   {"su", Code::SU},
                {"lk", Code::LK},    {"d", Code::D},     {"t", Code::T},     {"tz", Code::TZ},
                {"dt", Code::DT},    {"dtz", Code::DTZ}, {"n", Code::N},     {"nfq", Code::NFQ},
                {"xml", Code::XML},  {"json", Code::JSON}};
  for (const auto& k : kCodes)
    if (k.name == code) {
      result = k.code;
      return true;
    }
  return false;
}

// The "xml" code writes " & ' < > and the accented letters ÁÉÍÑÓÚáéíñóú as
// numeric character references; those letters are the two-byte UTF-8
// sequences C3 xx, so the text is walked byte by byte.
std::string XmlText(std::string_view text) {
  static constexpr std::string_view kAccented = "\x81\x89\x8D\x91\x93\x9A\xA1\xA9\xAD\xB1\xB3\xBA";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') {
      out += "&#" + std::to_string(static_cast<int>(c)) + ";";
    } else if (c == '\xC3' && i + 1 < text.size() && kAccented.find(text[i + 1]) != std::string_view::npos) {
      // For a C3 lead byte the code point is 0xC0 plus the trail byte's low six bits, as two-byte
      // UTF-8 decoding gives; i is advanced past the trail byte.
      const int cp = 0xC0 | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      out += "&#" + std::to_string(cp) + ";";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string NumberLiteral(const Variant& value, std::string_view precisionText) {
  double number = 0.0;
  // Null and the empty string both become 0, so an absent number is written as 0.00 at the default
  // precision rather than NULL.
  if (value.IsNull() || (value.IsString() && value.ToString().empty())) {
    number = 0.0;
  } else if (value.Type() == VarType::Boolean) {
    number = value.ToBool() ? 1.0 : 0.0;  // SQL bit values, not the platform's -1
  } else {
    number = value.ToDouble();
  }
  int precision = 2;
  // Precision text that does not parse falls back to 2 as well, and an empty text keeps 2, so "n"
  // and "n2" write the same literal.
  if (!precisionText.empty() && !TryStrToInt(precisionText, precision)) precision = 2;
  return TUtil::StrDBNumeric(number, precision);
}

void AppendLiteral(std::string& out, Code code, const Variant& value, std::string_view precisionText) {
  switch (code) {
    case Code::Default:
      AppendFixQuote(out, value.ToString());
      return;
    case Code::SN:
      // Only a value equal to the empty string becomes NULL; any other text goes on to the quoted
      // form of "s" below.
      if (value == Variant("")) {
        out += "NULL";
        return;
      }
      [[fallthrough]];
    case Code::S:
      out += '\'';
      AppendFixQuote(out, value.ToString());
      out += '\'';
      return;
    case Code::SU:
      out += '\'';
      AppendFixQuote(out, Utf8UpperCase(value.ToString()));
      out += '\'';
      return;
    case Code::LK:
      // Builds a LIKE pattern for a contains match: the upper-cased text, quote-doubled, between %
      // signs, so ab'c becomes '%AB''C%'.
      out += "'%";
      AppendFixQuote(out, Utf8UpperCase(value.ToString()));
      out += "%'";
      return;
    case Code::D:
      out += "'" + DatePart(value.ToDateTime()) + "'";
      return;
    case Code::T:
      out += "'" + TimePart(value.ToDateTime(), false) + "'";
      return;
    case Code::TZ:
      out += "'" + TimePart(value.ToDateTime(), true) + "'";
      return;
    case Code::DT:
    case Code::DTZ: {
      // A value equal to 0 is written as NULL instead of the date and time that 0 would decode to;
      // the time part gets milliseconds only for "dtz".
      if (value == Variant(0)) {
        out += "NULL";
        return;
      }
      const TDateTime v = value.ToDateTime();
      out += "'" + DatePart(v) + " " + TimePart(v, code == Code::DTZ) + "'";
      return;
    }
    case Code::N:
      out += NumberLiteral(value, precisionText);
      return;
    case Code::NFQ:
      // Written as the value's plain text with no quotes and no quote doubling.
      out += value.ToString();
      return;
    case Code::XML:
      out += XmlText(value.ToString());
      return;
    case Code::JSON: {
      if (value.IsNull()) {
        out += "\"null\"";
        return;
      }
      // Double quotes are dropped; backslashes and control characters are
      // escaped so that a trailing "\" cannot swallow the closing quote.
      out += '"';
      for (char c : value.ToString()) {
        if (c == '"') continue;
        if (c == '\\') {
          out += "\\\\";
        } else if (static_cast<unsigned char>(c) < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
      }
      out += '"';
      return;
    }
  }
}

// Converts one placeholder's inner text and appends its literal.
void AppendPlaceholder(std::string& out, std::string_view inner, const std::vector<Variant>& values) {
  // Splits "index:typeN". For "2:N4" the index text is "2", the type is lowercased to "n4", the
  // code is "n" and the precision text is "4"; "0" alone uses Default with index 0.
  std::string_view indexText = inner;
  std::string type;
  const size_t colon = inner.find(':');
  if (colon != std::string_view::npos) {
    indexText = inner.substr(0, colon);
    type = AsciiLowerCase(inner.substr(colon + 1));
  }
  // A type that starts with a digit has no code before its precision, so "0:5" is refused here
  // instead of being read as the Default code.
  if (!type.empty() && IsDigit(type[0])) throw Exception("Param data type invalid.");
  size_t firstDigit = 0;
  while (firstDigit < type.size() && !IsDigit(type[firstDigit])) ++firstDigit;
  const std::string_view codeText = std::string_view(type).substr(0, firstDigit);
  const std::string_view precisionText = std::string_view(type).substr(firstDigit);

  const int32_t index = StrToInt(indexText);
  Code code;
  // The code is checked before the index, so a placeholder that is wrong in both reports its
  // unsupported type first.
  if (!ParseCode(codeText, code)) throw Exception("Param data type not supported.");
  if (index < 0 || static_cast<size_t>(index) >= values.size())
    throw EConvertError("Parameter index " + std::to_string(index) + " out of range (" +
                        std::to_string(values.size()) + " values).");
  AppendLiteral(out, code, values[static_cast<size_t>(index)], precisionText);
}

// Puts CRLF between lines but never after the last one; no lines give "" and a single line is
// returned unchanged.
std::string JoinLines(const auto& lines) {
  std::string out;
  bool first = true;
  for (const auto& line : lines) {
    if (!first) out += "\r\n";
    out += line;
    first = false;
  }
  return out;
}

}  // namespace

// Copies text up to each '{', turns the text up to the next '}' into a literal, and goes on after
// it. For "id = {0:n2} AND n = {1:s}" with 5 and it's the result is "id = 5.00 AND n = 'it''s'". A
// '}' outside a placeholder is copied as it stands.
std::string TUtil::FormatSQL(std::string_view AFmt, const std::vector<Variant>& AValues) {
  std::string result;
  result.reserve(AFmt.size() + AFmt.size() / 2);
  size_t pos = 0;
  while (true) {
    const size_t open = AFmt.find('{', pos);
    if (open == std::string_view::npos) {
      result.append(AFmt.substr(pos));
      return result;
    }
    result.append(AFmt.substr(pos, open - pos));
    const size_t close = AFmt.find('}', open + 1);
    // An unmatched '{' or an empty "{}" throws; the message quotes the rest of the format from
    // that brace on.
    if (close == std::string_view::npos || close == open + 1)
      throw Exception("Parameter not valid \"" + std::string(AFmt.substr(open + 1)) + "\".");
    AppendPlaceholder(result, AFmt.substr(open + 1, close - open - 1), AValues);
    pos = close + 1;
  }
}

std::string TUtil::FormatSQL(const std::vector<std::string>& AFmt, const std::vector<Variant>& AValues) {
  // The lines are joined with CRLF before the placeholders are scanned.
  return FormatSQL(ConcatLn(AFmt), AValues);
}

std::string TUtil::FormatSQL(std::initializer_list<std::string_view> AFmt,
                             const std::vector<Variant>& AValues) {
  return FormatSQL(ConcatLn(AFmt), AValues);
}

std::string TUtil::ConcatLn(const std::vector<std::string>& AValues) { return JoinLines(AValues); }

std::string TUtil::ConcatLn(std::initializer_list<std::string_view> AValues) {
  return JoinLines(AValues);
}

// Same quote doubling as placeholders without a code: nothing is added around the text.
std::string TUtil::FixQuote(std::string_view AText) {
  std::string out;
  out.reserve(AText.size());
  AppendFixQuote(out, AText);
  return out;
}

std::string TUtil::Replace(std::string_view AStr, std::string_view AOldStr, std::string_view ANewStr) {
  return StringReplace(AStr, AOldStr, ANewStr, true, false);
}

std::string TUtil::StrDbDate(TDateTime AValue) { return DatePart(AValue); }
std::string TUtil::StrDbTime(TDateTime AValue) { return TimePart(AValue, false); }
std::string TUtil::StrDbTimeMilliSeconds(TDateTime AValue) { return TimePart(AValue, true); }
std::string TUtil::StrDbDateTime(TDateTime AValue) {
  return DatePart(AValue) + " " + TimePart(AValue, false);
}
std::string TUtil::StrDbDateTimeMilliSeconds(TDateTime AValue) {
  return DatePart(AValue) + " " + TimePart(AValue, true);
}

std::string TUtil::StrDBNumeric(double AValue, int APrecition) {
  // A "{0:n444444444}" placeholder would build a format of that many zeros
  // (minutes of work and hundreds of MB); no engine keeps more decimals.
  if (APrecition > kMaxSqlDecimals)
    throw EConvertError("Cannot write a number with " + std::to_string(APrecition) + " decimals: at most " +
                        std::to_string(kMaxSqlDecimals) + " are allowed");
  // A negative precision is written with no decimals at all, like a precision of 0.
  const int decimals = APrecition < 0 ? 0 : APrecition;
  // The format is "0." followed by one zero per decimal, formatted with invariant settings, so 3
  // decimals write 1.5 as "1.500" whatever the regional separator.
  return FormatFloat("0." + std::string(static_cast<size_t>(decimals), '0'), AValue,
                     TFormatSettings::Invariant());
}

// Namespace-level forwarders, so callers can format SQL without naming TUtil.
std::string FormatSQL(std::string_view AFmt, const std::vector<Variant>& AValues) {
  return TUtil::FormatSQL(AFmt, AValues);
}

std::string FormatSQL(const std::vector<std::string>& AFmt, const std::vector<Variant>& AValues) {
  return TUtil::FormatSQL(AFmt, AValues);
}

std::string FormatSQL(std::initializer_list<std::string_view> AFmt, const std::vector<Variant>& AValues) {
  return TUtil::FormatSQL(AFmt, AValues);
}

// Writes two uppercase hex digits per byte, high nibble first, so bytes 0A FF give "0AFF"; a size
// of 0 gives an empty string without reading AData.
std::string BytesToHexString(const void* AData, size_t ASize) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(AData);
  std::string out(ASize * 2, '0');
  for (size_t i = 0; i < ASize; ++i) {
    out[2 * i] = kHex[p[i] >> 4];
    out[2 * i + 1] = kHex[p[i] & 0xF];
  }
  return out;
}

std::string BytesToHexString(const Bytes& ABytes) { return BytesToHexString(ABytes.data(), ABytes.size()); }

}  // namespace qen
