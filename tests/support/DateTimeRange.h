// One table of dates and times for the tests that take them through every
// path a value travels (a select into a data set, the data packet written
// and read back, a table dump and its reload, the store load, the data
// import): each kind of column at its digits of a second, and instants a
// TDateTime's double does not carry to the microsecond: the first and last
// instant a MariaDB DATETIME holds, the last instant of a day in 2079, 3000
// and 9999 and where the double's step doubles (2^20 and 2^21 days after
// 1899-12-30), a millisecond and a microsecond apart from a whole second,
// before 1790 and on the day before 1899-12-30.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DateTime.h"

namespace qen::test {

struct DateTimeColumn {
  const char* Name;
  const char* SqlType;  // the same text on SQLite and MariaDB
  int Digits;           // the digits of a second it keeps
  bool HasDate, HasTime;
};

inline constexpr DateTimeColumn DateTimeColumns[] = {
    {"DT0", "DATETIME", 0, true, true}, {"DT3", "DATETIME(3)", 3, true, true}, {"DT6", "DATETIME(6)", 6, true, true},
    {"D", "DATE", 0, true, false},      {"T0", "TIME", 0, false, true},        {"T3", "TIME(3)", 3, false, true},
    {"T6", "TIME(6)", 6, false, true},
};

// A plain DATETIME and TIME given every digit of a second: SQLite keeps the
// text it is given, declared digits or none, so they hold all six. (On
// MariaDB a plain column holds whole seconds: DT0 and T0.)
inline constexpr DateTimeColumn SqlitePlainColumns[] = {
    {"DTP", "DATETIME", 6, true, true}, {"TP", "TIME", 6, false, true},
};

// The table's columns on an engine.
inline std::vector<DateTimeColumn> DateTimeColumnsOn(bool sqlite) {
  std::vector<DateTimeColumn> columns(std::begin(DateTimeColumns), std::end(DateTimeColumns));
  if (sqlite) columns.insert(columns.end(), std::begin(SqlitePlainColumns), std::end(SqlitePlainColumns));
  return columns;
}

// Instants to the microsecond, "yyyy-mm-dd hh:nn:ss.ffffff"; a row of the
// table holds one in every column, cut to the column's digits.
inline constexpr const char* DateTimeInstants[] = {
    "1000-01-01 00:00:00.000000",  // the first instant of a MariaDB DATETIME
    "1000-01-01 00:00:00.000001",
    "1000-01-01 23:59:59.999999",  // a day's last instant where a double's step is several microseconds
    "1789-07-14 12:00:00.999999",
    "1899-12-29 23:59:59.999999",  // the last microsecond before the TDateTime origin
    "2079-06-05 23:59:59.999999",  // the first day a double misses microseconds of
    "2100-02-28 23:59:59.999999",  // the day before a March 1st that no leap day precedes
    "2400-02-29 23:59:59.999999",  // a leap day of a year divisible by 400
    "4770-11-24 23:59:59.999999",  // the last day of a 10-microsecond step
    "4770-11-25 23:59:59.999999",  // day 2^20, the first of a 20-microsecond step
    "7641-10-20 23:59:59.999999",  // day 2^21, the first of a 40-microsecond step
    "2500-01-01 00:00:00.001000",
    "2500-01-01 00:00:00.000001",
    "3000-02-28 23:59:59.998000",
    "3000-12-31 23:59:59.999999",
    "5000-06-15 12:34:56.789000",
    "9999-12-31 23:59:59.997000",  // SQL Server's last datetime
    "9999-12-31 23:59:59.999999",  // the last instant of a MariaDB DATETIME(6)
};

// The instant cut (never rounded) to the column, as this system writes it
// in SQL and SQLite keeps it: "yyyy-mm-dd", "hh:nn:ss" or both, the fraction
// of a second left out when zero, three digits when whole milliseconds,
// else six.
inline std::string DateTimeColumnText(const std::string& instant, const DateTimeColumn& column) {
  std::string fraction = instant.substr(20, static_cast<size_t>(column.Digits));
  fraction.resize(6, '0');
  std::string time = instant.substr(11, 8);
  if (fraction != "000000") time += "." + (fraction.substr(3) == "000" ? fraction.substr(0, 3) : fraction);
  if (!column.HasTime) return instant.substr(0, 10);
  if (!column.HasDate) return time;
  return instant.substr(0, 10) + " " + time;
}

// For a table of such columns: ", DT0 DATETIME NULL, ..." to follow its
// key in a CREATE TABLE, ", DT0, DT3, ..." to follow the key's name in an
// INSERT and ", '...', '...'" the instant's texts to follow the key's value.
inline std::string DateTimeColumnDefinitions(const std::vector<DateTimeColumn>& columns) {
  std::string sql;
  for (const DateTimeColumn& c : columns) sql += std::string(", ") + c.Name + " " + c.SqlType + " NULL";
  return sql;
}
inline std::string DateTimeColumnNames(const std::vector<DateTimeColumn>& columns) {
  std::string sql;
  for (const DateTimeColumn& c : columns) sql += std::string(", ") + c.Name;
  return sql;
}
inline std::string DateTimeColumnValues(const std::vector<DateTimeColumn>& columns, const std::string& instant) {
  std::string sql;
  for (const DateTimeColumn& c : columns) sql += ", '" + DateTimeColumnText(instant, c) + "'";
  return sql;
}

// The same value as a data packet carries it: "yyyymmdd", "hh:nn:ssmmm"
// or "yyyymmddThh:nn:ssmmm", with three more digits for the microseconds
// in a field of more than three digits of a second.
inline std::string DateTimePacketText(const std::string& instant, const DateTimeColumn& column) {
  std::string fraction = instant.substr(20, static_cast<size_t>(column.Digits));
  fraction.resize(6, '0');
  if (column.Digits <= 3 || fraction.substr(3) == "000") fraction.resize(3);
  const std::string date = instant.substr(0, 4) + instant.substr(5, 2) + instant.substr(8, 2);
  const std::string time = instant.substr(11, 8) + fraction;
  if (!column.HasTime) return date;
  if (!column.HasDate) return time;
  return date + "T" + time;
}

// An instant as a microsecond stamp (core/DateTime.h).
inline int64_t DateTimeInstantStamp(const std::string& instant) {
  const auto number = [&](size_t at, size_t length) { return std::stoll(instant.substr(at, length)); };
  int64_t stamp = 0;
  const int64_t usec = ((number(11, 2) * 60 + number(14, 2)) * 60 + number(17, 2)) * 1000000 + number(20, 6);
  if (!TryEncodeUSecStamp(static_cast<int>(number(0, 4)), static_cast<int>(number(5, 2)), static_cast<int>(number(8, 2)),
                          usec, stamp))
    throw std::invalid_argument("no instant: " + instant);
  return stamp;
}

}  // namespace qen::test
