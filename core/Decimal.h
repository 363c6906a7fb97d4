// Exact decimal numbers, the values of the platform's FMTBcd fields: a
// DECIMAL or NUMERIC column's value kept digit for digit, from the engine's
// text to the field and back into SQL text. A decimal is held as its
// canonical text (below); a Variant carries it as VarType::Decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qen {

// The most digits a decimal may have, before and after the point together.
// Far above any engine's decimal (MySQL 65, SQL Server 38) and above any
// double written out in full (at most 325 digits, 5e-324), so every value a
// column or a double holds fits; an exponent that would spread a text past
// it ("1e999999") is refused instead of taking the memory.
inline constexpr size_t kMaxDecimalDigits = 400;

// The canonical text of a decimal: "-" when the value is below zero, the
// integer digits without leading zeros (at least "0"), and, when the value
// has a scale, "." and the decimals, trailing zeros kept ("1.500000" stays
// so: the scale is part of the value, as in a BCD). No exponent, no "+",
// no blanks, never "-0".

// Reads a decimal: blanks around it, an optional sign, digits with an
// optional point ("12", "-0.5", ".5", "5."), an optional exponent
// ("1.25E+3"). The point is "." or the given separator. Gives the canonical
// text; false for any other text and for more than kMaxDecimalDigits digits.
[[nodiscard]] bool TryParseDecimal(std::string_view text, std::string& canonical, char separator = '.');

// True when the text is already a canonical decimal (what the engines and
// our writers give), so it can be taken as it is.
bool IsCanonicalDecimal(std::string_view text);

// The shortest decimal that reads back as exactly this double (at most 17
// significant digits): 0.1 gives "0.1", 1e22 "10000000000000000000000".
// False for NaN and the infinities, which no decimal holds.
[[nodiscard]] bool TryDecimalFromDouble(double value, std::string& canonical);

// The double nearest to a canonical decimal (correctly rounded), as strtod
// gives it: past the largest double the infinity of the value's sign, nearer
// zero than the smallest the zero of its sign.
double DecimalToDouble(std::string_view canonical);

// The canonical text of an integer, and of a fixed-point number scaled by
// 10^scale (a Currency is scaled by 10^4 and keeps its four decimals).
std::string DecimalFromInt64(int64_t value);
std::string DecimalFromScaled(int64_t scaled, int scale);

// Compares two canonical decimals by value: -1, 0 or 1 ("1.50" equals "1.5").
int CompareDecimals(std::string_view a, std::string_view b);

// The value times 10^scale rounded half to even to a whole number (scale 0:
// the integer; scale 4: a Currency's scaled value). False when it does not
// fit 64 bits.
[[nodiscard]] bool DecimalToScaled(std::string_view canonical, int scale, int64_t& out);

// Appends a canonical decimal as an SQL number: its digits with at least
// minDecimals decimals (zeros added; never fewer than it has).
void AppendDecimalLiteral(std::string& out, std::string_view canonical, int minDecimals);

}  // namespace qen
