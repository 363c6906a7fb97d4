/*
 * Turns doubles into decimal digits and lays those digits out as text. FloatToDecimal (rounded to
 * a precision) and ShortestDigits (shortest round-trip) both produce digits with Value = 0.D1D2...
 * x 10^Exponent, which FloatDecimalText, AppendShortestFixed and the picture renderer then write.
 * FormatFloat splits a picture into at most three sections and picks one by the value's sign and
 * zero-ness. It scans that section into counts and flags, and Render then walks the picture again,
 * writing digits at the placeholders and every other character as a literal.
 */
#include "core/FormatFloat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace qen {

namespace {

// Fills in the sign, and for a NaN or an infinity the kind; true when the
// value has digits to write.
bool StartDecimal(double value, FloatDecimal& d) {
  d.IsNan = std::isnan(value);
  if (d.IsNan) return false;
  // signbit keeps -0.0 negative at this point; the callers clear Negative once the digits turn out
  // empty, so a zero never prints "-0".
  d.Negative = std::signbit(value);
  d.IsInf = std::isinf(value);
  return !d.IsInf;
}

}  // namespace

FloatDecimal FloatToDecimal(double value, int precision) {
  FloatDecimal d;
  if (!StartDecimal(value, d)) return d;
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  char buf[64];
  // "%.*e" with precision-1 decimals gives that many significant digits, rounded by the C library.
  // For example, 1234.5 at precision 15 gives "1.23450000000000e+03", which becomes digits "12345"
  // and Exponent 3+1=4.
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(value));
  // buf is "d.ddddde+XX"
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) {
    d.Negative = false;
    return d;
  }
  d.Digits = digits;
  d.Exponent = exp10 + 1;
  return d;
}

namespace {

// The shortest round-trip digits of |value| (finite) and its decimal
// exponent: |value| = 0.D1D2... x 10^exponent. Zero gives no digits.
size_t ShortestDigits(double value, char* digits, int& exponent) {
  char buf[40];
  // to_chars without a precision gives the shortest digits that read back exactly; 0.1 gives
  // "1e-01", so the digits are "1" and the exponent is 0.
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  // buf is "d[.ddd]e+XX"
  size_t n = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int e = 0;
  // from_chars accepts no '+', so a '+' after the 'e' is skipped.
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
  while (n > 0 && digits[n - 1] == '0') --n;
  exponent = n == 0 ? 0 : e + 1;
  return n;
}

}  // namespace

FloatDecimal ShortestFloatDecimal(double value) {
  FloatDecimal d;
  if (!StartDecimal(value, d)) return d;
  char digits[24];
  const size_t n = ShortestDigits(value, digits, d.Exponent);
  d.Digits.assign(digits, n);
  if (n == 0) d.Negative = false;
  return d;
}

std::string FloatDecimalText(const FloatDecimal& d, char ASeparator) {
  if (d.IsNan) return "NAN";
  if (d.IsInf) return d.Negative ? "-INF" : "INF";
  if (d.Digits.empty()) return "0";
  std::string out = d.Negative ? "-" : "";
  // Switches to scientific form beyond 15 integer digits or below 0.0001. For example, Digits "15"
  // at Exponent 21 gives "1.5E20"; the written exponent is one less to account for the digit
  // before the separator.
  if (d.Exponent > 15 || d.Exponent < -3) {
    out += d.Digits[0];
    if (d.Digits.size() > 1) {
      out += ASeparator;
      out += d.Digits.substr(1);
    }
    out += 'E';
    out += std::to_string(d.Exponent - 1);
    return out;
  }
  // For example, Exponent -3 with Digits "12" gives "0.00012".
  if (d.Exponent <= 0) {
    out += '0';
    out += ASeparator;
    out.append(static_cast<size_t>(-d.Exponent), '0');
    out += d.Digits;
    return out;
  }
  const size_t e = static_cast<size_t>(d.Exponent);
  out += d.Digits.substr(0, std::min(e, d.Digits.size()));
  if (d.Digits.size() < e) out.append(e - d.Digits.size(), '0');
  if (d.Digits.size() > e) {
    out += ASeparator;
    out += d.Digits.substr(e);
  }
  return out;
}

std::string ShortestFloatText(double value) { return FloatDecimalText(ShortestFloatDecimal(value), '.'); }

void AppendShortestFixed(std::string& out, double value, int minDecimals) {
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  char digits[24];
  int exponent = 0;
  const size_t n = ShortestDigits(value, digits, exponent);
  size_t decimals = 0;
  // Zero, including -0.0, writes "0" with no sign, because the sign is tested only once digits
  // exist.
  if (n == 0) {
    out += '0';
  } else {
    if (value < 0) out += '-';
    if (exponent <= 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent), '0');
      out.append(digits, n);
      decimals = static_cast<size_t>(-exponent) + n;
    } else if (static_cast<size_t>(exponent) >= n) {
      out.append(digits, n);
      out.append(static_cast<size_t>(exponent) - n, '0');
    } else {
      out.append(digits, static_cast<size_t>(exponent));
      out += '.';
      out.append(digits + exponent, n - static_cast<size_t>(exponent));
      decimals = n - static_cast<size_t>(exponent);
    }
  }
  if (static_cast<int>(decimals) >= minDecimals) return;
  if (decimals == 0) out += '.';
  out.append(static_cast<size_t>(minDecimals) - decimals, '0');
}

