#include <gtest/gtest.h>

#include "core/FormatFloat.h"

namespace qen {
namespace {

TEST(FormatFloat, Pictures) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"0.00", 2.675, "2.68"},  // rounded on the decimal text, not 2.67499999...
      {"0.00", 1.005, "1.01"},
      {"0.00", -2.675, "-2.68"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.4, "0"},
      {"0", -0.4, "0"},  // never "-0"
      {"0.", 12.7, "13"},
      {"0.00", 0, "0.00"},
      {"#.##", 0.5, ".5"},
      {"#.##", 1, "1"},
      {"#", 0, ""},
      {"0.0#", 1.234, "1.23"},
      {"0.0#", 1.2, "1.2"},
      {"00000", 42, "00042"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", -1234567, "-1,234,567"},
      {"#,##0", 999.5, "1,000"},
      {"0", 123456789012, "123456789012"},
      {"000-000", 123456, "123-456"},
      {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
      {"'x'0'y'", 5, "x5y"},
      {"0.00 %", 12.345, "12.35 %"},
      {"0;(0)", -5, "(5)"},
      {"0;(0);\"cero\"", 0, "cero"},
      {"0.0;(0.0);\"cero\"", 0.04, "cero"},
      {"0;;\"cero\"", -3, "-3"},
      {"0.00E+00", 1234, "1.23E+03"},
      {"0.00E+00", 0.000123, "1.23E-04"},
      {"0.00E-00", 1234, "1.23E03"},
      {"0.00E-00", 0.0123, "1.23E-02"},
      {"00.0E+0", 1234, "12.3E+2"},
      {"0.00", 1e20, "100000000000000000000.00"},
      {"abc", 5, "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.format, c.value, TFormatSettings::Invariant()), c.expected)
        << c.format << " " << c.value;
}

TEST(FormatFloat, RegionalSeparators) {
  TFormatSettings fs = TFormatSettings::EsMX();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891, fs), "1.234.567,89");
  EXPECT_EQ(FormatFloat("0.00", 0.5), "0.50");  // es-MX defaults
}

TEST(FormatFloat, SpecialValues) {
  EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FloatToDecimal, RoundingCarries) {
  struct Case {
    double value;
    int decimals;
    const char* digits;
    int exponent;
  } cases[] = {
      {9.995, 2, "1", 2},   // 10.00
      {0.0049, 2, "", 0},   // rounds to zero
      {0.005, 2, "1", -1},  // 0.01
      {123.456, -1, "12", 3},
  };
  for (const auto& c : cases) {
    FloatDecimal d = FloatToDecimal(c.value);
    RoundDecimal(d, c.decimals);
    EXPECT_EQ(d.Digits, c.digits) << c.value;
    EXPECT_EQ(d.Exponent, c.exponent) << c.value;
  }
}

}  // namespace
}  // namespace qen
