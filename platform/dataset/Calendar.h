// Day numbers of the proleptic Gregorian calendar counted from 1899-12-30,
// the origin of TDateTime, for the packet codec and filter literals.
#pragma once

#include <cmath>
#include <cstdint>

namespace qen::dataset_detail {

// Days between 1970-01-01 and 1899-12-30.
constexpr int64_t kUnixEpochDay = 25569;

constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + kUnixEpochDay;
}

struct CivilDate {
  int64_t Year;
  unsigned Month, Day;
};

constexpr CivilDate CivilFromDays(int64_t day) {
  int64_t z = day - kUnixEpochDay + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr bool ValidCivil(int64_t y, unsigned m, unsigned d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1u : 0u);
}

// A day and milliseconds of the day as a TDateTime: before the origin the
// time counts away from zero, as the day does.
inline double JoinDateTime(int64_t day, int64_t msec) {
  double frac = static_cast<double>(msec) / 86400000.0;
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

}  // namespace qen::dataset_detail