void RoundDecimal(FloatDecimal& d, int decimals) {
  if (d.IsNan || d.IsInf || d.Digits.empty()) return;
  // keep is the number of significant digits that survive. For example, 2.675 (Digits "2675",
  // Exponent 1) rounded to 2 decimals keeps 3, and the dropped '5' rounds "267" up to "268".
  const long keep = static_cast<long>(d.Exponent) + decimals;
  if (keep >= static_cast<long>(d.Digits.size())) return;
  // A negative keep means the value lies below a tenth of the last kept place, so it becomes zero;
  // for example, 0.0006 at two decimals.
  if (keep < 0) {
    d.Digits.clear();
  } else {
    const bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<size_t>(keep));
    if (up) {
      long i = keep - 1;
      // Carries through nines: 9.96 at one decimal carries out of "99", inserting a '1' and
      // raising Exponent to give 10. With keep 0 the same path turns 0.005 at two decimals into
      // 0.01.
      while (i >= 0 && d.Digits[static_cast<size_t>(i)] == '9') {
        d.Digits[static_cast<size_t>(i)] = '0';
        --i;
      }
      if (i >= 0) {
        ++d.Digits[static_cast<size_t>(i)];
      } else {
        d.Digits.insert(d.Digits.begin(), '1');
        ++d.Exponent;
      }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  }
  if (d.Digits.empty()) {
    d.Exponent = 0;
    d.Negative = false;
  }
}

namespace {

// What a picture section asks for.
struct Section {
  std::string_view Text;
  int IntPlaceholders = 0;
  // Counts the placeholders from the first '0' before the point onward; that many integer digits
  // are always written, padded with zeros.
  int MinInt = 0;
  // Position of the last '0' after the point, which is the number of decimals always written.
  int MinFrac = 0;
  int MaxFrac = 0;
  bool Thousands = false;
  bool Scientific = false;
  // Number of '0's after "E+" or "E-", which is the fewest exponent digits written.
  int ExpDigits = 0;
  bool HasDigits = false;
};

std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> out;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.push_back(format.substr(start, i - start));
      start = i + 1;
      // Only the first two ';' split the picture; any later one belongs to the third section.
      if (out.size() == 2) break;  // the third section runs to the end
    }
  }
  out.push_back(format.substr(start));
  return out;
}

bool IsExponentAt(std::string_view s, size_t i) {
  // An 'E' with no sign after it is a literal.
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

Section Scan(std::string_view text) {
  Section s;
  s.Text = text;
  bool afterPoint = false;
  int firstZero = -1;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      s.HasDigits = true;
      if (!afterPoint) {
        if (c == '0' && firstZero < 0) firstZero = s.IntPlaceholders;
        ++s.IntPlaceholders;
      } else {
        ++s.MaxFrac;
        if (c == '0') s.MinFrac = s.MaxFrac;
      }
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      s.Thousands = true;
    } else if (IsExponentAt(text, i) && !s.Scientific) {
      s.Scientific = true;
      i += 2;
      while (i < text.size() && text[i] == '0') {
        ++s.ExpDigits;
        ++i;
      }
      // Steps back one so that the loop's increment lands on the character after the exponent
      // zeros.
      --i;
    }
  }
  // For example, "#,##0.00#" gives IntPlaceholders 4, MinInt 1, MaxFrac 3, MinFrac 2 and
  // Thousands.
  s.MinInt = firstZero < 0 ? 0 : s.IntPlaceholders - firstZero;
  return s;
}

