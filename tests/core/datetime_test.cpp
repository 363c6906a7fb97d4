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

// A time's microseconds (a DATETIME(6) column's) come back from the double
// exactly up to 2079-06-04, the last day before the double's step passes a
// microsecond: every microsecond of that day's last second, and of the
// same second before the origin (where the time counts away from zero).
TEST(DateTime, MicrosecondsComeBackExactlyUpToTheDocumentedDay) {
  const TDateTime days[] = {EncodeDate(1850, 1, 1), 0.0, EncodeDate(2024, 2, 29), EncodeDate(2079, 6, 4)};
  constexpr int64_t lastSecond = USecsPerDay - 1000000;
  for (const TDateTime day : days) {
    const DateParts want = DecodeDate(day);
    int wrong = 0;
    for (int64_t usec = lastSecond; usec < USecsPerDay; ++usec) {
      DateParts got;
      int64_t back = 0;
      DecodeDateTimeUSec(JoinDateTimeUSec(day, usec), got, back);
      if (back != usec || got.Day != want.Day || got.Month != want.Month || got.Year != want.Year) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << want.Year << "-" << want.Month << "-" << want.Day;
  }
}

// A time of day's text cuts its fraction to the digits asked for, never
// rounding it into the next second: three digits for whole milliseconds,
// six for microseconds, none for a whole second.
TEST(DateTime, TimeOfDayTextCutsTheFractionToItsDigits) {
  const struct {
    int64_t usec;
    int digits;
    const char* text;
  } cases[] = {
      {USecsPerDay - 1, 6, "23:59:59.999999"}, {USecsPerDay - 1, 3, "23:59:59.999"},
      {USecsPerDay - 1, 0, "23:59:59"},        {USecsPerDay - 1, 4, "23:59:59.999900"},
      {45296789000, 6, "12:34:56.789"},        {45296789000, 2, "12:34:56.780"},
      {45296000001, 6, "12:34:56.000001"},     {45296000001, 5, "12:34:56"},
      {0, 6, "00:00:00"},                      {1, 6, "00:00:00.000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeOfDayText(c.usec, c.digits), c.text) << c.usec << " " << c.digits;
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
