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

// Whether a TDateTime stands for an instant of the range of dates,
// 0001-01-01 00:00:00 to 9999-12-31 23:59:59.999999: a value above
// -693594 (the day before 0001-01-01) up to 2958466, the double nearest the
// range's last instant. NaN, the infinities and anything past those ends
// are no date: every conversion of a TDateTime into a day, a time, a stamp
// or a text refuses them (CheckDateTimeInRange).
bool IsDateTimeInRange(TDateTime value);
// Raises EConvertError naming the value ("'NaN' is not a valid date and
// time (dates run from 0001-01-01 to 9999-12-31)") unless IsDateTimeInRange.
void CheckDateTimeInRange(TDateTime value);

// Raise EConvertError for values out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);

// Decoding rounds to the nearest millisecond first, as the platform does.
// These and every conversion below from a TDateTime raise EConvertError for
// a value outside the range (CheckDateTimeInRange).
DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);
void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time);

// To the microsecond, for the digits of a second a database column keeps
// beyond the millisecond. A value splits into its day (the whole part: a
// negative value keeps a positive time of day, as the platform counts it)
// and the microseconds of its time of day (0 to USecsPerDay - 1): the
// nearest microsecond to the double's exact value (the later of two equally
// near), so 23:59:59.9999996 becomes midnight of the next day (also before
// 1899-12-30: the last double of 1899-12-29 is 1899-12-30 00:00). A double
// carries every microsecond of a date exactly from 1720-07-26 to 2079-06-04
// (days -65535 to 65535; beyond them its step passes a microsecond); dates
// outside come back to within one step (two microseconds may share one
// double): about a microsecond from 1541 to 2258, 10 microseconds in the
// year 1, 40 in the year 9999. Where a value must come back exactly, it
// travels as a microsecond stamp (below) instead.
struct DayAndUSec {
  double Day;
  int64_t USec;
};
DayAndUSec SplitDateTimeUSec(TDateTime value);
// The inverse: usecOfDay (0 to USecsPerDay - 1) added to a day, or taken
// away from a negative one; the double nearest that instant by exact value
// that stays in that day. When the nearest is the next day's midnight (a
// time within half a step of it: after 2079 the nearest double to
// 23:59:59.999999 is midnight), the day's last double, a whole step below
// midnight, which a column of microseconds reads back as the day's last
// instant (DateTimeToUSecStamp). Raises EConvertError for a day that is no
// whole number of at most 2^40 days or a time of day out of its range.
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
// A day (days from 1899-12-30) and the microseconds of its time of day; the
// day within the stamps' reach (about 10^8 days either way).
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
// TDateTime stands for, decided on the double's exact value. The day is the
// double's whole part, the time of day its fraction, and its step the gap
// to the next double away from zero. Where the step is wider than a
// microsecond (after 2079), a value the column holds comes back as its
// nearest double, so:
// - the last double of a day, which stands for every instant from half a
//   step below it to midnight (JoinDateTimeUSec), is the day's last value
//   of the column's unit when that lies within one step of it
//   (23:59:59.999999 of a DATETIME(6), 9999-12-31 included);
// - any other double is the value of the column's unit nearest it when
//   that lies within one step, one step included (the later of two equally
//   near): 9999-12-31 23:59:59.997 comes back so, where the nearest
//   microsecond, .996983, cut to the millisecond would lose one;
// - else the double is read to the microsecond and cut, so 23:59:59.9999 of
//   a day the double carries exactly stays in its second.
// Never past the column's last instant (the double 2958466, nearest to
// 9999-12-31 23:59:59.999999, is that instant). So every value of a column
// of up to four digits comes back from its double (USecStampToDateTime)
// over the whole range, and a day's last instant at any digits; a value of
// five or six digits after 2079 or before 1720-07-26 comes back to within
// one step (two values of the column may share one double, which gives back
// one of them), or, in the last step and a half of its day, as the day's
// last instant.
int64_t DateTimeToUSecStamp(TDateTime value, int digits);

int DayOfWeek(TDateTime value);  // 1 = Sunday .. 7 = Saturday
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Milliseconds since the origin, rounded (EConvertError outside the
// range); and back.
int64_t DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(int64_t msecs);

// Unix time (seconds since 1970-01-01 UTC) and back.
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

}  // namespace qen
