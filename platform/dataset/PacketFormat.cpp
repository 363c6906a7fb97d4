/*
 * Converts between field types and the type names of the packet format, and between field values
 * and the text written for them. CodeOf finds the TypeCode entry for a field type, or for a type
 * name and subtype read back, and that entry's ValueForm picks the branch DecodeValue takes. The
 * writers produce the forms the readers accept: yyyymmdd dates, hh:nn:ssmmm times with optional
 * microseconds, NAN and INF tokens for floats, and money scaled by 10000. AttrNames and XmlSafe
 * decide how field names and texts can be put into XML.
 */
#include "platform/dataset/PacketFormat.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <set>

#include "core/Base64.h"
#include "core/Codec.h"
#include "core/Decimal.h"
#include "platform/dataset/Calendar.h"

namespace qen::dataset_detail {

namespace {



// Packet type names. Where one name serves several field types the
// SUBTYPE tells them apart; on reading, an unknown SUBTYPE falls back to
// the first entry of its name.
const TypeCode kTypeCodes[] = {
    {ftString, "string", nullptr, Form::Text},
    {ftFixedChar, "string", "FixedChar", Form::Text},
    {ftGuid, "string", "Guid", Form::Text},
    {ftWideString, "string.uni", nullptr, Form::Text},
    {ftFixedWideChar, "string.uni", "FixedChar", Form::Text},
    {ftShortint, "i1", nullptr, Form::Int},
    {ftSmallint, "i2", nullptr, Form::Int},
    {ftInteger, "i4", nullptr, Form::Int},
    {ftAutoInc, "i4", "Autoinc", Form::Int},
    {ftLargeint, "i8", nullptr, Form::Int},
    {ftByte, "ui1", nullptr, Form::Int},
    {ftWord, "ui2", nullptr, Form::Int},
    {ftLongWord, "ui4", nullptr, Form::Int},
    {ftBoolean, "boolean", nullptr, Form::Bool},
    {ftFloat, "r8", nullptr, Form::Float},
    {ftExtended, "r8", "Extended", Form::Float},
    {ftSingle, "r4", nullptr, Form::Float},
    {ftBCD, "fixed", nullptr, Form::Money},
    {ftCurrency, "fixed", "Money", Form::Money},
    {ftFMTBcd, "fixedFMT", nullptr, Form::Decimal},
    {ftDate, "date", nullptr, Form::Date},
    {ftTime, "time", nullptr, Form::Time},
    {ftDateTime, "dateTime", nullptr, Form::DateTime},
    {ftTimeStamp, "SQLdateTime", nullptr, Form::DateTime},
    {ftBlob, "bin.hex", "Binary", Form::Binary},
    {ftBytes, "bin.hex", "Bytes", Form::Binary},
    {ftVarBytes, "bin.hex", "VarBytes", Form::Binary},
    {ftGraphic, "bin.hex", "Graphic", Form::Binary},
    {ftTypedBinary, "bin.hex", "TypedBinary", Form::Binary},
    {ftMemo, "bin.hex", "Text", Form::Text},
    {ftWideMemo, "bin.hex", "WideText", Form::Text},
    {ftFmtMemo, "bin.hex", "Formatted", Form::Text},
    {ftDataSet, "nested", nullptr, Form::Nested},
};

}  // namespace

// Each field type appears once in the table, so this finds its single entry; a type not listed
// gives nullptr.
const TypeCode* CodeOf(TFieldType type) {
  for (const TypeCode& c : kTypeCodes)
    if (c.Type == type) return &c;
  return nullptr;
}

// Type names and subtypes are compared without regard to case: other
// producers of the format write "SQLDATETIME" or "money".
const TypeCode* CodeOf(std::string_view fieldType, std::string_view subType) {
  const TypeCode* first = nullptr;
  for (const TypeCode& c : kTypeCodes) {
    if (!SameText(fieldType, c.FieldType)) continue;
    if (!first) first = &c;
    // An entry with no subtype matches an empty subtype, so "fixed" with no subtype gives ftBCD
    // and with "money" gives ftCurrency; an unknown subtype such as "bin.hex" with "Other" falls
    // back to ftBlob, the first entry of that name. An unknown type name gives nullptr.
    if (SameText(c.SubType ? std::string_view(c.SubType) : std::string_view(), subType)) return &c;
  }
  return first;
}


// Returns the byte length of the multibyte UTF-8 character at p, or 0 when it is not valid. Lead
// bytes 0x80 to 0xC1 and from 0xF5 up are rejected at once, and cont checks each continuation byte
// against end, so a truncated sequence also gives 0.
size_t XmlCharLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  auto cont = [&](size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// True when XML 1.0 can carry the text unchanged: valid UTF-8 made of
// characters the format allows (no controls but tab, CR and LF, no
// surrogates, no U+FFFE or U+FFFF).
bool XmlSafe(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x80) {
      ++p;
    } else if (c < 0x20) {
      if (c != 0x9 && c != 0xA && c != 0xD) return false;
      ++p;
    } else {
      // Every byte from 0x80 up must start a valid multibyte character.
      const size_t n = XmlCharLength(p, end);
      if (n == 0) return false;
      p += n;
    }
  }
  return true;
}

