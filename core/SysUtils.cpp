#include "core/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Exception.h"
#include "core/FormatFloat.h"

namespace qen {

// ---------------------------------------------------------------- integers

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(uint64_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value);
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

namespace {

// The platform's Val: leading blanks, a sign, then decimal digits or hex
// digits after "$", "0x" or "x"; nothing may follow.
bool ParseInteger(std::string_view s, int64_t min, int64_t max, int64_t& value) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  }
  if (i >= s.size()) return false;
  uint64_t acc = 0;
  // Hex texts may spell the two's complement of a negative number.
  const uint64_t limit = base == 16 ? (max == INT32_MAX ? 0xFFFFFFFFull : UINT64_MAX)
                                    : static_cast<uint64_t>(max) + (neg ? 1 : 0);
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    if (acc > (limit - digit) / base) return false;
    acc = acc * base + digit;
  }
  if (base == 16) {
    int64_t v = max == INT32_MAX ? static_cast<int32_t>(static_cast<uint32_t>(acc))
                                 : static_cast<int64_t>(acc);
    value = neg ? -v : v;
  } else {
    value = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
  }
  return value >= min && value <= max;
}

[[noreturn]] void RaiseNotInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

}  // namespace

bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v = 0;
  if (!ParseInteger(s, INT32_MIN, INT32_MAX, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& value) {
  return ParseInteger(s, INT64_MIN, INT64_MAX, value);
}

int32_t StrToInt(std::string_view s) {
  int32_t v = 0;
  if (!TryStrToInt(s, v)) RaiseNotInteger(s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v = 0;
  if (!TryStrToInt64(s, v)) RaiseNotInteger(s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v = 0;
  return TryStrToInt(s, v) ? v : def;
}

// ---------------------------------------------------------- floating point

std::string FloatToStr(double value, const TFormatSettings& settings) {
  return FloatDecimalText(FloatToDecimal(value, 15), settings.DecimalSeparator);
}

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  const bool neg = value.Scaled < 0;
  const uint64_t a = neg ? 0 - static_cast<uint64_t>(value.Scaled) : static_cast<uint64_t>(value.Scaled);
  std::string out = neg ? "-" : "";
  out += std::to_string(a / 10000);
  std::string frac = std::to_string(a % 10000 + 10000).substr(1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) {
    out += settings.DecimalSeparator;
    out += frac;
  }
  return out;
}

std::string CurrToStr(Currency value) { return CurrToStr(value, FormatSettings()); }

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  // Rewrite into the form from_chars reads, independent of the C locale.
  std::string text;
  size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') text += '-';
    ++i;
  }
  int mantissaDigits = 0;
  while (i < e && s[i] >= '0' && s[i] <= '9') {
    text += s[i++];
    ++mantissaDigits;
  }
  if (i < e && s[i] == settings.DecimalSeparator) {
    text += '.';
    ++i;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      text += s[i++];
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    text += 'e';
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) text += s[i++];
    int expDigits = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      text += s[i++];
      ++expDigits;
    }
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  double v = 0;
  const char* first = text.data();
  if (*first == '-') ++first;
  auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  value = text[0] == '-' ? -v : v;
  return true;
}

bool TryStrToFloat(std::string_view s, double& value) {
  return TryStrToFloat(s, value, FormatSettings());
}

double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  double v = 0;
  if (!TryStrToFloat(s, v, settings))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings()); }

double StrToFloatDef(std::string_view s, double def) {
  double v = 0;
  return TryStrToFloat(s, v) ? v : def;
}

// ------------------------------------------------------------------- dates

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view s, size_t i, std::string_view what) {
  if (i + what.size() > s.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if (Upper(s[i + k]) != Upper(what[k])) return false;
  return true;
}

bool Uses12HourClock(std::string_view f) {
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (quote) {
      if (f[i] == quote) quote = 0;
      continue;
    }
    if (f[i] == '"' || f[i] == '\'') quote = f[i];
    else if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
             StartsWithNoCase(f, i, "ampm"))
      return true;
  }
  return false;
}

