// Number pictures: the platform's FormatFloat ("0", "#", ".", ",", "E+00",
// quoted literals, up to three ";" sections for positive, negative and zero
// values) and the decimal digits of a double that all number texts start
// from.
#pragma once

#include <string>
#include <string_view>

#include "core/FormatSettings.h"

namespace qen {

// A double as decimal digits: Value = 0.D1D2D3... x 10^Exponent. Digits holds
// no leading or trailing zeros; it is empty for zero. Special values set
// IsNan or IsInf.
struct FloatDecimal {
  std::string Digits;
  int Exponent = 0;
  bool Negative = false;
  bool IsNan = false;
  bool IsInf = false;
};

// The value written with `precision` significant digits (at most 17).
FloatDecimal FloatToDecimal(double value, int precision = 15);

// The fewest significant digits (at most 17) that read back as exactly this
// double: 0.1 gives "1" at exponent 0, 1234567890.123456 its 16 digits.
FloatDecimal ShortestFloatDecimal(double value);

// The value in the platform's general form (FloatToStr's layout: plain, or
// "1.5E20" for more than 15 integer digits and below 0.0001) with the
// shortest digits that read back as exactly this double, "." as separator:
// an SQL number that loses nothing.
std::string ShortestFloatText(double value);

// The decimal as the platform writes a float: plain from 10^-4 to 10^15
// ("1234.5", "0.00012"), else scientific ("1.5E20"); ASeparator between the
// whole part and the decimals.
std::string FloatDecimalText(const FloatDecimal& AValue, char ASeparator);

// Appends the value written plain ("1234567890.123456", "0.0000001") with
// its shortest round-trip digits and at least minDecimals decimals, never
// "-0"; NaN and the infinities as "NAN", "INF" and "-INF".
void AppendShortestFixed(std::string& out, double value, int minDecimals);

// Rounds the decimal digits half away from zero so that `decimals` digits
// remain after the decimal point (may be negative). The rounding is done on
// the decimal text, so 2.675 rounded to two decimals is 2.68, not the 2.67
// that the nearest binary value (2.67499999...) would give.
void RoundDecimal(FloatDecimal& d, int decimals);

// Formats the value by the picture. The value is first taken to 15
// significant digits (the precision of a double) and then rounded half away
// from zero on that decimal text. A value that rounds to zero uses the zero
// section when there is one and is never written with a minus sign.
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings);

}  // namespace qen