namespace {

// A name can be used as an XML attribute unchanged when it is not empty, starts with no digit,
// holds only letters, digits and '_', does not begin with xml in any case and is not RowState,
// which AttrNames keeps reserved.
bool PlainName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  if (name.size() >= 3 && SameText(name.substr(0, 3), "xml")) return false;
  return name != "RowState";
}

// Left-pads the decimal text of v with zeros to width; a longer text is kept whole.
std::string Pad(int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

}  // namespace

// Gives one attribute name per field definition, in order. A name that is not plain has each other
// character replaced by '_', and then gains a leading '_' if still not plain: "Unit Price" becomes
// "Unit_Price" and "1st" becomes "_1st".
std::vector<std::string> AttrNames(const TFieldDefs& defs) {
  std::vector<std::string> names;
  std::set<std::string> used{"RowState"};
  for (const TFieldDef& def : defs) {
    std::string base = def.Name;
    if (!PlainName(base)) {
      for (char& c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) c = '_';
      if (!PlainName(base)) base = "_" + base;
    }
    std::string name = base;
    // The suffix is checked against every name given so far, so fields named A, A and A_2 get A,
    // A_2 and A_2_2.
    for (int n = 2; used.count(name); ++n) name = base + "_" + std::to_string(n);
    used.insert(name);
    names.push_back(name);
  }
  return names;
}

