#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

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
  // Half a day past it is no date of the range at all.
  EXPECT_THROW(DateTimeToUSecStamp(2958466.5, 6), EConvertError);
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


// ---------------------------------------------------------------- a double's exact reading

using boost::multiprecision::cpp_int;
using boost::multiprecision::cpp_rational;

// A double's value, exactly.
cpp_rational Exact(double v) {
  int exponent = 0;
  const double mantissa = std::frexp(v, &exponent);  // v = mantissa * 2^exponent
  cpp_rational r = static_cast<int64_t>(std::ldexp(mantissa, 53));
  const int shift = exponent - 53;
  if (shift >= 0) return r * cpp_rational(cpp_int(1) << shift);
  return r / cpp_rational(cpp_int(1) << -shift);
}

cpp_int Floor(const cpp_rational& r) {
  cpp_int q = numerator(r) / denominator(r);
  if (q * denominator(r) > numerator(r)) --q;
  return q;
}

// The value of a column of `digits` digits of a second that a double
// stands for, worked out in rational numbers from the rule as documented:
// the day is the whole part of the double and the time of day its
// fraction (counted forward also before 1899-12-30); the step is the gap
// to the next double away from zero. The last double of a day is the
// day's last value of the column's unit when that lies within one step of
// it; any other double is the value of the unit nearest it when that lies
// within one step (the later of two equally near), else its nearest
// microsecond (the later of two equally near) cut to the digits. Never
// past the column's last instant of 9999-12-31.
int64_t ColumnValueReference(double v, int digits) {
  const cpp_rational day = USecsPerDay;
  const int64_t unit = static_cast<int64_t>(std::pow(10, 6 - digits));
  const double magnitude = std::fabs(v);
  const double next = std::nextafter(magnitude, std::numeric_limits<double>::infinity());
  const cpp_rational exact = Exact(magnitude);
  const cpp_int whole = Floor(exact);
  const cpp_rational time = (exact - cpp_rational(whole)) * day;
  const cpp_rational step = (Exact(next) - exact) * day;
  const auto within = [&](const cpp_rational& usec) { return abs(time - usec) <= step; };
  int64_t usec;
  if (Exact(next) == cpp_rational(whole + 1) && within(USecsPerDay - unit)) {
    usec = USecsPerDay - unit;
  } else {
    cpp_int lower = Floor(time / unit) * unit;
    const cpp_int nearest = time - cpp_rational(lower) < cpp_rational(lower + unit) - time ? lower : lower + unit;
    if (within(cpp_rational(nearest))) {
      usec = static_cast<int64_t>(nearest);
    } else {
      cpp_int micro = Floor(time);
      if (time - cpp_rational(micro) >= cpp_rational(1, 2)) ++micro;
      usec = static_cast<int64_t>(micro - micro % unit);
    }
  }
  const int64_t dayNumber = static_cast<int64_t>(whole) * (v < 0 ? -1 : 1);
  const int64_t stamp = dayNumber * USecsPerDay + usec;
  const int64_t last = 2958465 * USecsPerDay + USecsPerDay - unit;
  return stamp > last ? last : stamp;
}

// Doubles that put the rule's edges to the test: every kind of day (before
// the origin and after it, where the step is a fraction of a microsecond
// and where it is 40), a day's last doubles, a column value's double and
// its neighbours, and doubles drawn at random over the whole range.
std::vector<double> DoublesToRead() {
  std::mt19937_64 random(20240229);
  std::uniform_int_distribution<int64_t> days(-693593, 2958465);
  std::uniform_int_distribution<int64_t> times(0, USecsPerDay - 1);
  std::vector<double> values;
  const auto withNeighbours = [&values](double v, int count) {
    double below = v, above = v;
    values.push_back(v);
    for (int i = 0; i < count; ++i) {
      below = std::nextafter(below, -std::numeric_limits<double>::infinity());
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
      values.push_back(below);
      values.push_back(above);
    }
  };
  std::vector<int64_t> someDays = {-693593, -328716, -40345, -2, -1, 0, 1, 32767, 32768, 45351, 65535, 65536,
                                   (1 << 19) - 1, 1 << 19, (1 << 20) - 1, 1 << 20, (1 << 21) - 1, 1 << 21, 2958465};
  for (int i = 0; i < 60; ++i) someDays.push_back(days(random));
  for (const int64_t day : someDays) {
    // The day's last doubles and the next day's first: before the origin
    // the time runs away from zero, towards the day below.
    const double end = day < 0 ? static_cast<double>(day - 1) : static_cast<double>(day + 1);
    withNeighbours(end, 3);
    for (int digits = 0; digits <= 6; ++digits) {
      const int64_t unit = static_cast<int64_t>(std::pow(10, 6 - digits));
      for (const int64_t usec : {USecsPerDay - unit, USecsPerDay / 2 + unit, unit, times(random) / unit * unit})
        withNeighbours(USecStampToDateTime(JoinUSecStamp(day, usec)), 2);
    }
  }
  for (int i = 0; i < 3000; ++i) values.push_back(USecStampToDateTime(JoinUSecStamp(days(random), times(random))));
  std::uniform_real_distribution<double> anywhere(-693593.999, 2958466.0);
  for (int i = 0; i < 3000; ++i) values.push_back(anywhere(random));
  values.push_back(2958466.0);
  values.push_back(std::nextafter(-693594.0, 0.0));
  return values;
}

