/*
 * Keeps decimals as canonical text and converts between that text and other forms by working on
 * digit strings, never on a numeric value. Parsing accepts text already canonical as it is;
 * otherwise it rebuilds the canonical form from sign, digits, point and exponent. Doubles go out
 * through FormatFloat's shortest round-trip digits and come back through from_chars.
 * CompareDecimals, DecimalToScaled, DecimalToDouble and AppendDecimalLiteral split a canonical
 * text into sign, integer and fraction, and they expect that text to be canonical already.
 */
#include "core/Decimal.h"

#include "core/FormatFloat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qen {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsCanonicalDecimal(std::string_view s) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  const size_t intStart = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  const size_t intLen = i - intStart;
  // An empty integer part is refused, so ".5" and "-" go to the slower path of TryParseDecimal;
  // "0" is the only integer part allowed to start with a zero.
  if (intLen == 0 || (intLen > 1 && s[intStart] == '0')) return false;
  bool nonZero = intLen > 1 || s[intStart] != '0';
  size_t fracLen = 0;
  if (i < s.size()) {
    if (s[i] != '.') return false;
    ++i;
    for (; i < s.size(); ++i, ++fracLen) {
      if (!IsDigit(s[i])) return false;
      nonZero = nonZero || s[i] != '0';
    }
    // A point must be followed by a digit, so "5." is not canonical.
    if (fracLen == 0) return false;
  }
  // A minus sign on a value whose digits are all zero ("-0.00") is refused, because the canonical
  // form never writes "-0".
  if (negative && !nonZero) return false;
  return intLen + fracLen <= kMaxDecimalDigits;
}

namespace {

// An exponent past this cannot give a decimal within kMaxDecimalDigits
// (or is zero written oddly); it is refused before any digit is placed.
constexpr long kMaxExponent = 100000;

}  // namespace

bool TryParseDecimal(std::string_view text, std::string& canonical, char separator) {
  if (IsCanonicalDecimal(text)) {
    canonical.assign(text);
    return true;
  }
  // Only spaces are trimmed; a tab around the number leaves a character that fails the checks
  // below.
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string_view s = text.substr(b, e - b);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  const size_t intStart = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  const std::string_view intDigits = s.substr(intStart, i - intStart);
  std::string_view fracDigits;
  if (i < s.size() && (s[i] == '.' || s[i] == separator)) {
    const size_t fracStart = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    fracDigits = s.substr(fracStart, i - fracStart);
  }
  // Texts such as "", "+", "." and "-e5" stop here: at least one digit is needed on one side of
  // the point.
  if (intDigits.empty() && fracDigits.empty()) return false;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNegative = s[i++] == '-';
    const size_t expStart = i;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      exponent = exponent * 10 + (s[i] - '0');
      // The cap is checked after each digit, so even a long exponent never overflows the long.
      if (exponent > kMaxExponent) return false;
    }
    if (i == expStart) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return false;

  // The digits in a row, the point moved by the exponent.
  std::string digits;
  digits.reserve(intDigits.size() + fracDigits.size());
  digits.append(intDigits);
  digits.append(fracDigits);
  // point is where the decimal point falls within digits, and scale is the number of decimals
  // kept. For example, "1.25E+3" gives digits "125", point 1+3=4 and scale max(0,2-3)=0, so
  // "1250"; "5e-2" gives digits "5", point -1 and scale 2, so "0.05".
  const long point = static_cast<long>(intDigits.size()) + exponent;
  const long scale = std::max(0L, static_cast<long>(fracDigits.size()) - exponent);
  // Leading zeros go; the scale stays. A zero has no integer digit of its
  // own however far an exponent moves its point ("0e5" is "0").
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  const bool zero = lead == digits.size();
  // Integer digits start after the leading zeros: "0.05e1" has digits "005", point 2 and lead 2,
  // so intCount is 0 and the result is "0.5".
  const long intCount = zero ? 0 : std::max(0L, point - static_cast<long>(lead));
  // An integer part without digits is written "0", which counts.
  if (static_cast<size_t>(std::max(1L, intCount)) + static_cast<size_t>(scale) > kMaxDecimalDigits) return false;

  std::string out;
  out.reserve(static_cast<size_t>(intCount + scale) + 3);
  // A zero loses its sign, so "-0.00" becomes "0.00".
  if (negative && !zero) out.push_back('-');
  if (intCount == 0) {
    out.push_back('0');
  } else {
    // Positions past the written digits are zeros brought in by a positive exponent.
    for (long k = static_cast<long>(lead); k < point; ++k)
      out.push_back(k < static_cast<long>(digits.size()) ? digits[static_cast<size_t>(k)] : '0');
  }
  if (scale > 0) {
    out.push_back('.');
    // Positions before the first digit (negative k) or past the last one are zeros from the
    // exponent or from the kept scale.
    for (long k = point; k < point + scale; ++k)
      out.push_back(k >= 0 && k < static_cast<long>(digits.size()) ? digits[static_cast<size_t>(k)] : '0');
  }
  canonical = std::move(out);
  return true;
}

bool TryDecimalFromDouble(double value, std::string& canonical) {
  if (!std::isfinite(value)) return false;
  // The shortest digits that read back as the same double, laid out plain.
  canonical.clear();
  // A minDecimals of 0 adds no padding, so the text is just the shortest plain digits; -0.0 gives
  // "0".
  AppendShortestFixed(canonical, value, 0);
  return true;
}

