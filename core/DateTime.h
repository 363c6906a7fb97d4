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
// year 2258, 20 microseconds in the year 9999.
struct DayAndUSec {
  double Day;
  int64_t USec;
};
DayAndUSec SplitDateTimeUSec(TDateTime value);
// The inverse: usecOfDay (0 to USecsPerDay - 1) added to a day, or taken
// away from a negative one.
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
