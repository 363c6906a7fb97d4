#include "platform/db/ValueText.h"

#include "platform/db/Cursor.h"

#include "core/Decimal.h"

#include <charconv>
#include <cmath>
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

// "hh:nn:ss[.ffffff]" at pos, the microseconds of a time of day (further
// digits, which SQL Server's seven give, are cut); hours may have more
// than two digits in MySQL TIME but a time of day is all the system stores.
bool ParseTime(std::string_view s, size_t pos, int64_t& usecOfDay) {
  int h, n, sec;
  if (!Digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !Digits(s, pos + 3, 2, n) ||
      pos + 5 >= s.size() || s[pos + 5] != ':' || !Digits(s, pos + 6, 2, sec))
    return false;
  if (h > 23 || n > 59 || sec > 59) return false;
  int64_t usec = 0;
  size_t p = pos + 8;
  if (p < s.size() && s[p] == '.') {
    int scale = 100000;
    for (++p; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p) {
      usec += (s[p] - '0') * scale;
      scale /= 10;
    }
  }
  usecOfDay = (static_cast<int64_t>(h) * 3600 + n * 60 + sec) * 1000000 + usec;
  return true;
}

}  // namespace

std::optional<int64_t> ParseDateTimeText(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  int64_t time = 0;
  if (s.size() >= 8 && s[2] == ':') {
    if (ParseTime(s, 0, time)) return time;
    return std::nullopt;
  }
  int y, m, d;
  if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, m) || s[7] != '-' || !Digits(s, 8, 2, d))
    return std::nullopt;
  int64_t date = 0;
  if (!TryEncodeUSecStamp(y, m, d, 0, date)) return std::nullopt;
  if (s.size() > 11 && (s[10] == ' ' || s[10] == 'T')) {
    if (!ParseTime(s, 11, time)) return std::nullopt;
    return date + time;
  }
  return date;
}

bool IsZeroDateText(std::string_view s) {
  int y, m, d;
  if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, m) || s[7] != '-' || !Digits(s, 8, 2, d))
    return false;
  return y == 0 || m == 0 || d == 0;
}

std::string DateTimeText(int64_t stamp, int fieldType) {
  DateParts d;
  int64_t usec = 0;
  DecodeUSecStamp(stamp, d, usec);
  if (fieldType == ft::Time) return TimeOfDayText(usec, 6);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
  if (fieldType == ft::Date) return buf;
  return std::string(buf) + " " + TimeOfDayText(usec, 6);
}