namespace {

// v in exactly `width` digits (v below 10^width).
char* Digits(char* out, int64_t v, int width) {
  // Fills from the right, so the last character is the lowest digit; v must not be negative.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

}  // namespace

// Writes the day as yyyymmdd, eight characters for years 0 to 9999, with no terminator; the caller
// relies on the returned length.
size_t DateText(int64_t day, char* out) {
  const CivilDate c = CivilFromDays(day);
  // Years run from 1 to 9999; one outside would keep its own digits.
  if (c.Year < 0 || c.Year > 9999) {
    const std::string s = Pad(c.Year, 4) + Pad(c.Month, 2) + Pad(c.Day, 2);
    std::memcpy(out, s.data(), std::min(s.size(), kValueTextRoom));
    return std::min(s.size(), kValueTextRoom);
  }
  char* p = Digits(out, c.Year, 4);
  p = Digits(p, c.Month, 2);
  p = Digits(p, c.Day, 2);
  return static_cast<size_t>(p - out);
}

size_t TimeText(int64_t usec, char* out) {
  const int64_t ms = usec / 1000;
  // Hours, minutes, seconds and milliseconds fill eleven characters; three microsecond digits
  // follow only when nonzero, giving the two lengths ParseTime accepts. 49507250123 microseconds
  // gives "13:45:07250123", and 49507250000 gives "13:45:07250".
  char* p = Digits(out, ms / 3600000 % 100, 2);
  *p++ = ':';
  p = Digits(p, ms / 60000 % 60, 2);
  *p++ = ':';
  p = Digits(p, ms / 1000 % 60, 2);
  p = Digits(p, ms % 1000, 3);
  if (usec % 1000 != 0) p = Digits(p, usec % 1000, 3);
  return static_cast<size_t>(p - out);
}

size_t FloatText(double d, char* out) {
  auto put = [out](std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return s.size();
  };
  // These tokens are spelled exactly as DecodeValue reads them back.
  if (std::isnan(d)) return put("NAN");
  if (std::isinf(d)) return put(d > 0 ? "INF" : "-INF");
  // Without a precision, to_chars writes the shortest text that reads back as the same double.
  auto [p, ec] = std::to_chars(out, out + kValueTextRoom, d);
  return static_cast<size_t>(p - out);
}

std::string DecimalText(const Variant& v) {
  if (v.IsDecimal()) return std::string(v.DecimalText());
  return std::string(v.ToDecimal().DecimalText());
}

// A Currency holds the amount times 10000, the scale ParseMoney builds, so four decimal places are
// passed.
std::string MoneyText(Currency c) { return DecimalFromScaled(c.Scaled, 4); }


// ---------------------------------------------------------------------------
// Reading values

namespace {

// Only an optional '-' and digits filling the whole text are accepted; an empty text, a '+',
// spaces or int64 overflow give false.
bool ParseInt(std::string_view s, int64_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseDigits(std::string_view s, size_t pos, size_t n, int64_t& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Reads the first eight characters as yyyymmdd; callers make sure the text holds nothing more.
bool ParseDate(std::string_view s, int64_t& day) {
  int64_t y, m, d;
  if (!ParseDigits(s, 0, 4, y) || !ParseDigits(s, 4, 2, m) || !ParseDigits(s, 6, 2, d)) return false;
  if (!ValidCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) return false;
  day = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  return true;
}

// "hh:nn:ssmmm", or "hh:nn:ssmmmuuu" to the microsecond.
bool ParseTime(std::string_view s, int64_t& usec) {
  int64_t h, n, sec, milli, micro = 0;
  // Only the two lengths TimeText writes, 11 and 14, are accepted, with colons at positions 2 and
  // 5.
  if ((s.size() != 11 && s.size() != 14) || s[2] != ':' || s[5] != ':') return false;
  if (!ParseDigits(s, 0, 2, h) || !ParseDigits(s, 3, 2, n) || !ParseDigits(s, 6, 2, sec) ||
      !ParseDigits(s, 8, 3, milli) || (s.size() == 14 && !ParseDigits(s, 11, 3, micro)))
    return false;
  if (h > 23 || n > 59 || sec > 59) return false;
  usec = (((h * 60 + n) * 60 + sec) * 1000 + milli) * 1000 + micro;
  return true;
}

// Reads an optional '-', whole digits and at most four fraction digits as the amount times 10000:
// "-12.5" gives whole 12 and fraction 5000, so -125000, while ".5", "12." and "1.23456" are
// rejected.
bool ParseMoney(std::string_view s, int64_t& scaled) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (whole.empty() || frac.size() > 4 || (dot != std::string_view::npos && frac.empty())) return false;
  uint64_t w = 0;
  auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), w);
  if (ec != std::errc() || p != whole.data() + whole.size()) return false;
  int64_t f = 0;
  if (!frac.empty() && !ParseDigits(frac, 0, frac.size(), f)) return false;
  for (size_t i = frac.size(); i < 4; ++i) f *= 10;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Bounding w by 2^63/10000 keeps w*10000 plus a four-digit fraction within uint64; the next test
  // allows one more for negatives so the int64 minimum can be read.
  if (w > (kMax + 1) / 10000) return false;
  uint64_t total = w * 10000 + static_cast<uint64_t>(f);
  if (total > kMax + (negative ? 1 : 0)) return false;
  // Negating in unsigned arithmetic avoids signed overflow for the int64 minimum.
  scaled = negative ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
  return true;
}

// The default covers ftInteger and ftAutoInc, which hold int32 values.
bool InRange(TFieldType t, int64_t v) {
  switch (t) {
    case ftShortint: return v >= -128 && v <= 127;
    case ftByte: return v >= 0 && v <= 255;
    case ftSmallint: return v >= -32768 && v <= 32767;
    case ftWord: return v >= 0 && v <= 65535;
    case ftLongWord: return v >= 0 && v <= 4294967295LL;
    case ftLargeint: return true;
    default: return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  }
}

}  // namespace

