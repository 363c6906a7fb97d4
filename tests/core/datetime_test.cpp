#include <gtest/gtest.h>

#include <cmath>

#include "core/DateTime.h"
#include "core/Exception.h"

namespace qen {
namespace {

TEST(DateTime, EncodeAndDecode) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
    double value;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},
      {1899, 12, 31, 12, 0, 0, 0, 1.5},
      {1900, 1, 1, 0, 0, 0, 0, 2.0},
      {2000, 2, 29, 6, 0, 0, 0, 36585.25},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},  // before the origin: day back, time forward
      {1800, 1, 1, 0, 0, 0, 0, -36522.0},
      {1, 1, 1, 0, 0, 0, 0, -693593.0},
      {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), c.value) << c.y;
    const DateParts dp = DecodeDate(c.value);
    const TimeParts tp = DecodeTime(c.value);
    EXPECT_EQ(dp.Year, c.y);
    EXPECT_EQ(dp.Month, c.mo);
    EXPECT_EQ(dp.Day, c.d);
    EXPECT_EQ(tp.Hour, c.h);
    EXPECT_EQ(tp.Minute, c.mi);
  }
}

TEST(DateTime, DecodeRoundsToTheMillisecond) {
  const double almostMidnight = EncodeDate(2024, 12, 31) + (MSecsPerDay - 0.4) / MSecsPerDay;
  const DateParts dp = DecodeDate(almostMidnight);
  const TimeParts tp = DecodeTime(almostMidnight);
  EXPECT_EQ(dp.Year, 2025);
  EXPECT_EQ(dp.Month, 1);
  EXPECT_EQ(dp.Day, 1);
  EXPECT_EQ(tp.Hour, 0);
  EXPECT_EQ(tp.MSec, 0);
  const TimeParts t2 = DecodeTime(EncodeTime(10, 20, 30, 999));
  EXPECT_EQ(t2.Second, 30);
  EXPECT_EQ(t2.MSec, 999);
}

TEST(DateTime, InvalidPartsRaise) {
  TDateTime r = 0;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, r));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
  EXPECT_FALSE(TryEncodeDate(2023, 13, 1, r));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, r));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, r));
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
}

TEST(DateTime, WeekdaysLeapYearsAndUnix) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 6, 2)), 1);  // Sunday
  EXPECT_EQ(DayOfWeek(0), 7);                       // 1899-12-30 was a Saturday
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2001, 9, 9, 1, 46, 40, 0)), 1000000000);
  EXPECT_EQ(DateTimeToMSecs(MSecsToDateTime(123456789)), 123456789);
}

TEST(DateTime, NowIsConsistent) {
  const TDateTime n = Now();
  EXPECT_GT(n, EncodeDate(2020, 1, 1));
  EXPECT_LE(Date(), n);
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);
}

}  // namespace
}  // namespace qen
