// TDateTime: days since 1899-12-30 as a double; the fraction is the time of
// day. Negative values count backwards with a positive time fraction, as the
// platform does.
#pragma once

#include <cstdint>

namespace qen {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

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
