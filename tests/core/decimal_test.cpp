// Exact decimals: reading a decimal's text into its canonical form, the
// shortest decimal of a double, comparisons and rounding, and the Variant
// that carries one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Decimal.h"
#include "core/Exception.h"
#include "core/FormatFloat.h"
#include "core/FormatSettings.h"
#include "core/Variant.h"

namespace qen {
namespace {

// The region's settings for one scope.
struct ScopedRegion {
  explicit ScopedRegion(const TFormatSettings& settings) { SetFormatSettings(settings); }
  ~ScopedRegion() { ResetFormatSettings(); }
};

TEST(Decimal, TextsReadIntoTheirCanonicalForm) {
  const struct {
    const char* text;
    const char* canonical;  // null: refused
  } cases[] = {
      {"12345678901234.123456", "12345678901234.123456"},
      {"-99999999999999.999999", "-99999999999999.999999"},
      {"1.500000", "1.500000"},  // the scale is kept
      {"0", "0"},
      {"-0.000", "0.000"},  // no negative zero
      {"+7", "7"},
      {"007.50", "7.50"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"5.", "5"},
      {"  42  ", "42"},
      {"1.25E+3", "1250"},
      {"1.2500e1", "12.500"},
      {"1e-7", "0.0000001"},
      {"-5E-3", "-0.005"},
      {"1e22", "10000000000000000000000"},
      {"0e5", "0"},  // a zero keeps no digits of its exponent
      {"0E+2", "0"},
      {"0.0e3", "0"},
      {"-0e2", "0"},
      {"000.00e1", "0.0"},
      {"-0.0e-2", "0.000"},
      {"0.05e1", "0.5"},
      {".20e-398", nullptr},  // "0." and 400 decimals
      {"1e-400", nullptr},
      {"", nullptr},
      {"-", nullptr},
      {".", nullptr},
      {"1.2.3", nullptr},
      {"1,5", nullptr},
      {"1e", nullptr},
      {"12abc", nullptr},
      {"NAN", nullptr},
      {"1e999999", nullptr},  // past kMaxDecimalDigits
      {"1 2", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    const bool ok = TryParseDecimal(c.text, out);
    EXPECT_EQ(ok, c.canonical != nullptr);
    if (ok && c.canonical) {
      EXPECT_EQ(out, c.canonical);
    }
    // Whatever is accepted is canonical, so it compares and reads back as
    // the value it denotes.
    if (ok) {
      EXPECT_TRUE(IsCanonicalDecimal(out)) << out;
    }
  }
  std::string out;
  EXPECT_TRUE(TryParseDecimal("1,5", out, ','));
  EXPECT_EQ(out, "1.5");
  EXPECT_TRUE(TryParseDecimal(std::string(kMaxDecimalDigits, '9'), out));
  EXPECT_FALSE(TryParseDecimal(std::string(kMaxDecimalDigits + 1, '9'), out));
  // The smallest and the largest an exponent may spread to: every digit
  // counts, the "0" before the point too.
  ASSERT_TRUE(TryParseDecimal("1e-399", out));
  EXPECT_EQ(out, "0." + std::string(kMaxDecimalDigits - 2, '0') + "1");
  ASSERT_TRUE(TryParseDecimal("5e399", out));
  EXPECT_EQ(out, "5" + std::string(kMaxDecimalDigits - 1, '0'));
  EXPECT_FALSE(TryParseDecimal("5e400", out));
  ASSERT_TRUE(TryParseDecimal("0e5", out));
  EXPECT_EQ(CompareDecimals(out, "1"), -1);
}

TEST(Decimal, ADoubleGivesTheShortestDecimalThatReadsBackAsIt) {
  const double values[] = {0.1, 1234567890.123456, 4503599627370495.5, -1e-7, 1e22, 5e-324,
                           1.7976931348623157e308, 12345678901234.123, -0.0, 0.0};
  const char* texts[] = {"0.1", "1234567890.123456", "4503599627370495.5", "-0.0000001", "10000000000000000000000",
                         nullptr, nullptr, "12345678901234.123", "0", "0"};
  for (size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(i);
    std::string d;
    ASSERT_TRUE(TryDecimalFromDouble(values[i], d));
    if (texts[i]) {
      EXPECT_EQ(d, texts[i]);
    }
    EXPECT_EQ(DecimalToDouble(d), values[i]);
  }
  std::string d;
  EXPECT_FALSE(TryDecimalFromDouble(std::numeric_limits<double>::quiet_NaN(), d));
  EXPECT_FALSE(TryDecimalFromDouble(-std::numeric_limits<double>::infinity(), d));

  // Past the doubles' range a decimal reads as strtod reads it: the
  // infinity, or the zero, of its sign.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double value;
  } beyond[] = {{"1.8e308", inf}, {"1e309", inf}, {"-2e308", -inf}, {"1e-399", 0.0}, {"-1e-399", -0.0}};
  for (const auto& b : beyond) {
    SCOPED_TRACE(b.text);
    ASSERT_TRUE(TryParseDecimal(b.text, d));
    const double value = DecimalToDouble(d);
    EXPECT_EQ(value, b.value);
    EXPECT_EQ(std::signbit(value), std::signbit(b.value));
  }
}

TEST(Decimal, ComparesAndRoundsByValue) {
  EXPECT_EQ(CompareDecimals("1.50", "1.5"), 0);
  EXPECT_EQ(CompareDecimals("-2", "1"), -1);
  EXPECT_EQ(CompareDecimals("-2", "-10"), 1);
  EXPECT_EQ(CompareDecimals("0.000001", "0"), 1);
  EXPECT_EQ(CompareDecimals("99999999999999.999999", "100000000000000"), -1);
  const struct {
    const char* text;
    int scale;
    int64_t scaled;
  } rounded[] = {{"2.5", 0, 2}, {"3.5", 0, 4}, {"-2.5", 0, -2}, {"2.50001", 0, 3}, {"1.23455", 4, 12346},
                 {"1.23445", 4, 12344}, {"-922337203685477.5808", 4, INT64_MIN}, {"7", 4, 70000}};
  for (const auto& r : rounded) {
    int64_t v = 0;
    ASSERT_TRUE(DecimalToScaled(r.text, r.scale, v)) << r.text;
    EXPECT_EQ(v, r.scaled) << r.text;
  }
  int64_t v;
  EXPECT_FALSE(DecimalToScaled("9223372036854775808", 0, v));
  EXPECT_FALSE(DecimalToScaled("922337203685477.5808", 4, v));
  EXPECT_EQ(DecimalFromScaled(-123456, 4), "-12.3456");
  EXPECT_EQ(DecimalFromScaled(INT64_MIN, 4), "-922337203685477.5808");
  std::string literal;
  AppendDecimalLiteral(literal, "7", 6);
  literal += ' ';
  AppendDecimalLiteral(literal, "-0.1234567", 6);
  EXPECT_EQ(literal, "7.000000 -0.1234567");
}

// Doubles written plain with every digit they need, and in the general form.
TEST(Decimal, DoublesAreWrittenWithTheirShortestDigits) {
  const struct {
    double value;
    const char* fixed;    // at least six decimals
    const char* general;  // FloatToStr's layout
  } cases[] = {
      {1.5, "1.500000", "1.5"},
      {1234567890.123456, "1234567890.123456", "1234567890.123456"},
      {4503599627370495.5, "4503599627370495.500000", "4.5035996273704955E15"},
      {-1e-7, "-0.0000001", "-1E-7"},
      {-0.0, "0.000000", "0"},
      {1e20, "100000000000000000000.000000", "1E20"},
      {0.001, "0.001000", "0.001"},
  };
  for (const auto& c : cases) {
    std::string fixed;
    AppendShortestFixed(fixed, c.value, 6);
    EXPECT_EQ(fixed, c.fixed);
    EXPECT_EQ(ShortestFloatText(c.value), c.general);
  }
}

TEST(DecimalVariant, KeepsItsDigitsAndConvertsLikeANumber) {
  const Variant d = Variant("-99999999999999.999999").ToDecimal();
  ASSERT_TRUE(d.IsDecimal());
  EXPECT_TRUE(d.IsNumeric());
  EXPECT_EQ(d.DecimalText(), "-99999999999999.999999");
  EXPECT_EQ(d.ToString(), "-99999999999999.999999");
  EXPECT_EQ(d.ToDouble(), -99999999999999.999999);
  EXPECT_EQ(d.ToInt64(), -100000000000000);
  EXPECT_EQ(d.ToCurrency().Scaled, -999999999999999999 - 1);  // rounded to four decimals
  EXPECT_TRUE(d.ToBool());
  EXPECT_STREQ(Variant::TypeName(d.Type()), "FMTBcd");

  const Variant copy = d;  // longer than the inline room
  EXPECT_EQ(copy.DecimalText(), d.DecimalText());
  EXPECT_TRUE(copy == d);
  EXPECT_TRUE(Variant::FromCanonicalDecimal("1.50") == Variant(1.5));
  EXPECT_TRUE(Variant::FromCanonicalDecimal("12345678901234567") == Variant::FromInt64(12345678901234567));
  EXPECT_FALSE(Variant::FromCanonicalDecimal("12345678901234567") == Variant::FromInt64(12345678901234568));
  EXPECT_TRUE(Variant::FromCanonicalDecimal("0.0") == Variant());
  EXPECT_EQ(Variant(Currency{-123400}).ToDecimal().DecimalText(), "-12.3400");
  EXPECT_EQ(Variant(0.1).ToDecimal().DecimalText(), "0.1");
  EXPECT_EQ(Variant(7).ToDecimal().DecimalText(), "7");
  EXPECT_EQ(Variant("0E+2").ToDecimal().DecimalText(), "0");
  EXPECT_EQ(Variant("-2e308").ToDecimal().ToDouble(), -std::numeric_limits<double>::infinity());
  EXPECT_THROW(Variant("n/a").ToDecimal(), EConvertError);
  EXPECT_THROW(Variant(std::numeric_limits<double>::infinity()).ToDecimal(), EConvertError);
  EXPECT_THROW(Variant(Bytes{1}).ToDecimal(), EVariantError);
  EXPECT_THROW(d.AsStringView(), EVariantError);

  // Text follows the region's separator both ways.
  TFormatSettings comma = FormatSettings();
  comma.DecimalSeparator = ',';
  ScopedRegion region(comma);
  EXPECT_EQ(d.ToString(), "-99999999999999,999999");
  EXPECT_EQ(Variant("1,25").ToDecimal().DecimalText(), "1.25");
  EXPECT_EQ(Variant("1.25").ToDecimal().DecimalText(), "1.25");
}

}  // namespace
}  // namespace qen