std::string Pad2(int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

std::string Pad(int v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

void AppendFormatted(std::string& out, std::string_view f, TDateTime value,
                     const TFormatSettings& fs, int depth) {
  if (depth > 2) return;  // formats that name each other
  const DateParts dp = DecodeDate(value);
  const TimeParts tp = DecodeTime(value);
  const bool twelve = Uses12HourClock(f);
  char last = 0;
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    const char u = Upper(c);
    if (c == '"' || c == '\'') {
      const size_t end = f.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? f.size() : end;
      out.append(f.substr(i + 1, stop - i - 1));
      i = stop == f.size() ? stop : stop + 1;
      continue;
    }
    size_t n = 1;
    while (i + n < f.size() && Upper(f[i + n]) == u) ++n;
    if (u == 'A') {
      if (StartsWithNoCase(f, i, "am/pm")) {
        const bool pm = tp.Hour >= 12;
        std::string_view src = f.substr(pm ? i + 3 : i, 2);
        out.append(src);
        i += 5;
      } else if (StartsWithNoCase(f, i, "a/p")) {
        out += tp.Hour >= 12 ? f[i + 2] : f[i];
        i += 3;
      } else if (StartsWithNoCase(f, i, "ampm")) {
        out += tp.Hour >= 12 ? fs.TimePMString : fs.TimeAMString;
        i += 4;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    char token = u;
    if (token == 'M' && last == 'H') token = 'N';
    if (token >= 'A' && token <= 'Z') last = token;
    switch (token) {
      case 'C':
        AppendFormatted(out, fs.ShortDateFormat, value, fs, depth + 1);
        if (tp.Hour || tp.Minute || tp.Second || tp.MSec) {
          out += ' ';
          AppendFormatted(out, fs.LongTimeFormat, value, fs, depth + 1);
        }
        n = 1;
        break;
      case 'D':
        if (n == 1) out += std::to_string(dp.Day);
        else if (n == 2) out += Pad2(dp.Day);
        else if (n == 3) out += fs.ShortDayNames[DayOfWeek(value) - 1];
        else if (n == 4) out += fs.LongDayNames[DayOfWeek(value) - 1];
        else if (n == 5) AppendFormatted(out, fs.ShortDateFormat, value, fs, depth + 1);
        else {
          AppendFormatted(out, fs.LongDateFormat, value, fs, depth + 1);
          n = 6;
        }
        break;
      case 'M':
        if (n == 1) out += std::to_string(dp.Month);
        else if (n == 2) out += Pad2(dp.Month);
        else if (n == 3) out += fs.ShortMonthNames[dp.Month - 1];
        else {
          out += fs.LongMonthNames[dp.Month - 1];
          n = 4;
        }
        break;
      case 'Y':
        if (n <= 2) out += Pad2(dp.Year % 100);
        else out += Pad(dp.Year, 4);
        break;
      case 'H': {
        int h = tp.Hour;
        if (twelve) {
          h %= 12;
          if (h == 0) h = 12;
        }
        if (n > 2) n = 2;
        out += n == 1 ? std::to_string(h) : Pad2(h);
        break;
      }
      case 'N':
        if (n > 2) n = 2;
        out += n == 1 ? std::to_string(tp.Minute) : Pad2(tp.Minute);
        break;
      case 'S':
        if (n > 2) n = 2;
        out += n == 1 ? std::to_string(tp.Second) : Pad2(tp.Second);
        break;
      case 'Z':
        if (n >= 3) {
          out += Pad(tp.MSec, 3);
          n = 3;
        } else {
          out += std::to_string(tp.MSec);
          n = 1;
        }
        break;
      case 'T':
        if (n == 1) {
          AppendFormatted(out, fs.ShortTimeFormat, value, fs, depth + 1);
        } else {
          AppendFormatted(out, fs.LongTimeFormat, value, fs, depth + 1);
          n = 2;
        }
        break;
      case '/':
        out += fs.DateSeparator;
        n = 1;
        break;
      case ':':
        out += fs.TimeSeparator;
        n = 1;
        break;
      default:
        out.append(f.substr(i, n));
        break;
    }
    i += n;
  }
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  std::string out;
  AppendFormatted(out, format.empty() ? std::string_view("c") : format, value, settings, 0);
  return out;
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  const bool noDate = std::trunc(value) == 0 && value != 0;
  if (noDate) return FormatDateTime(settings.LongTimeFormat, value, settings);
  return FormatDateTime("c", value, settings);
}

std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }
std::string DateToStr(TDateTime value) {
  return FormatDateTime(FormatSettings().ShortDateFormat, value);
}
std::string TimeToStr(TDateTime value) {
  return FormatDateTime(FormatSettings().LongTimeFormat, value);
}

namespace {

// A cursor over the text being read as a date or time.
struct Scanner {
  std::string_view S;
  size_t Pos = 0;

  void Blanks() {
    while (Pos < S.size() && S[Pos] == ' ') ++Pos;
  }
  bool Number(int& value, int& digits) {
    Blanks();
    value = 0;
    digits = 0;
    while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9' && digits < 9) {
      value = value * 10 + (S[Pos] - '0');
      ++Pos;
      ++digits;
    }
    return digits > 0;
  }
  bool Char(char c) {
    Blanks();
    if (Pos < S.size() && S[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Blanks();
    return Pos >= S.size();
  }
};

enum class DateOrder { DMY, MDY, YMD };

DateOrder OrderOf(std::string_view fmt) {
  for (char c : fmt) {
    const char u = Upper(c);
    if (u == 'D') return DateOrder::DMY;
    if (u == 'M') return DateOrder::MDY;
    if (u == 'Y') return DateOrder::YMD;
  }
  return DateOrder::DMY;
}

bool ScanDate(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  const bool three = sc.Char(fs.DateSeparator);
  if (three && !sc.Number(n3, l3)) return false;
  const int currentYear = DecodeDate(Date()).Year;
  int y, m, d, yLen;
  switch (OrderOf(fs.ShortDateFormat)) {
    case DateOrder::MDY:
      m = n1; d = n2; y = three ? n3 : currentYear; yLen = three ? l3 : 4;
      break;
    case DateOrder::YMD:
      if (three) {
        y = n1; m = n2; d = n3; yLen = l1;
      } else {
        y = currentYear; m = n1; d = n2; yLen = 4;
      }
      break;
    default:
      d = n1; m = n2; y = three ? n3 : currentYear; yLen = three ? l3 : 4;
      break;
  }
  if (y <= 99 && yLen <= 2) {
    const int base = currentYear - fs.TwoDigitYearCenturyWindow;
    y += base / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
  }
  return TryEncodeDate(y, m, d, value);
}

bool ScanTime(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
  int h, m = 0, s = 0, ms = 0, l;
  if (!sc.Number(h, l)) return false;
  if (!sc.Char(fs.TimeSeparator) || !sc.Number(m, l)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(s, l)) return false;
    if (sc.Char('.') && !sc.Number(ms, l)) return false;
  }
  sc.Blanks();
  const std::string_view rest = sc.S.substr(sc.Pos);
  auto take = [&](std::string_view word) {
    if (!word.empty() && StartsWithNoCase(rest, 0, word)) {
      sc.Pos += word.size();
      return true;
    }
    return false;
  };
  int ampm = 0;
  if (take(fs.TimeAMString) || take("AM") || take("A")) ampm = 1;
  else if (take(fs.TimePMString) || take("PM") || take("P")) ampm = 2;
  if (ampm) {
    if (h == 0 || h > 12) return false;
    if (ampm == 1 && h == 12) h = 0;
    if (ampm == 2 && h < 12) h += 12;
  }
  return TryEncodeTime(h, m, s, ms, value);
}

[[noreturn]] void RaiseBad(std::string_view s, const char* what) {
  throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

}  // namespace

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime d = 0;
  if (!ScanDate(sc, d, settings) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime t = 0;
  if (!ScanTime(sc, t, settings) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime d = 0, t = 0;
  if (ScanDate(sc, d, settings)) {
    if (!sc.AtEnd() && !ScanTime(sc, t, settings)) return false;
    if (!sc.AtEnd()) return false;
    value = d >= 0 ? d + t : d - t;
    return true;
  }
  return TryStrToTime(s, value, settings);
}

bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings());
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToDate(s, v, settings)) RaiseBad(s, "date");
  return v;
}
TDateTime StrToDate(std::string_view s) { return StrToDate(s, FormatSettings()); }

TDateTime StrToTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToTime(s, v, settings)) RaiseBad(s, "time");
  return v;
}
TDateTime StrToTime(std::string_view s) { return StrToTime(s, FormatSettings()); }

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToDateTime(s, v, settings)) RaiseBad(s, "date and time");
  return v;
}
TDateTime StrToDateTime(std::string_view s) { return StrToDateTime(s, FormatSettings()); }

// -------------------------------------------------------------------- text

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string SystemText(int AErrno) { return std::strerror(AErrno); }

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string QuotedStr(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, bool all,
                          bool ignoreCase) {
  if (from.empty()) return std::string(s);
  const std::string hay = ignoreCase ? LowerCase(s) : std::string();
  const std::string needle = ignoreCase ? LowerCase(from) : std::string();
  const std::string_view h = ignoreCase ? std::string_view(hay) : s;
  const std::string_view nd = ignoreCase ? std::string_view(needle) : from;
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = h.find(nd, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
    if (!all) break;
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace qen