// Each double is read exactly as the rule says, at every digits count, as
// a computation in rational numbers on the double's exact value works it
// out.
TEST(DateTime, ADoubleIsReadExactlyAsItsValueSays) {
  int wrong = 0;
  for (const double v : DoublesToRead()) {
    if (!(v > -693594.0 && v <= 2958466.0)) continue;  // next to the range's ends
    for (int digits = 0; digits <= 6; ++digits) {
      const int64_t want = ColumnValueReference(v, digits);
      const int64_t got = DateTimeToUSecStamp(v, digits);
      if (got != want && ++wrong <= 20)
        ADD_FAILURE() << std::hexfloat << v << std::defaultfloat << " at " << digits << " digits: " << got
                      << " instead of " << want;
    }
    ASSERT_EQ(DateTimeToUSecStamp(v), DateTimeToUSecStamp(v, 6));
  }
  EXPECT_EQ(wrong, 0);
}

// A stamp's double is the one nearest it that stays in its day: no
// double of the day lies nearer, by the exact values.
TEST(DateTime, AStampBecomesTheNearestDoubleOfItsDay) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> days(-693593, 2958465);
  std::uniform_int_distribution<int64_t> times(0, USecsPerDay - 1);
  int wrong = 0;
  for (int i = 0; i < 4000; ++i) {
    const int64_t day = i % 4 == 0 ? (i / 4) % 40 - 20 : days(random);
    const int64_t usec = i % 8 == 1 ? USecsPerDay - 1 - i % 3 : times(random);
    const double joined = USecStampToDateTime(JoinUSecStamp(day, usec));
    const cpp_rational instant = day < 0 ? cpp_rational(day) - cpp_rational(usec, USecsPerDay)
                                         : cpp_rational(day) + cpp_rational(usec, USecsPerDay);
    const cpp_rational distance = abs(Exact(joined) - instant);
    bool nearest = std::trunc(joined) == static_cast<double>(day);
    for (const double towards : {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}) {
      const double other = std::nextafter(joined, towards);
      if (std::trunc(other) == static_cast<double>(day) && abs(Exact(other) - instant) < distance) nearest = false;
    }
    if (!nearest && ++wrong <= 20) ADD_FAILURE() << day << " " << usec << ": " << std::hexfloat << joined;
  }
  EXPECT_EQ(wrong, 0);
}

// A column's value comes back from its double: every value of a column of
// up to four digits of a second, over the whole range; a day's last
// instant at every digits count (23:59:59.999999 of a DATETIME(6) too,
// where the nearest double is the next day's midnight and the day's last
// double lies a whole step before it); other values of five or six digits
// to within one step of the double (two of them may share one double,
// which gives back one of them), and those of the day's last step and a
// half, which the day's last double stands for, as its last instant.
TEST(DateTime, AColumnValueComesBackFromItsDouble) {
  std::mt19937_64 random(65536);
  std::uniform_int_distribution<int64_t> days(-693593, 2958465);
  std::uniform_int_distribution<int64_t> times(0, USecsPerDay - 1);
  int wrong = 0;
  const auto check = [&](int64_t day, int64_t usec) {
    for (int digits = 0; digits <= 6; ++digits) {
      const int64_t unit = static_cast<int64_t>(std::pow(10, 6 - digits));
      const int64_t value = CutUSecStamp(JoinUSecStamp(day, usec), digits);
      const int64_t back = DateTimeToUSecStamp(USecStampToDateTime(value), digits);
      const double magnitude = std::fabs(static_cast<double>(day)) + 0.5;
      const double step = (std::nextafter(magnitude, 1e9) - magnitude) * static_cast<double>(USecsPerDay);
      const int64_t fromEnd = USecsPerDay - USecStampTimeOfDay(value);
      bool right = back == value;
      if (digits > 4 && fromEnd > unit)
        right = static_cast<double>(fromEnd) <= 1.5 * step
                    ? back == JoinUSecStamp(day, USecsPerDay - unit)
                    : static_cast<double>(std::llabs(back - value)) <= step;
      if (!right && ++wrong <= 20)
        ADD_FAILURE() << day << " " << usec << " at " << digits << " digits: " << back << " instead of " << value;
    }
  };
  for (const int64_t day : {int64_t{-693593}, int64_t{-328716}, int64_t{-1}, int64_t{0}, int64_t{65535}, int64_t{65536},
                            int64_t{(1 << 20) - 1}, int64_t{1 << 20}, int64_t{(1 << 21) - 1}, int64_t{1 << 21},
                            int64_t{2958465}})
    for (const int64_t usec : {USecsPerDay - 1, USecsPerDay - 2, USecsPerDay - 21, int64_t{0}, int64_t{1}})
      check(day, usec);
  for (int i = 0; i < 3000; ++i) check(days(random), times(random));
  EXPECT_EQ(wrong, 0);
}

