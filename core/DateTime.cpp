#include "core/DateTime.h"

#include <algorithm>
#include <bit>
#include <charconv>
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
  CheckDateTimeInRange(value);
  const auto ms = static_cast<int64_t>(std::llround(value * MSecsPerDay));
  return {kDateDelta + ms / kMSecsPerDay, std::llabs(ms) % kMSecsPerDay};
}

using U128 = unsigned __int128;

// A TDateTime's magnitude split exactly: whole days, and the fraction of a
// day Fraction / 2^Bits, where 1 / 2^Bits day is also the double's step
// (the gap to the next double away from zero). Bits is 0 for a whole number
// of days, and for a magnitude below 2^-38 day (a third of a microsecond,
// which every reading takes as 0); else 31 to 90 within the range.
struct ExactDays {
  uint64_t Day = 0;
  uint64_t Fraction = 0;
  int Bits = 0;
};

ExactDays SplitExactly(double magnitude) {
  ExactDays r;
  if (magnitude < 0x1p-38) return r;
  int exponent = 0;
  const double mantissa = std::frexp(magnitude, &exponent);
  // magnitude = whole / 2^(53 - exponent), whole an integer of 53 bits.
  const auto whole = static_cast<uint64_t>(std::ldexp(mantissa, 53));
  const int bits = 53 - exponent;
  if (bits <= 0) {
    r.Day = whole << -bits;
    return r;
  }
  r.Bits = bits;
  r.Day = static_cast<uint64_t>(U128(whole) >> bits);
  r.Fraction = static_cast<uint64_t>(U128(whole) & ((U128(1) << bits) - 1));
  return r;
}

// The microsecond nearest a time of day given in 2^-bits microseconds (the
// later of two equally near); USecsPerDay for one within half a microsecond
// of midnight.
int64_t NearestUSec(U128 time, int bits) {
  U128 usec = time >> bits;
  if ((time - (usec << bits)) << 1 >= U128(1) << bits) ++usec;
  return static_cast<int64_t>(usec);
}

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace

bool IsDateTimeInRange(TDateTime value) { return value > -693594.0 && value <= 2958466.0; }

void CheckDateTimeInRange(TDateTime value) {
  if (IsDateTimeInRange(value)) return;
  throw EConvertError("'" + NumberText(value) +
                      "' is not a valid date and time (dates run from 0001-01-01 to 9999-12-31)");
}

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
  CheckDateTimeInRange(value);
  const ExactDays x = SplitExactly(std::fabs(value));
  const int64_t day = value < 0 ? -static_cast<int64_t>(x.Day) : static_cast<int64_t>(x.Day);
  const int64_t usec = x.Bits > 0 ? NearestUSec(U128(x.Fraction) * USecsPerDay, x.Bits) : 0;
  // A time rounded up to midnight is the next day's start, before the
  // origin too (the day that follows, one nearer to it).
  const int64_t stamp = JoinUSecStamp(day, usec);
  return {static_cast<double>(USecStampDay(stamp)), USecStampTimeOfDay(stamp)};
}

TDateTime JoinDateTimeUSec(double day, int64_t usecOfDay) {
  if (!(std::trunc(day) == day && std::fabs(day) <= 0x1p40) || usecOfDay < 0 || usecOfDay >= USecsPerDay)
    throw EConvertError("Cannot join the day " + NumberText(day) + " and the time of day of " +
                        std::to_string(usecOfDay) + " microseconds into a date and time");
  if (usecOfDay == 0) return day;
  // The instant's magnitude, whole + usecOfDay / USecsPerDay (the sign is
  // the day's), rounded once to the nearest double: a count of 2^-bits,
  // the count from 2^52 to 2^53. For a day of 1 or more that is the step of
  // the day's own binade, which the instant leaves only at its end, the
  // next day's midnight; for day 0 the time's own binade.
  const auto whole = static_cast<uint64_t>(std::fabs(day));
  const auto nearestCount = [&](int bits) {
    const U128 scaled = U128(static_cast<uint64_t>(usecOfDay)) << bits;
    U128 time = scaled / USecsPerDay;
    if ((scaled - time * USecsPerDay) * 2 >= U128(USecsPerDay)) ++time;
    return (U128(whole) << bits) + time;
  };
  int bits = whole > 0 ? 53 - static_cast<int>(std::bit_width(whole))
                       : 52 + static_cast<int>(std::bit_width(static_cast<uint64_t>(USecsPerDay))) -
                             static_cast<int>(std::bit_width(static_cast<uint64_t>(usecOfDay)));
  U128 count = nearestCount(bits);
  while (whole == 0 && count < U128(1) << 52) count = nearestCount(++bits);
  while (whole == 0 && count > U128(1) << 53) count = nearestCount(--bits);
  // The next day's midnight is the day's last double instead.
  if (count == U128(whole + 1) << bits) --count;
  const double magnitude = std::ldexp(static_cast<double>(static_cast<uint64_t>(count)), -bits);
  return day < 0 ? -magnitude : magnitude;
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
  CheckDateTimeInRange(value);
  digits = std::clamp(digits, 0, 6);
  int64_t unit = 1;
  for (int i = digits; i < 6; ++i) unit *= 10;
  const ExactDays x = SplitExactly(std::fabs(value));
  int64_t usecOfDay = 0;
  if (x.Bits > 0) {
    // Exact, in 2^-Bits microseconds: the time of day, the double's step
    // and the column's unit.
    const U128 time = U128(x.Fraction) * USecsPerDay;
    const U128 step = USecsPerDay;
    const U128 unitLength = U128(static_cast<uint64_t>(unit)) << x.Bits;
    // The last double of the day lies one step below midnight; the day's
    // last value of the unit, midnight less a unit, is within one step of
    // it when the unit is at most two steps.
    const bool lastOfDay = U128(x.Fraction) + 1 == U128(1) << x.Bits;
    if (lastOfDay && unitLength <= 2 * step) {
      usecOfDay = USecsPerDay - unit;
    } else {
      U128 units = time / unitLength;
      U128 distance = time - units * unitLength;
      if (2 * distance >= unitLength) {
        ++units;
        distance = unitLength - distance;
      }
      usecOfDay = distance <= step ? static_cast<int64_t>(units) * unit
                                   : CutToSecondDigits(NearestUSec(time, x.Bits), digits);
    }
  }
  // A time of day of USecsPerDay is the next day's midnight.
  const int64_t day = value < 0 ? -static_cast<int64_t>(x.Day) : static_cast<int64_t>(x.Day);
  return std::min(JoinUSecStamp(day, usecOfDay), CutUSecStamp(MaxUSecStamp, digits));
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

int64_t DateTimeToMSecs(TDateTime value) {
  CheckDateTimeInRange(value);
  return std::llround(value * MSecsPerDay);
}

TDateTime MSecsToDateTime(int64_t msecs) { return static_cast<double>(msecs) / MSecsPerDay; }

TDateTime UnixToDateTime(int64_t seconds) {
  return static_cast<double>(seconds) / 86400.0 + kUnixDateDelta;
}

int64_t DateTimeToUnix(TDateTime value) {
  CheckDateTimeInRange(value);
  return std::llround((value - kUnixDateDelta) * 86400.0);
}

}  // namespace qen