namespace {

// The whole text as a number of type T; none when anything is left over or
// the number is out of T's range.
template <class T>
std::optional<T> Number(std::string_view s) {
  T v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Variant ValueFromText(std::string_view s, int type) {
  switch (type) {
    case ft::Smallint: case ft::Integer: case ft::Word: case ft::AutoInc: case ft::Shortint: case ft::Byte:
    case ft::Largeint: case ft::LongWord: {
      auto v = Number<int64_t>(s);
      if (!v) return Variant(s);  // BIGINT UNSIGNED past 2^63 keeps its digits
      if (type != ft::Largeint && type != ft::LongWord && *v >= INT32_MIN && *v <= INT32_MAX)
        return Variant(static_cast<int32_t>(*v));
      return Variant::FromInt64(*v);
    }
    case ft::Boolean:
      return Variant(!(s == "0" || s.empty()));
    case ft::FMTBcd: {
      // A decimal column's text is its exact value: kept digit for digit.
      std::string canonical;
      if (TryParseDecimal(s, canonical)) return Variant::FromCanonicalDecimal(canonical);
      return Variant(s);
    }
    case ft::Float: case ft::Single: case ft::Extended: case ft::BCD: case ft::Currency: {
      auto v = Number<double>(s);  // from_chars never reads the locale's decimal separator
      return v ? Variant(*v) : Variant(s);
    }
    case ft::Date: case ft::Time: case ft::DateTime: case ft::TimeStamp: {
      if (IsZeroDateText(s)) return Variant::Null();
      auto v = ParseDateTimeText(s);
      return v ? Variant::FromUSecStamp(*v) : Variant(s);
    }
    case ft::Bytes: case ft::VarBytes: case ft::Blob: case ft::Graphic:
      return Variant(Bytes(s.begin(), s.end()));
    default:
      return Variant(s);
  }
}

namespace {

enum class Fit { Fits, NeedsLargeint, NeedsText };

Fit FitOf(const Variant& v, int type) {
  if (v.IsClear()) return Fit::Fits;
  const VarType k = v.Type();
  const bool integer = k == VarType::Integer || k == VarType::Int64 || k == VarType::Boolean;
  switch (type) {
    case ft::Smallint: case ft::Integer: case ft::Word: case ft::AutoInc: case ft::Shortint: case ft::Byte: {
      if (!integer) return Fit::NeedsText;
      const int64_t i = v.ToInt64();
      return i >= INT32_MIN && i <= INT32_MAX ? Fit::Fits : Fit::NeedsLargeint;
    }
    case ft::Largeint: case ft::LongWord: case ft::Boolean:
      return integer ? Fit::Fits : Fit::NeedsText;
    case ft::FMTBcd:
      // A double fits as the decimal it reads back as; NaN and the
      // infinities (a SQLite REAL can hold them) have none.
      if (k == VarType::Double) return std::isfinite(v.ToDouble()) ? Fit::Fits : Fit::NeedsText;
      return integer || k == VarType::Currency || k == VarType::Decimal ? Fit::Fits : Fit::NeedsText;
    case ft::Float: case ft::Single: case ft::Extended: case ft::BCD: case ft::Currency:
      return integer || k == VarType::Double || k == VarType::Currency || k == VarType::Decimal ? Fit::Fits
                                                                                                : Fit::NeedsText;
    case ft::Date: case ft::Time: case ft::DateTime: case ft::TimeStamp:
      return k == VarType::Date ? Fit::Fits : Fit::NeedsText;
    case ft::Bytes: case ft::VarBytes: case ft::Blob: case ft::Graphic:
      return k == VarType::Bytes || k == VarType::String ? Fit::Fits : Fit::NeedsText;
    default:
      return Fit::Fits;
  }
}

std::string TextOf(const Variant& v, int type) {
  switch (v.Type()) {
    case VarType::String: return v.ToString();
    case VarType::Decimal: return std::string(v.DecimalText());
    case VarType::Bytes: return std::string(v.AsBytes().begin(), v.AsBytes().end());
    case VarType::Integer: case VarType::Int64: return std::to_string(v.ToInt64());
    case VarType::Boolean: return v.ToBool() ? "1" : "0";
    case VarType::Date: return DateTimeText(v.ToUSecStamp(), type);
    case VarType::Currency: {
      const int64_t scaled = v.ToCurrency().Scaled;
      const uint64_t a = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s%llu.%04llu", scaled < 0 ? "-" : "", static_cast<unsigned long long>(a / 10000),
                    static_cast<unsigned long long>(a % 10000));
      return buf;
    }
    default: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.ToDouble());
      return std::string(buf, r.ptr);
    }
  }
}

}  // namespace

void FitFieldsToValues(ResultSet& result) {
  for (size_t c = 0; c < result.Fields.size(); ++c) {
    FieldInfo& f = result.Fields[c];
    Fit need = Fit::Fits;
    for (const Row& row : result.Rows) {
      Fit fit = FitOf(row[c], f.Type);
      if (fit > need) need = fit;
      if (need == Fit::NeedsText) break;
    }
    if (need == Fit::Fits) continue;
    if (need == Fit::NeedsLargeint) {
      f.Type = ft::Largeint;
      for (Row& row : result.Rows)
        if (!row[c].IsClear()) row[c] = Variant::FromInt64(row[c].ToInt64());
      continue;
    }
    const int old = f.Type;
    f.Type = ft::WideMemo;
    f.Size = 0;
    for (Row& row : result.Rows)
      if (!row[c].IsClear()) row[c] = Variant(TextOf(row[c], old));
  }
}

int64_t IntegerToBind(const Variant& v) {
  return v.Type() == VarType::Boolean ? (v.ToBool() ? 1 : 0) : v.ToInt64();
}

int ParamType(const Param& p) {
  if (p.DataType != ft::Unknown) return p.DataType;
  switch (p.Value.Type()) {
    case VarType::Integer: return ft::Integer;
    case VarType::Int64: return ft::Largeint;
    case VarType::Double: return ft::Float;
    case VarType::Currency: return ft::Currency;
    case VarType::Decimal: return ft::FMTBcd;
    case VarType::Date: return ft::DateTime;
    case VarType::Boolean: return ft::Boolean;
    case VarType::Bytes: return ft::Blob;
    case VarType::String: return ft::WideString;
    default: return ft::Unknown;
  }
}

}  // namespace qen::db::detail

namespace qen::db {

bool ValueFitsField(const Variant& value, int fieldType) { return detail::FitOf(value, fieldType) == detail::Fit::Fits; }

void FitFieldsToValues(ResultSet& result) { detail::FitFieldsToValues(result); }

}  // namespace qen::db
