#include <gtest/gtest.h>

#include "core/Exception.h"
#include "core/SysUtils.h"

namespace qen {
namespace {

// Runs the body with a comma as the decimal separator, then restores the
// process settings.
class CommaDecimals : public ::testing::Test {
protected:
  void SetUp() override {
    TFormatSettings fs = TFormatSettings::EsMX();
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    SetFormatSettings(fs);
  }
  void TearDown() override { ResetFormatSettings(); }
};

TEST(SysUtils, Integers) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"42", true, 42},          {" -17", true, -17},        {"+5", true, 5},
      {"$1F", true, 31},         {"0x10", true, 16},         {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"", false, 0},
      {"12 ", false, 0},         {"1.5", false, 0},          {"abc", false, 0},
      {"-", false, 0},           {"$FFFFFFFF", true, -1},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(IntToStr(-12), "-12");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(StrToIntDef("x", 7), 7);
}

TEST(SysUtils, FloatToStr) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-0.1, "-0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.675, "2.675"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.25e-7, "-1.25E-7"},
      {0.1 + 0.2, "0.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
  EXPECT_EQ(CurrToStr(Currency{15000}), "1.5");
  EXPECT_EQ(CurrToStr(Currency{-12345}), "-1.2345");
  EXPECT_EQ(CurrToStr(Currency{20000}), "2");
}

TEST(SysUtils, StrToFloat) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},  {" -2.25 ", true, -2.25}, {"1e3", true, 1000}, {"1.5E-2", true, 0.015},
      {".5", true, 0.5},   {"3.", true, 3},          {"1,5", false, 0},   {"1,000.5", false, 0},
      {"", false, 0},      {"abc", false, 0},        {"1e", false, 0},    {"1.5x", false, 0},
      {"1e999", false, 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  try {
    StrToFloat("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

TEST_F(CommaDecimals, NumbersFollowTheRegion) {
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_DOUBLE_EQ(StrToFloat("1,5"), 1.5);
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
  EXPECT_EQ(CurrToStr(Currency{15000}), "1,5");
  EXPECT_EQ(FloatToStr(1.5, TFormatSettings::Invariant()), "1.5");
}

TEST(SysUtils, FormatDateTime) {
  const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
      {"yy/m/d", "24/3/5"},
      {"dd/MM/yyyy hh:mm", "05/03/2024 14:07"},  // m after h is minutes
      {"h:n:s z", "14:7:9 45"},
      {"hh am/pm", "02 pm"},
      {"h A/P", "2 P"},
      {"h ampm", "2 p. m."},
      {"dddd d 'de' mmmm", "martes 5 de marzo"},
      {"ddd mmm", "mar. mar."},
      {"\"y\" yyyy", "y 2024"},
      {"c", "05/03/2024 14:07:09"},
      {"ddddd", "05/03/2024"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, v), c.text) << c.format;
  TFormatSettings fs = TFormatSettings::EsMX();
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", v, fs), "05-03-2024 14.07");
  EXPECT_EQ(FormatDateTime("hh am/pm", EncodeTime(0, 30, 0, 0)), "12 am");
}

TEST(SysUtils, DateTimeToStr) {
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)), "05/03/2024 14:07:09");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "05/03/2024");  // midnight: no time
  EXPECT_EQ(DateTimeToStr(EncodeTime(8, 0, 1, 0)), "08:00:01");     // pure time: no date
  EXPECT_EQ(DateTimeToStr(0), "30/12/1899");
  EXPECT_EQ(DateTimeToStr(-1.25), "29/12/1899 06:00:00");
}

TEST(SysUtils, StrToDateTime) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"05/03/2024", true, EncodeDate(2024, 3, 5)},
      {" 5/3/2024 ", true, EncodeDate(2024, 3, 5)},
      {"05/03/2024 14:07:09", true, EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
      {"05/03/2024 14:07", true, EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
      {"05/03/2024 02:07 p. m.", true, EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
      {"05/03/2024 14:07:09.250", true, EncodeDateTime(2024, 3, 5, 14, 7, 9, 250)},
      {"14:07", true, EncodeTime(14, 7, 0, 0)},
      {"29/12/1899 06:00", true, -1.25},
      {"31/02/2024", false, 0},
      {"2024-03-05", false, 0},
      {"05/03/2024 25:00", false, 0},
      {"05/03/2024 x", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    TDateTime v = 0;
    EXPECT_EQ(TryStrToDateTime(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
  }
  const DateParts twoDigit = DecodeDate(StrToDate("05/03/24"));
  EXPECT_EQ(twoDigit.Year, 2024);
  TFormatSettings us = TFormatSettings::Invariant();
  EXPECT_DOUBLE_EQ(StrToDate("03/05/2024", us), EncodeDate(2024, 3, 5));
  try {
    StrToDate("xx");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'xx' is not a valid date");
  }
  EXPECT_THROW(StrToDateTime("32/01/2024"), EConvertError);
  EXPECT_THROW(StrToTime("10"), EConvertError);
}

TEST(SysUtils, Text) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(UpperCase("abcñ"), "ABCñ");
  EXPECT_EQ(LowerCase("ABC"), "abc");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(StringReplace("aXbxc", "x", "--"), "aXb--c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", true, true), "a-b-c");
  EXPECT_EQ(StringReplace("aaa", "a", "b", false), "baa");
  EXPECT_EQ(StringReplace("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace qen