// The cases the rule's edges were found by: a day's last instant after
// 2079 at every digits count, on the first day the double misses a
// microsecond, where the step doubles, and on the range's last day; the
// day before each; a double exactly one step from the next midnight, read
// at whole seconds (it is that midnight), and the double below it (cut).
TEST(DateTime, ADaysLastInstantAndTheStepsEdges) {
  for (const int64_t day : {int64_t{65535}, int64_t{65536}, int64_t{(1 << 20) - 1}, int64_t{1 << 20},
                            int64_t{(1 << 21) - 1}, int64_t{1 << 21}, int64_t{2958464}, int64_t{2958465}})
    for (int digits = 0; digits <= 6; ++digits) {
      const int64_t last = CutUSecStamp(JoinUSecStamp(day, USecsPerDay - 1), digits);
      EXPECT_EQ(DateTimeToUSecStamp(USecStampToDateTime(last), digits), last) << day << " at " << digits << " digits";
    }
  EXPECT_EQ(DateTimeToUSecStamp(USecStampToDateTime(MaxUSecStamp), 6), MaxUSecStamp);
  const double oneStepFromMidnight = 0x1.fffdfffffffffp+15;  // the last double of 2079-06-03
  EXPECT_EQ(DateTimeToUSecStamp(oneStepFromMidnight, 0), JoinUSecStamp(65535, 0));
  EXPECT_EQ(DateTimeToUSecStamp(oneStepFromMidnight, 6), JoinUSecStamp(65534, USecsPerDay - 1));
  EXPECT_EQ(DateTimeToUSecStamp(std::nextafter(oneStepFromMidnight, 0.0), 0), JoinUSecStamp(65534, USecsPerDay - 1000000));
}

// A double that is no date of the range (0001-01-01 to the double nearest
// 9999-12-31 23:59:59.999999) is refused by every conversion, with a
// message that names it, never converted with a day count that does not
// fit (1e15 days is past any stamp); the range's ends are converted.
TEST(DateTime, AValueOutsideTheRangeIsRefusedByEveryConversion) {
  const struct {
    double value;
    const char* text;
  } outside[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {1e300, "1e+300"},
      {-1e300, "-1e+300"},
      {1e15, "1e+15"},
      {-693594.0, "-693594"},
      {std::nextafter(2958466.0, 3e6), "2958466.0000000005"},
  };
  const std::pair<const char*, std::function<void(double)>> conversions[] = {
      {"DateTimeToUSecStamp", [](double v) { DateTimeToUSecStamp(v); }},
      {"DateTimeToUSecStamp at 3 digits", [](double v) { DateTimeToUSecStamp(v, 3); }},
      {"SplitDateTimeUSec", [](double v) { SplitDateTimeUSec(v); }},
      {"DecodeDateTimeUSec", [](double v) {
         DateParts d;
         int64_t usec;
         DecodeDateTimeUSec(v, d, usec);
       }},
      {"DecodeDate", [](double v) { DecodeDate(v); }},
      {"DecodeTime", [](double v) { DecodeTime(v); }},
      {"DayOfWeek", [](double v) { DayOfWeek(v); }},
      {"DateTimeToMSecs", [](double v) { DateTimeToMSecs(v); }},
      {"DateTimeToUnix", [](double v) { DateTimeToUnix(v); }},
  };
  for (const auto& [name, convert] : conversions)
    for (const auto& c : outside) {
      SCOPED_TRACE(std::string(name) + " of " + c.text);
      EXPECT_FALSE(IsDateTimeInRange(c.value));
      try {
        convert(c.value);
        ADD_FAILURE() << "converted";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(),
                  std::string("'") + c.text + "' is not a valid date and time (dates run from 0001-01-01 to 9999-12-31)");
      }
    }
  for (const double inside : {-693593.0, std::nextafter(-693594.0, 0.0), 2958466.0, 0.0, -0.0}) {
    EXPECT_TRUE(IsDateTimeInRange(inside)) << inside;
    EXPECT_NO_THROW(DecodeDate(inside));
    EXPECT_NO_THROW(DateTimeToUSecStamp(inside));
  }
  EXPECT_EQ(DateTimeToUSecStamp(-693593.0), MinUSecStamp);
  EXPECT_EQ(DateTimeToUSecStamp(std::nextafter(-693594.0, 0.0), 3), MinUSecStamp + USecsPerDay);
}

}  // namespace
}  // namespace qen
