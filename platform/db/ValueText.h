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
// may stand for the blank). Zero dates ("0000-00-00") and bad text give none.
std::optional<TDateTime> ParseDateTimeText(std::string_view text);

// "yyyy-mm-dd hh:nn:ss" with ".zzz" when there are milliseconds; the date
// alone for a Date field, the time alone for a Time field.
std::string DateTimeText(TDateTime value, int fieldType);

// A value read as text turned into the variant of its field type.
Variant ValueFromText(std::string_view text, int fieldType);

// The field type a parameter travels as: its declared type, or the kind of
// its value when none was declared.
int ParamType(const Param& p);

}  // namespace qen::db::detail