bool DecodeValue(const TypeCode& code, std::string_view text, bool base64, Variant& out) {
  // Base64 text is accepted only for text forms, and the decoded bytes become a string value.
  if (base64) {
    Bytes b;
    if (code.ValueForm != Form::Text || !TryBase64DecodeStrict(text, b)) return false;
    out = Variant(std::string(b.begin(), b.end()));
    return true;
  }
  switch (code.ValueForm) {
    case Form::Text:
      out = Variant(text);
      return true;
    case Form::Int: {
      int64_t v;
      if (!ParseInt(text, v) || !InRange(code.Type, v)) return false;
      // Largeint and LongWord are kept as int64 because LongWord's range passes the int32 maximum;
      // the other integer types fit int32.
      out = code.Type == ftLargeint || code.Type == ftLongWord ? Variant::FromInt64(v)
                                                               : Variant(static_cast<int32_t>(v));
      return true;
    }
    case Form::Bool:
      // TRUE and FALSE in any case, or 1 and 0; anything else fails.
      if (SameText(text, "TRUE") || text == "1") out = Variant(true);
      else if (SameText(text, "FALSE") || text == "0") out = Variant(false);
      else return false;
      return true;
    case Form::Float: {
      double d;
      // The special tokens must match FloatText exactly, case included; a lowercase "inf" reaches
      // from_chars and fails the finite test.
      if (text == "NAN") d = std::numeric_limits<double>::quiet_NaN();
      else if (text == "INF") d = std::numeric_limits<double>::infinity();
      else if (text == "-INF") d = -std::numeric_limits<double>::infinity();
      else {
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || p != text.data() + text.size() || text.empty() || !std::isfinite(d))
          return false;
      }
      out = Variant(d);
      return true;
    }
    case Form::Decimal: {
      // Written exact by the writer; a number with an exponent, as a
      // double was written before, is read as the decimal it denotes.
      if (IsCanonicalDecimal(text)) {
        out = Variant::FromCanonicalDecimal(text);
        return true;
      }
      std::string canonical;
      // Besides TryParseDecimal's own check, an empty text or one with a leading or trailing space
      // is rejected.
      if (!TryParseDecimal(text, canonical) || text.empty() || text.front() == ' ' || text.back() == ' ')
        return false;
      out = Variant::FromCanonicalDecimal(canonical);
      return true;
    }
    case Form::Money: {
      int64_t scaled;
      if (!ParseMoney(text, scaled)) return false;
      out = Variant(Currency{scaled});
      return true;
    }
    case Form::Date: {
      int64_t day;
      // A date is stored as the stamp at midnight of its day.
      if (text.size() != 8 || !ParseDate(text, day)) return false;
      out = Variant::FromUSecStamp(JoinUSecStamp(day, 0));
      return true;
    }
    case Form::Time: {
      int64_t usec;
      if (!ParseTime(text, usec)) return false;
      out = Variant::FromUSecStamp(usec);
      return true;
    }
    case Form::DateTime: {
      int64_t day, usec;
      // Eight date characters, T, then the 11 or 14 time characters, making 20 or 23 in all.
      if ((text.size() != 20 && text.size() != 23) || text[8] != 'T' || !ParseDate(text.substr(0, 8), day) ||
          !ParseTime(std::string_view(text).substr(9), usec))
        return false;
      out = Variant::FromUSecStamp(JoinUSecStamp(day, usec));
      return true;
    }
    case Form::Binary: {
      Bytes b;
      if (!TryBase64DecodeStrict(text, b)) return false;
      out = Variant(std::move(b));
      return true;
    }
    // A nested field has no value text, so decoding it always fails.
    case Form::Nested:
      return false;
  }
  return false;
}

}  // namespace qen::dataset_detail
