// Dates, times and numbers as the engines write them in text, both ways.
// Internal to the engine layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Variant.h"
#include "platform/db/Types.h"

namespace qen::db::detail {

// "yyyy-mm-dd", "hh:nn:ss[.fff...]" or "yyyy-mm-dd hh:nn:ss[.fff...]" (a "T"
// may stand for the blank) as a microsecond stamp (core/DateTime.h), exact;
// a time alone is a time of day on 1899-12-30, the day TDateTime's zero.
// Zero dates ("0000-00-00") and bad text give none.
std::optional<int64_t> ParseDateTimeText(std::string_view text);

// True for MySQL's zero dates: a year, month or day of zero ("0000-00-00").
bool IsZeroDateText(std::string_view text);

// A microsecond stamp as "yyyy-mm-dd hh:nn:ss" with ".zzz" when there are
// milliseconds (".zzzzzz" when there are microseconds); the date alone for
// a Date field, the time alone for a Time field.
std::string DateTimeText(int64_t stamp, int fieldType);

// A value read as text turned into the variant of its field type. Text the
// type cannot hold (a number past the type's range, a time over 24 hours,
// a date that is no date) stays text, for FitFieldsToValues; zero dates
// read as NULL.
Variant ValueFromText(std::string_view text, int fieldType);

// Gives a field whose values its type cannot carry a type that can: an
// integer field with values past 32 bits becomes Largeint; a field with
// a value of another kind (a text that is no date in a date column, a
// number past 64 bits, a time over 24 hours) becomes a text field, every
// value of it written as text. So one odd stored value never fails a read.
void FitFieldsToValues(ResultSet& result);

// The field type a parameter travels as: its declared type, or the kind of
// its value when none was declared.
int ParamType(const Param& p);

// The integer a parameter is bound as: Booleans as 1 and 0 (the platform's
// true is -1), so that "= 1" finds true on every engine and every path.
int64_t IntegerToBind(const Variant& v);

}  // namespace qen::db::detail