std::string Render(const Section& sec, FloatDecimal d, const TFormatSettings& fs, bool minus) {
  std::string intDigits, frac, expText;
  if (sec.Scientific) {
    const int intN = sec.IntPlaceholders > 0 ? sec.IntPlaceholders : 1;
    int exp10 = 0;
    if (!d.Digits.empty()) {
      // Keeps intN + MaxFrac significant digits. For example, 12345 under "0.00E+00" keeps "123"
      // with exp10 5-1=4, written "1.23E+04".
      RoundDecimal(d, intN + sec.MaxFrac - d.Exponent);
      exp10 = d.Exponent - intN;
    }
    std::string all = d.Digits;
    if (all.size() < static_cast<size_t>(intN)) all.append(intN - all.size(), '0');
    intDigits = all.substr(0, intN);
    frac = all.substr(intN);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string e = std::to_string(std::abs(exp10));
    if (static_cast<int>(e.size()) < sec.ExpDigits) e.insert(0, sec.ExpDigits - e.size(), '0');
    expText = e;
    // expText always starts with its sign, so the writer below can drop a '+' for an "E-" picture.
    if (exp10 < 0) expText.insert(0, "-");
    else expText.insert(0, "+");  // dropped below for "E-"
  } else {
    RoundDecimal(d, sec.MaxFrac);
    if (d.Exponent > 0) {
      intDigits = d.Digits.substr(0, std::min<size_t>(d.Digits.size(), d.Exponent));
      if (intDigits.size() < static_cast<size_t>(d.Exponent)) intDigits.append(d.Exponent - intDigits.size(), '0');
      if (d.Digits.size() > static_cast<size_t>(d.Exponent)) frac = d.Digits.substr(d.Exponent);
    } else if (!d.Digits.empty()) {
      // A value below one has only decimals, led by -Exponent zeros.
      frac = std::string(-d.Exponent, '0') + d.Digits;
    }
  }
  if (static_cast<int>(intDigits.size()) < sec.MinInt) intDigits.insert(0, sec.MinInt - intDigits.size(), '0');
  if (static_cast<int>(frac.size()) < sec.MinFrac) frac.append(sec.MinFrac - frac.size(), '0');

  std::string out;
  if (minus) out += '-';
  const std::string_view t = sec.Text;
  const int n = sec.IntPlaceholders;
  const int len = static_cast<int>(intDigits.size());
  int intSeen = 0, fracSeen = 0;
  bool afterPoint = false;
  // Writes integer digit j, then a group separator when the digits to its right number a nonzero
  // multiple of three, so "1234567" becomes "1,234,567".
  auto emitDigit = [&](int j) {
    out += intDigits[j];
    if (sec.Thousands && j < len - 1 && (len - 1 - j) % 3 == 0) out += fs.ThousandSeparator;
  };
  char quote = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (quote) {
      if (c == quote) quote = 0;
      else out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (!afterPoint) {
        // The first placeholder also takes every digit the picture has no
        // room for; the others take the digits right-aligned.
        const int first = len - n + intSeen;
        if (intSeen == 0)
          for (int j = 0; j < first; ++j) emitDigit(j);
        if (first >= 0) emitDigit(first);
        ++intSeen;
      } else {
        if (fracSeen < static_cast<int>(frac.size())) out += frac[fracSeen];
        ++fracSeen;
      }
    } else if (c == '.') {
      if (!afterPoint) {
        afterPoint = true;
        // With no integer placeholders, the integer digits are written at the point, so ".00"
        // writes 12.5 as "12.50".
        if (n == 0 && len > 0)
          for (int j = 0; j < len; ++j) emitDigit(j);
        // The separator appears only when decimals remain, so "0.##" writes 3 as "3".
        if (!frac.empty()) out += fs.DecimalSeparator;
      }
    } else if (c == ',') {
      // a flag, written through the grouping above
    } else if (sec.Scientific && IsExponentAt(t, i)) {
      const char sign = t[i + 1];
      out += c;
      // The exponent's sign is written when the picture asks for '+' or when the exponent is
      // negative.
      if (sign == '+' || expText[0] == '-') out += expText[0];
      out += expText.substr(1);
      i += 2;
      while (i < t.size() && t[i] == '0') ++i;
      --i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings) {
  FloatDecimal d = FloatToDecimal(value, 15);
  if (d.IsNan) return "NAN";
  if (d.IsInf) return d.Negative ? "-INF" : "INF";
  if (format.empty()) format = "0.##############";
  const auto parts = SplitSections(format);
  auto present = [&](size_t i) { return i < parts.size() && !parts[i].empty(); };

  size_t index = 0;
  // The zero section is chosen here only for an exact zero; a negative value takes the second
  // section when there is one, and the first otherwise.
  if (d.Digits.empty() && present(2)) index = 2;
  else if (d.Negative && present(1)) index = 1;
  Section sec = Scan(parts[index]);

  // A value that rounds to zero under its picture is written by the zero
  // section, and never as "-0".
  FloatDecimal rounded = d;
  // Scientific pictures are not rounded here, so only fixed pictures can fall to the zero section
  // by rounding. For example, -0.004 under "0.00" becomes zero, and RoundDecimal clears its sign.
  if (!sec.Scientific) RoundDecimal(rounded, sec.MaxFrac);
  if (rounded.Digits.empty()) {
    d = rounded;
    const size_t zeroIndex = present(2) ? 2 : 0;
    if (index != zeroIndex) {
      index = zeroIndex;
      sec = Scan(parts[index]);
    }
  }
  // Only the first section gets an automatic minus, and only when it has placeholders; a negative
  // section writes whatever sign its own literals give.
  const bool minus = d.Negative && index == 0 && sec.HasDigits;
  return Render(sec, d, settings, minus);
}

std::string FormatFloat(std::string_view format, double value) {
  return FormatFloat(format, value, FormatSettings());
}

}  // namespace qen
