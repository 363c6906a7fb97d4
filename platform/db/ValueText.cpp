#include "platform/db/ValueText.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace qen::db::detail {

namespace {

bool Digits(std::string_view s, size_t pos, size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// "hh:nn:ss[.fff]" at pos; hours may have more than two digits in MySQL TIME
// but a time of day is all the system stores.
bool ParseTime(std::string_view s, size_t pos, TDateTime& out) {
  int h, n, sec, ms = 0;
  if (!Digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !Digits(s, pos + 3, 2, n) ||
      pos + 5 >= s.size() || s[pos + 5] != ':' || !Digits(s, pos + 6, 2, sec))
    return false;
  size_t p = pos + 8;
  if (p < s.size() && s[p] == '.') {
    int scale = 100;
    for (++p; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p) {
      ms += (s[p] - '0') * scale;
      scale /= 10;
    }
  }
  return TryEncodeTime(h, n, sec, ms, out);
}

}  // namespace

std::optional<TDateTime> ParseDateTimeText(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  TDateTime t = 0;
  if (s.size() >= 8 && s[2] == ':') {
    if (ParseTime(s, 0, t)) return t;
    return std::nullopt;
  }
  int y, m, d;
  if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, m) || s[7] != '-' || !Digits(s, 8, 2, d))
    return std::nullopt;
  TDateTime date;
  if (!TryEncodeDate(y, m, d, date)) return std::nullopt;
  if (s.size() > 11 && (s[10] == ' ' || s[10] == 'T')) {
    if (!ParseTime(s, 11, t)) return std::nullopt;
    // Before 1899-12-30 the time counts away from zero, as the day does.
    return date >= 0 ? date + t : date - t;
  }
  return date;
}

std::string DateTimeText(TDateTime value, int fieldType) {
  DateParts d;
  TimeParts t;
  DecodeDateTime(value, d, t);
  char buf[48];
  if (fieldType == ft::Date) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
  } else if (fieldType == ft::Time) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
    if (t.MSec) std::snprintf(buf + 8, sizeof buf - 8, ".%03d", t.MSec);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second);
    if (t.MSec) std::snprintf(buf + 19, sizeof buf - 19, ".%03d", t.MSec);
  }
  return buf;
}

Variant ValueFromText(std::string_view s, int type) {
  switch (type) {
    case ft::Smallint: case ft::Integer: case ft::Word: case ft::AutoInc: case ft::Shortint: case ft::Byte: {
      int64_t v = 0;
      std::from_chars(s.data(), s.data() + s.size(), v);
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
      return Variant::FromInt64(v);
    }
    case ft::Largeint: case ft::LongWord: {
      int64_t v = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec == std::errc::result_out_of_range) {  // BIGINT UNSIGNED past 2^63
        uint64_t u = 0;
        std::from_chars(s.data(), s.data() + s.size(), u);
        return Variant(static_cast<double>(u));
      }
      return Variant::FromInt64(v);
    }
    case ft::Boolean:
      return Variant(!(s == "0" || s.empty()));
    case ft::Float: case ft::Single: case ft::Extended: case ft::BCD: case ft::FMTBcd: case ft::Currency: {
      double v = 0;  // from_chars never reads the locale's decimal separator
      std::from_chars(s.data(), s.data() + s.size(), v);
      return Variant(v);
    }
    case ft::Date: case ft::Time: case ft::DateTime: case ft::TimeStamp: {
      auto v = ParseDateTimeText(s);
      return v ? Variant::FromDate(*v) : Variant::Null();
    }
    case ft::Bytes: case ft::VarBytes: case ft::Blob: case ft::Graphic:
      return Variant(Bytes(s.begin(), s.end()));
    default:
      return Variant(std::string(s));
  }
}

int ParamType(const Param& p) {
  if (p.DataType != ft::Unknown) return p.DataType;
  switch (p.Value.Type()) {
    case VarType::Integer: return ft::Integer;
    case VarType::Int64: return ft::Largeint;
    case VarType::Double: return ft::Float;
    case VarType::Currency: return ft::Currency;
    case VarType::Date: return ft::DateTime;
    case VarType::Boolean: return ft::Boolean;
    case VarType::Bytes: return ft::Blob;
    case VarType::String: return ft::WideString;
    default: return ft::Unknown;
  }
}

}  // namespace qen::db::detail
