// TDateTime: days since 1899-12-30 as a double; the fraction is the time of
// day. Negative values count backwards with a positive time fraction, as the
// platform does.
#pragma once

#include <cstdint>
#include <string>

namespace qen {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
// Microseconds in a day: the finest a database column's time keeps (six
// digits of a second).
constexpr int64_t USecsPerDay = 86400000000;

struct DateParts {
  int Year = 0, Month = 0, Day = 0;
};
struct TimeParts {
  int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Raise EConvertError for values out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);

// Decoding rounds to the nearest millisecond first, as the platform does.
DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);
void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time);

// To the microsecond, for the digits of a second a database column keeps
// beyond the millisecond. A value splits into its day (the whole part: a
// negative value keeps a positive time of day, as the platform counts it)
// and the microseconds of its time of day (0 to USecsPerDay - 1), rounded to
// the microsecond once, so 23:59:59.9999996 becomes midnight of the next
// day. A double carries every microsecond of a date exactly up to
// 2079-06-04 (day 65535; from day 65536 its step passes a microsecond);
// later dates come back to within half that step: a microsecond up to the
// year 2258, 20 microseconds in the year 9999. Where a value must come back
// exactly, it travels as a microsecond stamp (below) instead.
struct DayAndUSec {
  double Day;
  int64_t USec;
};
DayAndUSec SplitDateTimeUSec(TDateTime value);
// The inverse: usecOfDay (0 to USecsPerDay - 1) added to a day, or taken
// away from a negative one; the nearest double that stays in that day (the
// nearest to 9999-12-31 23:59:59.999999 would be the year 10000).
TDateTime JoinDateTimeUSec(double day, int64_t usecOfDay);
// The date and the microseconds of the time of day, split as above.
void DecodeDateTimeUSec(TDateTime value, DateParts& date, int64_t& usecOfDay);
// A time of day's microseconds cut (never rounded) to `digits` digits of a
// second (0 to 6).
int64_t CutToSecondDigits(int64_t usecOfDay, int digits);
// "hh:nn:ss" of a time of day in microseconds, with its fraction of a second
// cut to `digits` digits (0 to 6): none when that is zero, three digits when
// it is whole milliseconds, else six (".500", ".123456").
std::string TimeOfDayText(int64_t usecOfDay, int digits);

// A microsecond stamp: a date and time exact to the microsecond over the
// whole range of dates, which a TDateTime's double is not: the microseconds
// from 1899-12-30 00:00:00 counted straight on, so the time of day is always
// added to its day (-1 is 1899-12-29 23:59:59.999999, the TDateTime
// -1.999999...). Data set fields and data packets keep dates and times so,
// and the database layer reads and writes them so.
constexpr int64_t MinUSecStamp = -693593 * USecsPerDay;      // 0001-01-01 00:00:00
constexpr int64_t MaxUSecStamp = 2958466 * USecsPerDay - 1;  // 9999-12-31 23:59:59.999999
// A day (days from 1899-12-30) and the microseconds of its time of day.
constexpr int64_t JoinUSecStamp(int64_t day, int64_t usecOfDay) { return day * USecsPerDay + usecOfDay; }
// The day of a stamp and its time of day (0 to USecsPerDay - 1).
constexpr int64_t USecStampDay(int64_t stamp) {
  return stamp >= 0 ? stamp / USecsPerDay : -((-stamp - 1) / USecsPerDay) - 1;
}
constexpr int64_t USecStampTimeOfDay(int64_t stamp) { return stamp - USecStampDay(stamp) * USecsPerDay; }
// False for a date that is none (2023-02-29, year 0) and a time of day out
// of 0 to USecsPerDay - 1.
bool TryEncodeUSecStamp(int year, int month, int day, int64_t usecOfDay, int64_t& stamp);
void DecodeUSecStamp(int64_t stamp, DateParts& date, int64_t& usecOfDay);
// The time of day cut (never rounded) to `digits` digits of a second (0 to
// 6); the day stays.
int64_t CutUSecStamp(int64_t stamp, int digits);
// The TDateTime nearest a stamp that stays in the stamp's day
// (JoinDateTimeUSec).
TDateTime USecStampToDateTime(int64_t stamp);
// A TDateTime to the nearest microsecond, never past MaxUSecStamp (the
// two-argument form below with 6 digits).
int64_t DateTimeToUSecStamp(TDateTime value);
// The value of a column of `digits` digits of a second (0 to 6) that a
// TDateTime stands for. Where the double's step is wider than a microsecond
// (after 2079), a value the column holds comes back as the nearest double,
// so the double within one step of a value of the column's unit is that
// value (9999-12-31 23:59:59.997 comes back so, where the nearest
// microsecond, .996983, cut to the millisecond would lose one); finer
// doubles are read to the microsecond and cut, so 23:59:59.9999 of a day
// the double carries exactly stays in its second. Never past the column's
// last instant: the double within a step of it (the nearest double to
// 9999-12-31 23:59:59.999999 is the year 10000) is that instant.
int64_t DateTimeToUSecStamp(TDateTime value, int digits);

int DayOfWeek(TDateTime value);  // 1 = Sunday .. 7 = Saturday
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Milliseconds since the origin, rounded; and back.
int64_t DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(int64_t msecs);

// Unix time (seconds since 1970-01-01 UTC) and back.
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

}  // namespace qen
