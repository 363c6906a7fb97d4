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

// A microsecond stamp holds every microsecond of every date: the day and
// the time of day come back as they went in, from 0001-01-01 to the last
// microsecond of 9999-12-31, on both sides of the origin, and the day is
// the one EncodeDate counts.
TEST(DateTime, MicrosecondStampsHoldEveryInstantOfTheRange) {
  const struct {
    int year, month, day;
    int64_t usec;
  } cases[] = {
      {1, 1, 1, 0},           {1, 1, 1, 1},          {1000, 1, 1, 1},        {1789, 7, 14, USecsPerDay - 1},
      {1899, 12, 29, 0},      {1899, 12, 29, USecsPerDay - 1}, {1899, 12, 30, 0}, {1899, 12, 30, 1},
      {2079, 6, 5, USecsPerDay - 1}, {3000, 2, 28, 86399998000}, {9999, 12, 31, 86399997000},
      {9999, 12, 31, USecsPerDay - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) + " " +
                 std::to_string(c.usec));
    int64_t stamp = 0;
    ASSERT_TRUE(TryEncodeUSecStamp(c.year, c.month, c.day, c.usec, stamp));
    EXPECT_EQ(stamp, static_cast<int64_t>(EncodeDate(c.year, c.month, c.day)) * USecsPerDay + c.usec);
    DateParts date;
    int64_t usec = -1;
    DecodeUSecStamp(stamp, date, usec);
    EXPECT_EQ(date.Year, c.year);
    EXPECT_EQ(date.Month, c.month);
    EXPECT_EQ(date.Day, c.day);
    EXPECT_EQ(usec, c.usec);
    // Its TDateTime stays in its day, the last microsecond of 9999 included.
    EXPECT_EQ(std::trunc(USecStampToDateTime(stamp)), EncodeDate(c.year, c.month, c.day));
  }
  int64_t stamp = 0;
  EXPECT_TRUE(TryEncodeUSecStamp(1, 1, 1, 0, stamp));
  EXPECT_EQ(stamp, MinUSecStamp);
  EXPECT_TRUE(TryEncodeUSecStamp(9999, 12, 31, USecsPerDay - 1, stamp));
  EXPECT_EQ(stamp, MaxUSecStamp);
  EXPECT_FALSE(TryEncodeUSecStamp(9999, 12, 31, USecsPerDay, stamp));
  EXPECT_FALSE(TryEncodeUSecStamp(2023, 2, 29, 0, stamp));
  EXPECT_FALSE(TryEncodeUSecStamp(2024, 1, 1, -1, stamp));
  EXPECT_EQ(CutUSecStamp(-1, 3), -1000);  // 1899-12-29 23:59:59.999999 stays in its day
  EXPECT_EQ(CutUSecStamp(MaxUSecStamp, 0), MaxUSecStamp - 999999);
}

// A TDateTime is read as the value of a column of so many digits it stands
// for: after 2079 the double carries a millisecond only to within its step,
// and every millisecond (and whole second) of the last second of a day in
// 2079, 3000, 5000 and 9999 comes back as itself, never the one below; a
// double the day carries more finely is cut, so 23:59:59.9999 stays in its
// second; the last instant of 9999 never becomes the year 10000.
TEST(DateTime, ADoubleGivesBackTheColumnValueItStandsFor) {
  for (const TDateTime day : {EncodeDate(2079, 6, 5), EncodeDate(3000, 2, 28), EncodeDate(5000, 6, 15),
                              EncodeDate(9999, 12, 31), EncodeDate(1000, 1, 1)}) {
    SCOPED_TRACE(day);
    int wrong = 0;
    for (int64_t ms = 86399000; ms < 86400000; ++ms) {
      const int64_t stamp = JoinUSecStamp(static_cast<int64_t>(day), ms * 1000);
      if (DateTimeToUSecStamp(USecStampToDateTime(stamp), 3) != stamp) ++wrong;
      const int64_t second = CutUSecStamp(stamp, 0);
      if (DateTimeToUSecStamp(USecStampToDateTime(second), 0) != second) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
  const TDateTime leapDay = EncodeDate(2024, 2, 29);
  int64_t lastOfLeapDay = 0;
  ASSERT_TRUE(TryEncodeUSecStamp(2024, 2, 29, 86399999000, lastOfLeapDay));
  EXPECT_EQ(DateTimeToUSecStamp(JoinDateTimeUSec(leapDay, 86399999900), 3), lastOfLeapDay);
  EXPECT_EQ(DateTimeToUSecStamp(JoinDateTimeUSec(leapDay, 86399999900), 6), lastOfLeapDay + 900);
  EXPECT_EQ(DateTimeToUSecStamp(JoinDateTimeUSec(leapDay, 86399999900), 0), lastOfLeapDay - 999000);
  // The nearest double of 9999-12-31 23:59:59.999999 is the year 10000;
  // no column's value goes past its last instant.
  EXPECT_EQ(DateTimeToUSecStamp(USecStampToDateTime(MaxUSecStamp), 3), MaxUSecStamp - 999);
  EXPECT_EQ(DateTimeToUSecStamp(2958466.0, 6), MaxUSecStamp);
  EXPECT_EQ(DateTimeToUSecStamp(2958466.0, 3), MaxUSecStamp - 999);
  EXPECT_EQ(DateTimeToUSecStamp(2958466.5, 6), JoinUSecStamp(2958466, USecsPerDay / 2));
  // Before the origin the time still counts forward from the day's start.
  EXPECT_EQ(DateTimeToUSecStamp(-1.25), -USecsPerDay + USecsPerDay / 4);
  EXPECT_EQ(DateTimeToUSecStamp(-0.25, 3), USecsPerDay / 4);
  // Without a column's digits a value reads to the microsecond the same
  // way: the last double of a day before the origin is the next day's
  // start, and nothing goes past the range's last instant.
  EXPECT_EQ(DateTimeToUSecStamp(std::nextafter(-2.0, 0.0)), JoinUSecStamp(0, 0));
  EXPECT_EQ(DateTimeToUSecStamp(2958466.0), MaxUSecStamp);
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
