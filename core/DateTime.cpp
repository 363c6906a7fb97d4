#include "core/DateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/Exception.h"

namespace qen {

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr int kDateDelta = 693594;
constexpr int kUnixDateDelta = 25569;  // 1970-01-01

constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// A date-time split the platform's way: whole days counted from 0001-01-01
// and milliseconds of the day. The value is rounded to the millisecond once,
// so 23:59:59.9996 becomes midnight of the next day. A negative value keeps
// its day part (truncated toward zero) and reads its fraction as a positive
// time of day.
struct Stamp {
  int64_t Date;
  int64_t Time;
};

Stamp ToStamp(TDateTime value) {
  const auto ms = static_cast<int64_t>(std::llround(value * MSecsPerDay));
  return {kDateDelta + ms / kMSecsPerDay, std::llabs(ms) % kMSecsPerDay};
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  int64_t days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  const int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  result = static_cast<double>(days - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  if (!TryEncodeDate(year, month, day, r))
    throw EConvertError("Invalid argument to date encode (" + std::to_string(year) + "-" +
                        std::to_string(month) + "-" + std::to_string(day) + ")");
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime r = 0;
  if (!TryEncodeTime(hour, minute, second, msec, r))
    throw EConvertError("Invalid argument to time encode (" + std::to_string(hour) + ":" +
                        std::to_string(minute) + ":" + std::to_string(second) + "." +
                        std::to_string(msec) + ")");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  const TDateTime d = EncodeDate(year, month, day);
  const TDateTime t = EncodeTime(hour, minute, second, msec);
  // Before the origin the time counts away from zero, as the day does.
  return d >= 0 ? d + t : d - t;
}

DateParts DecodeDate(TDateTime value) {
  const Stamp st = ToStamp(value);
  DateParts r;
  int64_t days = st.Date;  // 1 = 0001-01-01
  if (days <= 0) return r;
  days -= 1;
  constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  int64_t y = 1;
  y += (days / D400) * 400;
  days %= D400;
  int64_t i = days / D100;
  int64_t d = days % D100;
  if (i == 4) {
    i = 3;
    d += D100;
  }
  y += i * 100;
  i = d / D4;
  d %= D4;
  y += i * 4;
  i = d / D1;
  d %= D1;
  if (i == 4) {
    i = 3;
    d += D1;
  }
  y += i;
  r.Year = static_cast<int>(y);
  int m = 1;
  while (d >= DaysInMonth(r.Year, m)) {
    d -= DaysInMonth(r.Year, m);
    ++m;
  }
  r.Month = m;
  r.Day = static_cast<int>(d) + 1;
  return r;
}

TimeParts DecodeTime(TDateTime value) {
  int64_t t = ToStamp(value).Time;
  TimeParts r;
  r.MSec = static_cast<int>(t % 1000);
  t /= 1000;
  r.Second = static_cast<int>(t % 60);
  t /= 60;
  r.Minute = static_cast<int>(t % 60);
  r.Hour = static_cast<int>(t / 60);
  return r;
}

void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time) {
  date = DecodeDate(value);
  time = DecodeTime(value);
}

DayAndUSec SplitDateTimeUSec(TDateTime value) {
  // The fraction apart from the day, so that its microseconds are counted
  // from the double's own digits, not from a product as large as the date.
  DayAndUSec r{std::trunc(value), 0};
  r.USec = std::llround(std::fabs(value - r.Day) * static_cast<double>(USecsPerDay));
  if (r.USec >= USecsPerDay) {
    r.USec -= USecsPerDay;
    r.Day += value < 0 ? -1 : 1;
  }
  return r;
}

TDateTime JoinDateTimeUSec(double day, int64_t usecOfDay) {
  const double time = static_cast<double>(usecOfDay) / static_cast<double>(USecsPerDay);
  const TDateTime joined = day >= 0 ? day + time : day - time;
  // A time of day within the double's last step before midnight rounds to
  // the next day: the double below it is the nearest of its own day.
  if (usecOfDay > 0 && std::trunc(joined) != day) return std::nextafter(joined, day);
  return joined;
}

void DecodeDateTimeUSec(TDateTime value, DateParts& date, int64_t& usecOfDay) {
  const DayAndUSec split = SplitDateTimeUSec(value);
  date = DecodeDate(split.Day);
  usecOfDay = split.USec;
}

int64_t CutToSecondDigits(int64_t usecOfDay, int digits) {
  int64_t step = 1;
  for (int i = digits < 0 ? 0 : digits; i < 6; ++i) step *= 10;
  return usecOfDay - usecOfDay % step;
}

std::string TimeOfDayText(int64_t usecOfDay, int digits) {
  const int64_t usec = CutToSecondDigits(usecOfDay, digits);
  const int64_t seconds = usec / 1000000, fraction = usec % 1000000;
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                        static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  if (fraction % 1000 == 0 && fraction != 0)
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%03d", static_cast<int>(fraction / 1000));
  else if (fraction != 0)
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%06d", static_cast<int>(fraction));
  return std::string(buf, static_cast<size_t>(n));
}

bool TryEncodeUSecStamp(int year, int month, int day, int64_t usecOfDay, int64_t& stamp) {
  TDateTime date = 0;
  if (usecOfDay < 0 || usecOfDay >= USecsPerDay || !TryEncodeDate(year, month, day, date)) return false;
  stamp = JoinUSecStamp(static_cast<int64_t>(date), usecOfDay);
  return true;
}

void DecodeUSecStamp(int64_t stamp, DateParts& date, int64_t& usecOfDay) {
  date = DecodeDate(static_cast<double>(USecStampDay(stamp)));
  usecOfDay = USecStampTimeOfDay(stamp);
}

int64_t CutUSecStamp(int64_t stamp, int digits) {
  // Days are whole seconds: cutting the time of day cuts the stamp.
  return stamp - USecStampTimeOfDay(stamp) + CutToSecondDigits(USecStampTimeOfDay(stamp), digits);
}

TDateTime USecStampToDateTime(int64_t stamp) {
  return JoinDateTimeUSec(static_cast<double>(USecStampDay(stamp)), USecStampTimeOfDay(stamp));
}

int64_t DateTimeToUSecStamp(TDateTime value) { return DateTimeToUSecStamp(value, 6); }

int64_t DateTimeToUSecStamp(TDateTime value, int digits) {
  digits = std::clamp(digits, 0, 6);
  int64_t unit = 1;
  for (int i = digits; i < 6; ++i) unit *= 10;
  const double day = std::trunc(value);
  const double magnitude = std::fabs(value);
  // The time of day and the double's step, in microseconds; the product
  // is off by far less than a microsecond.
  const double usec = (magnitude - std::fabs(day)) * static_cast<double>(USecsPerDay);
  const double step = (std::nextafter(magnitude, HUGE_VAL) - magnitude) * static_cast<double>(USecsPerDay);
  const int64_t nearestUnit = std::llround(usec / static_cast<double>(unit)) * unit;
  const int64_t usecOfDay = std::fabs(usec - static_cast<double>(nearestUnit)) <= step
                                ? nearestUnit
                                : CutToSecondDigits(std::llround(usec), digits);
  const int64_t stamp = JoinUSecStamp(static_cast<int64_t>(day), usecOfDay);
  // The double within a step of the column's last instant is that instant
  // (the nearest to 9999-12-31 23:59:59.999999 is 10000-01-01 00:00:00).
  const int64_t last = CutUSecStamp(MaxUSecStamp, digits);
  if (stamp > last && static_cast<double>(stamp - last) <= step + static_cast<double>(unit)) return last;
  return stamp;
}

int DayOfWeek(TDateTime value) {
  const int64_t days = ToStamp(value).Date;  // 0001-01-01 was a Monday
  return static_cast<int>(days % 7) + 1;
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                        static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime n = Now();
  return n - std::trunc(n);
}

int64_t DateTimeToMSecs(TDateTime value) { return std::llround(value * MSecsPerDay); }

TDateTime MSecsToDateTime(int64_t msecs) { return static_cast<double>(msecs) / MSecsPerDay; }

TDateTime UnixToDateTime(int64_t seconds) {
  return static_cast<double>(seconds) / 86400.0 + kUnixDateDelta;
}

int64_t DateTimeToUnix(TDateTime value) {
  return std::llround((value - kUnixDateDelta) * 86400.0);
}

}  // namespace qen
