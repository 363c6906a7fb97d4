// Number, date and text conversions in the style of the platform's SysUtils:
// regional where the platform is regional (the process-wide settings unless
// a TFormatSettings is given), with the platform's error messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/Variant.h"

namespace qen {

// Integers. Reading accepts leading blanks, a sign, decimal digits or hex
// written "$1F" / "0x1F"; anything else raises EConvertError
// "'%s' is not a valid integer value".
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
int32_t StrToIntDef(std::string_view s, int32_t def);

// Floating point. FloatToStr writes 15 significant digits with the regional
// decimal separator, switching to "1E20" notation for more than 15 integer
// digits or values below 0.0001. Reading accepts blanks around the number, a
// sign, the regional decimal separator and an exponent, but no thousands
// separators; a bad text raises EConvertError
// "'%s' is not a valid floating point value".
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& settings);
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings);
double StrToFloatDef(std::string_view s, double def);

// Dates. FormatDateTime understands c, d, dd, ddd, dddd, ddddd, dddddd, m, mm,
// mmm, mmmm (m right after an hour means minutes), yy, yyyy, h, hh, n, nn, s,
// ss, z, zzz, t, tt, am/pm, a/p, ampm, "/" and ":" (the regional separators)
// and text in single or double quotes; letters are case-insensitive.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);
// Short date, then the long time unless it is midnight; a value with no
// date part (a pure time) gives the time only.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);

// Reading dates in the regional short date order (day, month, year for
// es-MX) with the regional separators; two-digit years use the century
// window; a missing year is the current one. Errors raise EConvertError
// "'%s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& settings);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& settings);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view s, TDateTime& value);

// Text helpers (blanks are characters up to the space, as the platform's
// Trim takes them; case folding is ASCII only).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
std::string QuotedStr(std::string_view s);  // 'it''s'
// The system's text for an errno value ("No such file or directory").
std::string SystemText(int AErrno);
// Every occurrence (or the first when !all) of `from` replaced; an empty
// `from` leaves the text unchanged.
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          bool all = true, bool ignoreCase = false);

}  // namespace qen