double DecimalToDouble(std::string_view canonical) {
  double d = 0;
  // from_chars leaves d untouched when the value is out of range, so in that case the result is
  // chosen below from the sign and the integer part.
  if (std::from_chars(canonical.data(), canonical.data() + canonical.size(), d).ec ==
      std::errc::result_out_of_range) {
    // Past the largest double, or nearer zero than the smallest: the
    // infinity or the zero of the value's sign. A canonical integer part is
    // "0" only below one.
    const bool negative = canonical.front() == '-';
    const bool belowOne = canonical[negative ? 1 : 0] == '0';
    d = belowOne ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -d : d;
  }
  return d;
}

std::string DecimalFromInt64(int64_t value) { return std::to_string(value); }

std::string DecimalFromScaled(int64_t scaled, int scale) {
  // A scale of zero or below writes the integer unchanged, with no point.
  if (scale <= 0) return std::to_string(scaled);
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic gives INT64_MIN its magnitude without signed overflow.
  uint64_t a = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string frac(static_cast<size_t>(scale), '0');
  // Fills the decimals from the right, one digit of the magnitude at a time: -12345 at scale 4
  // leaves frac "2345" and a 1, giving "-1.2345"; 5 at scale 4 gives "0.0005".
  for (int k = scale - 1; k >= 0; --k) {
    frac[static_cast<size_t>(k)] = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  std::string out = negative && scaled != 0 ? "-" : "";
  out += std::to_string(a);
  out += '.';
  out += frac;
  return out;
}

namespace {

struct Parts {
  bool Negative;
  std::string_view Int, Frac;
};

Parts Split(std::string_view s) {
  // Expects canonical text, with a '-' only in front and at most one point; Frac stays empty when
  // there is no point.
  Parts p{false, {}, {}};
  if (!s.empty() && s[0] == '-') {
    p.Negative = true;
    s.remove_prefix(1);
  }
  const size_t dot = s.find('.');
  p.Int = s.substr(0, dot);
  if (dot != std::string_view::npos) p.Frac = s.substr(dot + 1);
  return p;
}

int CompareMagnitudes(const Parts& a, const Parts& b) {
  // Canonical integer parts have no leading zeros, so the longer one is larger, and parts of equal
  // length compare as text.
  if (a.Int.size() != b.Int.size()) return a.Int.size() < b.Int.size() ? -1 : 1;
  if (const int c = a.Int.compare(b.Int); c != 0) return c < 0 ? -1 : 1;
  const size_t n = std::max(a.Frac.size(), b.Frac.size());
  // Missing decimals count as zeros, which makes "1.50" equal to "1.5".
  for (size_t k = 0; k < n; ++k) {
    const char x = k < a.Frac.size() ? a.Frac[k] : '0';
    const char y = k < b.Frac.size() ? b.Frac[k] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

int CompareDecimals(std::string_view a, std::string_view b) {
  const Parts x = Split(a), y = Split(b);
  // The signs alone can decide because a canonical zero is never "-0"; when both values are
  // negative, the magnitude order is reversed.
  if (x.Negative != y.Negative) return x.Negative ? -1 : 1;
  const int m = CompareMagnitudes(x, y);
  return x.Negative ? -m : m;
}

bool DecimalToScaled(std::string_view canonical, int scale, int64_t& out) {
  const Parts p = Split(canonical);
  uint64_t v = 0;
  constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max() / 10;
  // push appends one digit to v, refusing when v*10 would pass 64 bits or when adding the digit
  // wraps past the maximum.
  auto push = [&v](char c) {
    if (v > kLimit) return false;
    const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
    if (next < v * 10) return false;
    v = next;
    return true;
  };
  for (char c : p.Int)
    if (!push(c)) return false;
  // A negative scale is treated as zero, so the integer part is rounded but not divided by a power
  // of ten.
  const size_t kept = scale > 0 ? static_cast<size_t>(scale) : 0;
  for (size_t k = 0; k < kept; ++k)
    if (!push(k < p.Frac.size() ? p.Frac[k] : '0')) return false;
  // Half to even on the digits dropped.
  if (p.Frac.size() > kept) {
    const char first = p.Frac[kept];
    bool rest = false;
    for (size_t k = kept + 1; k < p.Frac.size(); ++k) rest = rest || p.Frac[k] != '0';
    // Rounds up past half, or at exactly half when v is odd: "2.345" at scale 2 stays 234, while
    // "2.355" goes to 236.
    if (first > '5' || (first == '5' && (rest || (v & 1)))) {
      if (v == std::numeric_limits<uint64_t>::max()) return false;
      ++v;
    }
  }
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // A negative value may reach one past INT64_MAX, the magnitude of INT64_MIN, which 0 - v then
  // maps to it.
  if (v > kMax + (p.Negative ? 1 : 0)) return false;
  out = p.Negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

void AppendDecimalLiteral(std::string& out, std::string_view canonical, int minDecimals) {
  out.append(canonical);
  const size_t dot = canonical.find('.');
  const size_t decimals = dot == std::string_view::npos ? 0 : canonical.size() - dot - 1;
  // For example, "12" at minDecimals 2 becomes "12.00" and "1.5" at 3 becomes "1.500"; a text that
  // already has enough decimals is left as appended.
  if (static_cast<int>(decimals) >= minDecimals) return;
  if (dot == std::string_view::npos) out.push_back('.');
  out.append(static_cast<size_t>(minDecimals) - decimals, '0');
}

}  // namespace qen
