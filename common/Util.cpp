// The general operations of TUtil: text, display, dates and JSON, variant
// conversions, module information, identifiers, amounts in words, bytes.
#include "common/Util.h"
#include "platform/win/VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The 8-bit code unit width must be defined before pcre2.h is included; it maps the generic
// pcre2_* names used below to their byte-string forms.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <system_error>

#include "common/Globals.h"
#include "common/Zip.h"
#include "core/Codec.h"
#include "core/FormatFloat.h"
#include "core/SysUtils.h"
#include "platform/dataset/DataSet.h"

namespace fs = std::filesystem;

namespace qen {

namespace {

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Reads a run of characters as a non-negative number; -1 when it is not one.
int ReadNumber(const std::string& s, size_t start, size_t count) {
  // A run that passes the end is cut to what is left: ("2024", 2, 5) reads "24" and gives 24.
  if (start + count > s.size()) count = start < s.size() ? s.size() - start : 0;
  // An empty run, including one that starts past the end, is not a number.
  if (count == 0) return -1;
  int v = 0;
  for (size_t i = start; i < start + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// A part that is not a number counts 0.
int PartOrZero(const std::string& s, size_t start, size_t count) {
  int v = ReadNumber(s, start, count);
  return v < 0 ? 0 : v;
}

// n zeros for the decimal part of a display pattern; a negative count uses its magnitude.
std::string ZeroPattern(int n) { return std::string(static_cast<size_t>(std::abs(n)), '0'); }

}  // namespace

// ---------------------------------------------------------------- text

std::string TUtil::AddIndent(const std::string& AText, uint8_t AIndent) {
  if (AText.empty()) return {};
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < AText.size(); ++i) {
    char c = AText[i];
    if (c != '\r' && c != '\n') {
      current += c;
      continue;
    }
    // A lone CR, a lone LF or a CRLF pair each ends one line; the pair counts as a single break.
    lines.push_back(std::move(current));
    current.clear();
    if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
  }
  lines.push_back(std::move(current));
  // Text of more than one line starts with an empty padded line, so "a\nb" with indent 2 becomes "
  // \r\n  a\r\n  b"; a single line only gets the pad.
  if (lines.size() > 1) lines.insert(lines.begin(), std::string());
  const std::string pad(AIndent, ' ');
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += pad + lines[i];
  }
  return out;
}

std::string TUtil::BoolToStr(bool AVal) { return AVal ? "True" : "False"; }

std::string TUtil::BuildAddress(const Variant& AStreet, const Variant& ANoExt,
                                const Variant& ANoInt, const Variant& ANeighborhood,
                                const Variant& ACp, const Variant& ACity, const Variant& AState,
                                const Variant& ACountry) {
  std::string second;
  for (const Variant* v : {&ACity, &AState})
    if (std::string s = VarToString(*v); !s.empty()) second += s + ", ";
  second += VarToString(ACountry);
  // City and state each end with ", " when present; trimming and dropping a final comma cover a
  // missing country, so city "León" alone gives "León.".
  second = Trim(second);
  if (!second.empty() && second.back() == ',') second.pop_back();
  if (!second.empty()) second += ".";

  std::string first = VarToString(AStreet);
  const std::pair<const char*, const Variant*> parts[] = {
      {" No. ", &ANoExt}, {" Int. ", &ANoInt}, {" Col. ", &ANeighborhood}, {" C.P. ", &ACp}};
  // Each non-empty part follows the street with its label: street "Juárez" and number 12 give
  // "Juárez No. 12".
  for (const auto& [label, value] : parts)
    if (std::string s = VarToString(*value); !s.empty()) first += label + s;
  // The two lines are joined by CRLF even when either of them is empty.
  return first + "\r\n" + second;
}

std::string TUtil::DecodeString(const std::string& AText) {
  // Bytes that are no valid UTF-8 become U+FFFD, as the platform's decoder does.
  return U32ToUtf8(Utf8ToU32(Utf8ToAnsi(AText)));
}

std::string TUtil::DeleteNonDigits(const std::string& AValue) {
  std::string out;
  for (char c : AValue)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

bool TUtil::ExistsInArray(const std::string& AValue, const std::vector<std::string>& AArray) {
  return std::find(AArray.begin(), AArray.end(), AValue) != AArray.end();
}

bool TUtil::ExistsInIntegerArray(int AValue, const std::vector<int>& AArray) {
  return std::find(AArray.begin(), AArray.end(), AValue) != AArray.end();
}

std::string TUtil::ExtractString(const std::string& ASeparator, std::string& AValue) {
  // An empty separator is treated as one that is not found.
  size_t pos = ASeparator.empty() ? std::string::npos : AValue.find(ASeparator);
  if (pos == std::string::npos) {
    std::string all = std::move(AValue);
    AValue.clear();
    return all;
  }
  std::string head = AValue.substr(0, pos);
  // The head and the separator are both removed from AValue: (",", "a,b,c") answers "a" and leaves
  // "b,c"; with no separator found it answers the whole text and empties AValue.
  AValue.erase(0, pos + ASeparator.size());
  return head;
}

std::string TUtil::FormatCardHolder(const std::string& ACardHolder) {
  std::u32string s = Utf8ToU32(ACardHolder);
  // A space goes before the 5th, 10th and 15th characters of the growing text, counted in code
  // points: "1234567890123456" becomes "1234 5678 9012 3456", while "12" becomes "12" followed by
  // three spaces.
  for (size_t pos : {5u, 10u, 15u}) s.insert(std::min(pos - 1, s.size()), 1, U' ');
  return U32ToUtf8(s);
}

bool TUtil::HasOnlyDigits(const std::string& AText) {
  for (char c : AText)
    if (!(c >= '0' && c <= '9') && c != ' ' && c != '-') return false;
  return true;
}

std::string TUtil::Join(const std::string& AValue, const std::string& ASeparator) {
  std::vector<std::string> parts;
  if (!AValue.empty()) {
    if (ASeparator.empty()) {
      parts.push_back(AValue);
    } else {
      size_t start = 0, pos;
      // Each occurrence of the separator ends one piece, so "a;;b" split at ";" gives three
      // pieces, the middle one empty; each piece is put through QuotedStr and the pieces are
      // joined by commas with no space.
      while ((pos = AValue.find(ASeparator, start)) != std::string::npos) {
        parts.push_back(AValue.substr(start, pos - start));
        start = pos + ASeparator.size();
      }
      parts.push_back(AValue.substr(start));
    }
  }
  // An empty AValue still gives one quoted empty item rather than an empty text.
  if (parts.empty()) return " '' ";
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ",";
    out += QuotedStr(parts[i]);
  }
  return out;
}

std::string TUtil::LPad(const Variant& AText, int ALen, const std::string& APad) {
  const std::u32string text = Utf8ToU32(AText.ToString());
  if (ALen <= 0) return {};
  const size_t len = static_cast<size_t>(ALen);
  // A text at least ALen characters long keeps its last ALen characters: ("12345", 3) gives "345".
  if (text.size() >= len) return U32ToUtf8(text.substr(text.size() - len));
  // An empty pad cannot fill anything, so the shorter text comes back unchanged.
  if (APad.empty()) return U32ToUtf8(text);
  // The pad put in front as many times as it takes, built once: adding it
  // one copy at a time moves the whole text each time.
  const std::u32string pad = Utf8ToU32(APad);
  // The number of copies is rounded up: text "7", length 4 and pad "ab" need 3 characters, so 2
  // copies make "abab7", and the last 4 characters, "bab7", are kept.
  const size_t copies = (len - text.size() + pad.size() - 1) / pad.size();
  std::u32string padded;
  padded.reserve(copies * pad.size() + text.size());
  for (size_t i = 0; i < copies; ++i) padded += pad;
  padded += text;
  return U32ToUtf8(padded.substr(padded.size() - len));
}

std::string TUtil::RPad(const Variant& AText, int ALen, const std::string& APad) {
  std::u32string text = Utf8ToU32(AText.ToString());
  if (ALen <= 0) return {};
  const size_t len = static_cast<size_t>(ALen);
  // Unlike LPad, a text already long enough is cut to its first ALen characters.
  if (text.size() < len && APad.empty()) return U32ToUtf8(text);
  const std::u32string pad = Utf8ToU32(APad);
  text.reserve(len + pad.size());
  while (text.size() < len) text += pad;
  return U32ToUtf8(text.substr(0, len));
}

bool TUtil::StrEquals(const std::string& AStr1, const std::string& AStr2) {
  // Both texts go through Utf8LowerCase, so texts that differ only in letter case are equal.
  return Utf8LowerCase(AStr1) == Utf8LowerCase(AStr2);
}

bool TUtil::StrStartsWith(const std::string& ANeedle, const std::string& AHaystack) {
  // The needle comes first in the parameter list. Case counts, and an empty needle matches every
  // haystack.
  return AHaystack.compare(0, ANeedle.size(), ANeedle) == 0;
}

void TUtil::ConsoleLog(const Variant&) {}

// ---------------------------------------------------------------- display

std::string TUtil::FormatIntegerDisplay() { return "0"; }
// DisplayDecimals 2 gives "0.00"; with 0 the pattern ends in a bare point, "0.".
std::string TUtil::FormatDecimalDisplay() { return "0." + ZeroPattern(DisplayDecimals); }
std::string TUtil::FormatNumericDisplay() { return "#,##0." + ZeroPattern(DisplayDecimals); }
std::string TUtil::FormatPercentageDisplay() { return FormatNumericDisplay() + " %"; }

std::string TUtil::FormatCurrencyDisplay() {
  // The symbol is put in double quotes so that the format pattern takes it as literal text.
  const std::string symbol = "\"" + FormatSettings().CurrencyString + "\"";
  const std::string number = FormatNumericDisplay();
  // CurrencyFormat places the symbol: 1 after the number, 2 before it with a space, 3 after it
  // with a space, and 0 or any other value directly before it.
  switch (FormatSettings().CurrencyFormat) {
    case 1: return number + symbol;
    case 2: return symbol + " " + number;
    case 3: return number + " " + symbol;
    default: return symbol + number;
  }
}

std::string TUtil::FormatDateDisplay() { return FormatSettings().ShortDateFormat; }

// Each Str routine formats with the pattern of its matching Format...Display routine; the integer
// pattern "0" shows no decimals and no thousands separator.
std::string TUtil::StrInteger(double AValue) { return FormatFloat(FormatIntegerDisplay(), AValue); }
std::string TUtil::StrDecimal(double AValue) { return FormatFloat(FormatDecimalDisplay(), AValue); }
std::string TUtil::StrNumeric(double AValue) { return FormatFloat(FormatNumericDisplay(), AValue); }
std::string TUtil::StrPercentage(double AValue) {
  return FormatFloat(FormatPercentageDisplay(), AValue);
}
std::string TUtil::StrMoney(double AValue) {
  // The amount goes through ToCurrency and back to a double before it is formatted.
  return FormatFloat(FormatCurrencyDisplay(), ToCurrency(AValue).ToDouble());
}

Currency TUtil::ToCurrency(double AValue) { return Currency::FromDouble(AValue); }

double TUtil::SimpleRound(double AToRound) {
  // This truncates to two decimals rather than rounding; the 0.0001 absorbs binary error, so 0.29,
  // stored as 28.999999999999996 hundredths, still gives 0.29, while 1.999 gives 1.99 and -1.005
  // gives -1.00.
  if (AToRound >= 0) return std::trunc(AToRound * 100 + 0.0001) / 100;
  return std::trunc(AToRound * 100 - 0.0001) / 100;
}

double TUtil::SecureDiv(double ADivisor, double ADividend) {
  // ADivisor is the numerator and ADividend the denominator; a zero denominator answers 0 instead
  // of an infinity or NaN.
  return ADividend == 0 ? 0 : ADivisor / ADividend;
}

std::string TUtil::PrettyValue(uint16_t AValue, const std::string& ALabel,
                               const std::string& APlural, bool AIgnoreZeroValue) {
  if (AValue == 0 && AIgnoreZeroValue) return {};
  // The label is joined to the number with no space, and the plural is used for every count but 1;
  // an empty plural keeps the label for every count.
  return std::to_string(AValue) + (AValue == 1 || APlural.empty() ? ALabel : APlural);
}

std::string TUtil::PrettyTime(TDateTime ATime, bool AIgnoreZeroValue) {
  CheckDateTimeInRange(ATime);
  // ATime counts days; it is turned into whole milliseconds, rounded, before being split into
  // parts.
  const int64_t total = std::llround(ATime * MSecsPerDay);
  const int64_t msPerDay = 86400000;
  const int64_t days = total / msPerDay;
  int64_t rest = total % msPerDay;
  // Whole days count into the hours, so 1.5 days gives 36 hours.
  const auto hours = static_cast<uint16_t>(days * 24 + rest / 3600000);  // wraps like a word
  rest %= 3600000;
  const auto minutes = static_cast<uint16_t>(rest / 60000);
  rest %= 60000;
  // Zero hours, minutes and seconds are always left out, and zero milliseconds only when
  // AIgnoreZeroValue is set: 90.5 seconds gives "1m 30s 500ms".
  return PrettyValue(hours, "h ", "", true) + PrettyValue(minutes, "m ", "", true) +
         PrettyValue(static_cast<uint16_t>(rest / 1000), "s ", "", true) +
         PrettyValue(static_cast<uint16_t>(rest % 1000), "ms", "", AIgnoreZeroValue);
}

// ---------------------------------------------------------------- dates and JSON

TDateTime TUtil::GetDateYYYYMMDD(const std::string& AValue) {
  std::string s;
  for (char c : AValue)
    if (c != '-') s += c;
  TDateTime result = 0;
  // Hyphens are dropped, so "2024-03-05" and "20240305" read alike; a missing or non-digit part
  // counts 0, and any date TryEncodeDate refuses answers 0.
  if (!TryEncodeDate(PartOrZero(s, 0, 4), PartOrZero(s, 4, 2), PartOrZero(s, 6, 2), result))
    return 0;
  return result;
}

TDateTime TUtil::JSONToDateTime(const std::string& AValue) {
  // The text is read by its digits: yyyymmdd or ddmmyyyy, then hhnnss and
  // milliseconds. In an ISO 8601 text with a time part, the zone designator
  // ("Z", "+hh:mm", "-hhmm") is dropped instead of being read as
  // milliseconds, and a fraction of a second is read as a fraction
  // (".5" is 500 ms).
  std::string text = Trim(AValue);
  std::string datePart = text, timePart;
  size_t sep = text.find_first_of("Tt ");
  // Only a T, t or space at position six or later splits the date from the time; an earlier one
  // leaves the whole text as the date part.
  if (sep != std::string::npos && sep >= 6) {
    datePart = text.substr(0, sep);
    timePart = text.substr(sep + 1);
    if (!timePart.empty() && (timePart.back() == 'Z' || timePart.back() == 'z')) timePart.pop_back();
    size_t zone = timePart.find_first_of("+-");
    if (zone != std::string::npos) timePart.erase(zone);
  }
  std::string digits = DeleteNonDigits(datePart);
  if (!timePart.empty()) {
    size_t dot = timePart.find_first_of(".,");
    std::string clock = DeleteNonDigits(timePart.substr(0, dot));
    digits += clock;
    if (dot != std::string::npos) {
      std::string fraction = DeleteNonDigits(timePart.substr(dot + 1));
      // Seconds missing before a fraction are filled with zeros so that the fraction lands after
      // the sixth clock digit: "12:30.5" gives the digits 123000 and 500.
      if (clock.size() < 6) digits.append(6 - clock.size(), '0');
      // The fraction is cut or padded to three digits: ".123456" gives 123 ms and ".5" gives 500.
      fraction.resize(3, '0');
      digits += fraction;
    }
  }

  TDateTime date = 0;
  // The date is tried as yyyymmdd and then as ddmmyyyy: "05032024" fails as year 0503 with month
  // 20, then reads as 5 March 2024.
  if (!TryEncodeDate(PartOrZero(digits, 0, 4), PartOrZero(digits, 4, 2), PartOrZero(digits, 6, 2),
                     date) &&
      !TryEncodeDate(PartOrZero(digits, 4, 4), PartOrZero(digits, 2, 2), PartOrZero(digits, 0, 2),
                     date))
    return 0;
  TDateTime time = 0;
  // Hours, minutes, seconds and milliseconds follow the eight date digits; missing ones count 0,
  // so a bare date gives midnight.
  if (!TryEncodeTime(PartOrZero(digits, 8, 2), PartOrZero(digits, 10, 2),
                     PartOrZero(digits, 12, 2), PartOrZero(digits, 14, 3), time))
    return 0;
  return date + time;
}

double TUtil::JsonToDecimal(const std::string& AValue) {
  std::string s = AValue;
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  double v = 0;
  return TryStrToFloat(s, v) ? v : 0;
}

std::string TUtil::GetJSONStr(const nlohmann::json* AValue) {
  if (!AValue) return {};
  // A JSON string gives its content without quotes; any other value gives its serialized text, so
  // 12 gives "12" and null gives "null".
  if (AValue->is_string()) return AValue->get<std::string>();
  return AValue->dump();
}

std::optional<nlohmann::ordered_json> TUtil::DictionaryToJSONArray(
    const std::string& AKeyName, const std::string& AValueName,
    const std::map<std::string, std::string>& ADic) {
  // An empty map gives no array at all, not an empty array.
  if (ADic.empty()) return std::nullopt;
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  // Entries come out in std::map order, sorted by key.
  for (const auto& [key, value] : ADic) {
    nlohmann::ordered_json pair = nlohmann::ordered_json::object();
    pair[AKeyName] = key;  // the key's pair first, then the value's
    pair[AValueName] = value;
    array.push_back(std::move(pair));
  }
  return array;
}

namespace {

// Hexadecimal digits to bytes: Length div 2 bytes, reading stops at the first
// pair that is not hexadecimal (the rest stay 0).
Bytes HexToBytes(const std::string& text) {
  // Only lower-case hex digits count, which is why JSONToDataSet lowers the text first; an odd
  // last character is ignored, so "abc" gives the single byte 0xAB.
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  Bytes out(text.size() / 2, 0);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    // Reading stops at the first bad pair, leaving it and every later byte 0: "zz12" gives two
    // zero bytes.
    if (hi < 0 || lo < 0) break;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

void TUtil::JSONToDataSet(const nlohmann::json& AObj, TDataSet& ADataSet) {
  // Only a JSON object fills fields; any other value leaves the dataset as it is.
  if (!AObj.is_object()) return;
  for (int i = 0; i < ADataSet.FieldCount(); ++i) {
    TField& field = ADataSet.Fields(i);
    // Field names are looked up exactly as written, so a key that differs only in case is not
    // found and the field is left untouched.
    auto it = AObj.find(field.FieldName());
    if (it == AObj.end()) continue;
    const std::string text = GetJSONStr(&*it);
    // Both a JSON null and the string "null" clear the field.
    if (it->is_null() || text == "null") {
      field.Clear();
      continue;
    }
    switch (field.DataType()) {
      case ftSmallint: case ftInteger: case ftLargeint: {
        int64_t v = 0;
        // An integer text that does not parse, such as "12.5", is stored as 0.
        field.SetAsLargeInt(TryStrToInt64(text, v) ? v : 0);
        break;
      }
      case ftFloat: case ftCurrency: case ftExtended:
        field.SetAsFloat(JsonToDecimal(text));
        break;
      case ftDate: case ftTime: case ftDateTime:
        field.SetAsDateTime(JSONToDateTime(text));
        break;
      case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic:
        // Binary fields take hexadecimal text in either case, because it is lowered first.
        field.SetAsBytes(HexToBytes(LowerCase(text)));
        break;
      default:
        // Every other type gets the text; a nested object or array is stored as its JSON text.
        field.SetAsString(text);
    }
  }
}

// ---------------------------------------------------------------- variants

bool TUtil::VarToBoolean(const Variant& AValue) {
  // An empty variant, or one that ToBool cannot convert, answers false.
  if (AValue.IsClear()) return false;
  try {
    return AValue.ToBool();
  } catch (const std::exception&) {
    return false;
  }
}

// A text that is no date gives 0, as does a value of no kind a date is made
// of; a number that is no date of the range (NaN, an infinity, a day past
// 9999-12-31) raises, as VarToInt does for a number out of its range.
TDateTime TUtil::VarToDate(const Variant& AValue) {
  if (AValue.IsClear()) return 0;
  try {
    return AValue.ToDateTime();
  } catch (const EConvertError&) {
    if (!AValue.IsString()) throw;
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
}

double TUtil::VarToExtended(const Variant& AValue) {
  if (AValue.IsClear()) return 0;
  try {
    if (AValue.IsString()) {
      double v = 0;
      return TryStrToFloat(AValue.ToString(), v) ? v : 0;
    }
    return AValue.ToDouble();
  } catch (const std::exception&) {
    return 0;
  }
}

// A text that is no integer gives 0; every other value goes through the
// platform's conversion, which raises for a number out of the type's range
// (answering 0 there would pass a wrong number on as if it were read).
int32_t TUtil::VarToInt(const Variant& AValue) {
  if (AValue.IsClear()) return 0;
  if (AValue.IsString()) {
    int32_t v = 0;
    return TryStrToInt(AValue.ToString(), v) ? v : 0;
  }
  return AValue.ToInt();
}

int64_t TUtil::VarToInt64(const Variant& AValue) {
  if (AValue.IsClear()) return 0;
  if (AValue.IsString()) {
    int64_t v = 0;
    // Works like VarToInt over the 64-bit range: bad text gives 0, and other values go through
    // ToInt64 without a catch.
    return TryStrToInt64(AValue.ToString(), v) ? v : 0;
  }
  return AValue.ToInt64();
}

std::string TUtil::VarToString(const Variant& AValue) {
  if (AValue.IsClear()) return {};
  try {
    if (AValue.IsBytes()) {
      const Bytes& b = AValue.AsBytes();
      // The bytes are read as UTF-8 text through the round trip to UTF-32 and back.
      return U32ToUtf8(Utf8ToU32(std::string(b.begin(), b.end())));
    }
    return AValue.ToString();
  } catch (const std::exception&) {
    // Any conversion failure answers the empty text.
    return {};
  }
}

// ---------------------------------------------------------------- module and system

std::string TUtil::GetModuleFileName() {
  std::error_code ec;
  // The path of the running executable, read from the /proc/self/exe link; empty when that link
  // cannot be read.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string TUtil::GetCurrentDir() {
  fs::path exe = GetModuleFileName();
  std::string dir = exe.parent_path().string();
  // The result always ends with a slash; with no module path it is "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// The file name without its last extension: "/opt/qen/pos.bin" gives "pos".
std::string TUtil::GetModuleName() { return fs::path(GetModuleFileName()).stem().string(); }

std::string TUtil::GetVersionFromFile(const std::string& AFileName) {
  return win::FileVersionOf(AFileName);
}

std::string TUtil::GetVersion() { return GetVersionFromFile(GetModuleFileName()); }

std::string TUtil::GetMyInfo() { return GetModuleName() + " " + GetVersion(); }

int TUtil::GetMayorFromVersion(const std::string& AVersion) {
  int64_t v = 0;
  size_t i = 0;
  // Reads the leading digits up to the first non-digit: "12.3.4" gives 12. A text that starts with
  // no digit gives 0, and so does a number above INT32_MAX.
  for (; i < AVersion.size() && AVersion[i] >= '0' && AVersion[i] <= '9'; ++i) {
    v = v * 10 + (AVersion[i] - '0');
    if (v > INT32_MAX) return 0;
  }
  return static_cast<int>(v);
}

std::string TUtil::GetComputerName() {
  char name[256] = {};
  // One byte is held back, and the buffer starts zeroed, so the name stays terminated even when
  // gethostname truncates it.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  // The platform's buffer holds 15 characters with the terminator; a longer
  // name gives the empty text.
  if (std::strlen(name) > 14) return {};
  return name;
}

uint32_t TUtil::GetMemoryUsed() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident))
    throw Exception("Cannot read the memory used by the process from /proc/self/statm: " +
                    std::system_category().message(errno));
  // Resident pages, the second number in statm, times the page size; the result is clamped to 32
  // bits, so 4 GiB or more reads as UINT32_MAX.
  const uint64_t bytes = resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

void TUtil::ShowServiceInfo(const std::string& AClassName, int APort) {
  std::string tpl = "Starting {0} v{1}";
  // The port placeholder is added only for a non-zero port; FormatSQL receives all three values
  // either way.
  if (APort != 0) tpl += " on port {2}";
  std::cout << FormatSQL(tpl, {Variant(AClassName), Variant(GetVersion()), Variant(APort)})
            << "\n\n"
            << std::flush;
}

std::string TUtil::NewUUID() {
  // One random_device per thread, so threads never share a device.
  thread_local std::random_device device;
  uint8_t b[16];
  for (size_t i = 0; i < 16; i += 4) {
    uint32_t r = device();
    std::memcpy(b + i, &r, 4);
  }
  // The version nibble is set to 4 and the top two bits of byte 8 to 10, the RFC 4122 layout; the
  // text is upper case, in 8-4-4-4-12 groups with hyphens before bytes 4, 6, 8 and 10.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // standard variant
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

namespace {

// Compiles the pattern once in its constructor; a failed compile leaves FCode null, and every
// match then answers false.
class UuidPattern {
public:
  UuidPattern() {
    // The version digit must be 1 to 5 and the variant digit 8, 9, a or b; only lower case is
    // accepted, which is why IsUUIDOk lowers its input.
    static const char pattern[] =
        "^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$";
    int err = 0;
    PCRE2_SIZE offset = 0;
    // "$" only at the very end: a trailing line break is no part of a UUID.
    FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_DOLLAR_ENDONLY, &err,
                          &offset, nullptr);
  }
  ~UuidPattern() { pcre2_code_free(FCode); }
  bool Matches(const std::string& s) const {
    if (!FCode) return false;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(FCode, nullptr);
    if (!md) return false;
    int rc = pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    // A negative code means no match or a matching error, and both answer false.
    return rc >= 0;
  }

private:
  pcre2_code* FCode = nullptr;
};

}  // namespace

bool TUtil::IsUUIDOk(const std::string& AUUID) {
  // A function-local static, so the pattern is compiled on the first call only.
  static const UuidPattern pattern;
  std::string s = LowerCase(AUUID);
  // A leading brace strips the first and the last character, whatever the last one is: a braced
  // UUID has its inside checked, and "{" alone gives the empty text.
  if (!s.empty() && s[0] == '{') s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
  return pattern.Matches(s);
}

// ---------------------------------------------------------------- validation

bool TUtil::IsRfcOk(const std::string& ARfc) {
  const std::u32string rfc = Utf8ToU32(ARfc);
  const size_t len = rfc.size();
  // Eight characters or fewer can never be valid.
  if (len <= 8) return false;
  // Reads characters [from, to] (one-based) as a number; -1 when they are not digits.
  auto number = [&](size_t from, size_t to) {
    int v = 0;
    for (size_t i = from; i <= to; ++i) {
      if (!IsDigit(rfc[i - 1])) return -1;
      v = v * 10 + static_cast<int>(rfc[i - 1] - U'0');
    }
    return v;
  };
  // A 9- or 12-character identifier has three leading letters and any other length has four; six
  // digits follow, the third and fourth being the month and the fifth and sixth the day.
  const bool company = len == 9 || len == 12;
  const size_t letters = company ? 3 : 4;  // leading non-digits, then six digits
  const size_t monthAt = letters + 3, dayAt = letters + 5;
  int month = number(monthAt, monthAt + 1), day = number(dayAt, dayAt + 1);
  // Any day up to 31 passes in any month, so a month of 02 with day 30 is accepted.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  for (size_t i = 1; i <= letters; ++i)
    if (IsDigit(rfc[i - 1])) return false;
  if (number(letters + 1, letters + 6) < 0) return false;
  // Only a 13-character identifier has a check character; every other length over 8 passes once
  // the date test and the letter test succeed.
  if (len != 13) return true;

  int sum = 0;
  for (size_t i = 1; i <= 12; ++i) {
    char32_t c = rfc[i - 1];
    // Lower-case ASCII letters and ñ are raised to upper case before their values are looked up.
    if (c >= U'a' && c <= U'z') c -= 32;
    if (c == U'ñ') c = U'Ñ';
    int value;
    if (IsDigit(c))
      value = static_cast<int>(c - U'0');
    else if (c >= U'A' && c <= U'N')
      value = static_cast<int>(c - U'A') + 10;
    else if (c == U'&')
      value = 24;
    else if (c >= U'O' && c <= U'Z')
      value = static_cast<int>(c - U'O') + 25;
    else if (c == U' ')
      value = 37;
    else if (c == U'Ñ')
      value = 38;
    else
      return false;  // no value for this character: not a valid identifier
    // The first of the twelve characters weighs 13 and the last weighs 2.
    sum += value * static_cast<int>(14 - i);
  }
  const int r = sum % 11;
  // A remainder of 0 asks for '0', 1 asks for 'A' (11 - 1 = 10), and any other r asks for the
  // digit 11 - r: a remainder of 4 asks for '7'. The check character is compared as given, so a
  // lower-case 'a' does not match.
  const char32_t expected = r == 0 ? U'0' : (11 - r == 10 ? U'A' : U'0' + static_cast<char32_t>(11 - r));
  return rfc[12] == expected;
}

bool TUtil::IsNitOk(const std::string& ANit) {
  static const int weights[] = {3, 7, 13, 17, 19, 23, 29, 37, 41, 43, 47, 53, 59, 67, 71};
  // Separators and any other non-digits are dropped first; at most 16 digits are allowed, the last
  // being the check digit.
  const std::string digits = DeleteNonDigits(ANit);
  if (digits.empty() || digits.size() > 16) return false;
  int sum = 0;
  const size_t body = digits.size() - 1;
  // Weights run leftwards from the digit just before the check digit: that digit weighs 3, the one
  // before it 7, and so on; a lone digit has no body, so "0" alone passes.
  for (size_t k = 0; k < body; ++k) sum += (digits[body - 1 - k] - '0') * weights[k];
  const int r = sum % 11;
  // A remainder of 0 or 1 is the check digit itself; any other r asks for 11 - r.
  const int expected = r <= 1 ? r : 11 - r;
  return digits.back() - '0' == expected;
}

bool TUtil::ValidateEAN13(const std::string& ACode) {
  const std::u32string code = Utf8ToU32(ACode);
  if (code.size() != 13) return false;
  int sum = 0;
  // Positions 12 down to 1, counted from one: even positions weigh 3 and odd ones 1, and a
  // non-digit among them fails at once.
  for (size_t pos = 12; pos >= 1; --pos) {
    const char32_t c = code[pos - 1];
    if (!IsDigit(c)) return false;
    sum += static_cast<int>(c - U'0') * (pos % 2 == 0 ? 3 : 1);
  }
  // The check digit brings the sum up to a multiple of ten: a sum of 89 asks for 1, and a sum of
  // 90 for 0.
  const int check = (10 - sum % 10) % 10;
  return code[12] == U'0' + static_cast<char32_t>(check);
}

// ---------------------------------------------------------------- amount in words

namespace {

// The slots are indexed by AmountWords and CantidadConLetra: 0 to 20 are numbers, 21 the twenty
// prefix, 22 to 28 the tens from thirty, 29 the tens joiner, 30 to 35 hundreds, 36 thousand, 37 to
// 42 the million and billion forms, 43 minus, 44 the connective, 45 to 50 currency names
// (singular, then plural), 51 and 52 suffixes, and 53 and 54 sol.
const char* const kWordsEs[] = {
    "CERO", "UN", "DOS", "TRES", "CUATRO", "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE",
    "DIEZ", "ONCE", "DOCE", "TRECE", "CATORCE", "QUINCE", "DIECISEIS", "DIECISIETE",
    "DIECIOCHO", "DIECINUEVE", "VEINTE", "VEINTI", "TREINTA", "CUARENTA", "CINCUENTA",
    "SESENTA", "SETENTA", "OCHENTA", "NOVENTA", " Y ", "CIEN", "CIENTO ", "CIENTOS",
    "QUINIENTOS", "SETECIENTOS", "NOVECIENTOS", "MIL", "UN MILLON DE", "UN MILLON",
    "MILLONES", "UN BILLON DE", "UN BILLON", "BILLONES", "MENOS", "DE", "PESO", "DÓLAR",
    "EURO", "PESOS", "DÓLARES", "EUROS", "M.N.", "M.E.", "SOL", "SOLES"};

// The same 55 slots in English and in the same order; the connective and suffix slots are empty.
const char* const kWordsEn[] = {
    "ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE",
    "TEN", "ELEVEN", "TWELVE", "THIRTEEN", "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN",
    "EIGHTEEN", "NINETEEN", "TWENTY", "TWENTY ", "THIRTY", "FORTY", "FIFTY", "SIXTY",
    "SEVENTY", "EIGHTY", "NINETY", " ", "ONE HUNDRED", "ONE HUNDRED ", " HUNDRED",
    "FIVE HUNDRED", "SEVEN HUNDRED", "NINE HUNDRED", "THOUSAND", "ONE MILLION",
    "ONE MILLION", "MILLION", "ONE BILLION", "ONE BILLION", "BILLIONS", "MINUS", "",
    "PESO", "DOLLAR", "EURO", "PESOS", "DOLLARS", "EUROS", "", "", "SOL", "SOLES"};

static_assert(std::size(kWordsEs) == 55 && std::size(kWordsEn) == 55);

class AmountWords {
public:
  explicit AmountWords(bool english) : W(english ? kWordsEn : kWordsEs) {}

  std::string Number(uint64_t n) const {
    constexpr uint64_t million = 1000000, trillion = 1000000000000ull;
    if (n < 10) return W[n];
    // Each number up to 20 has its own word, and 1 gives "UN" or "ONE" as written.
    if (n <= 20) return W[n];
    // 21 to 29 join the twenty prefix to the unit word: 23 gives "VEINTITRES".
    if (n < 30) return std::string(W[21]) + W[n - 20];
    if (n < 100) {
      if (n % 10 == 0) return W[22 + n / 10 - 3];
      // The tens word sits at index 22 + n / 10 - 3: 47 gives "CUARENTA Y SIETE".
      return std::string(W[22 + n / 10 - 3]) + W[29] + W[n % 10];
    }
    if (n == 100) return W[30];
    // 101 to 199 use "CIENTO " plus the rest: 115 gives "CIENTO QUINCE".
    if (n < 200) return std::string(W[31]) + Number(n % 100);
    if (n < 1000) {
      const uint64_t h = n / 100, rest = n % 100;
      // 500, 700 and 900 have their own words; other hundreds join the digit word to the plural
      // word, so 300 gives "TRESCIENTOS" and 200 gives "DOSCIENTOS".
      std::string hundreds = h == 5 ? W[33] : h == 7 ? W[34] : h == 9 ? W[35]
                                                                       : std::string(W[h]) + W[32];
      return rest == 0 ? hundreds : hundreds + " " + Number(rest);
    }
    if (n < million) {
      // Thousands recurse on the count: 1000 gives "UN MIL" and 21000 gives "VEINTIUN MIL".
      std::string s = Number(n / 1000) + " " + W[36];
      return n % 1000 == 0 ? s : s + " " + Number(n % 1000);
    }
    if (n == million) return W[37];
    // 1,000,001 to 1,999,999 start with "UN MILLON"; exactly one million uses the form that ends
    // in the connective.
    if (n < 2 * million) return Trim(std::string(W[38]) + " " + Number(n % million));
    // From two million the count recurses; a round number keeps the zero word of its zero
    // remainder, as in "DOS MILLONES CERO", which CantidadConLetra replaces.
    if (n < trillion) return Trim(Number(n / million) + " " + W[39] + " " + Number(n % million));
    if (n == trillion) return W[40];
    if (n < 2 * trillion) return Trim(std::string(W[41]) + " " + Number(n % trillion));
    // From 10^12 the same pattern repeats with the billion words.
    return Trim(Number(n / trillion) + " " + W[42] + " " + Number(n % trillion));
  }

  const char* const* W;
};

}  // namespace

std::string TUtil::CantidadConLetra(Currency ACantidad, const std::string& ADivisa,
                                    const std::string& ALanguageCode) {
  // Only the language code "ENU" picks English; every other code gives Spanish.
  const AmountWords words(ALanguageCode == "ENU");
  const char* const* W = words.W;
  const double amount = ACantidad.ToDouble();
  // Scaled holds the amount times 10000, so 10000 is exactly one and the whole units are Scaled /
  // 10000.
  const std::string sign = ACantidad.Scaled < 0 ? std::string(W[43]) + " " : std::string();
  const std::string formatted = FormatFloat("0.00", amount);
  // The cents are the last two characters of the amount written with two decimals: 1500.25 gives
  // "25".
  const std::string cents = formatted.size() >= 2 ? formatted.substr(formatted.size() - 2) : formatted;

  // The singular currency word is used only for exactly one, not for minus one.
  const bool one = ACantidad.Scaled == 10000;
  std::string currency;
  // Only MXN, USD, EUR and PEN name a currency; any other code leaves the word empty.
  if (ADivisa == "MXN") currency = W[one ? 45 : 48];
  else if (ADivisa == "USD") currency = W[one ? 46 : 49];
  else if (ADivisa == "EUR") currency = W[one ? 47 : 50];
  else if (ADivisa == "PEN") currency = W[one ? 53 : 54];

  std::string suffix;
  // MXN gets the national suffix, and every other non-empty code, PEN included, gets the foreign
  // one.
  if (!ADivisa.empty()) suffix = W[ADivisa == "MXN" ? 51 : 52];

  const uint64_t whole = static_cast<uint64_t>(std::llabs(ACantidad.Scaled) / 10000);
  // 1500.25 in MXN gives "UN MIL QUINIENTOS PESOS 25/100 M.N.".
  std::string result =
      sign + words.Number(whole) + " " + currency + " " + cents + "/100 " + suffix;
  // From one million up, the zero word is replaced by the connective: 2,000,000 MXN turns "DOS
  // MILLONES CERO PESOS" into "DOS MILLONES DE PESOS".
  if (ACantidad.Scaled >= int64_t(1000000) * 10000)
    result = StringReplace(result, W[0], W[44]);
  return result;
}

// ---------------------------------------------------------------- bytes and streams

Bytes TUtil::GetBytesFromFile(const std::string& AFileName) {
  TFileStream stream(AFileName, fmOpenRead);
  return GetBytesFromStream(stream);
}

Bytes TUtil::GetBytesFromStream(TStream& AStream) {
  // The whole stream is read from its start, whatever position it had.
  AStream.SetPosition(0);
  Bytes bytes(static_cast<size_t>(AStream.Size()));
  // An empty stream is not read at all.
  if (!bytes.empty()) AStream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

std::unique_ptr<TMemoryStream> TUtil::GetStreamFromBytes(const Bytes& ABytes) {
  auto stream = std::make_unique<TMemoryStream>();
  if (!ABytes.empty()) stream->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  // Rewound so that the caller reads from the first byte.
  stream->SetPosition(0);
  return stream;
}

void TUtil::ReverseBytes(const void* ASource, void* ADest, size_t ASize) {
  const auto* src = static_cast<const uint8_t*>(ASource);
  auto* dst = static_cast<uint8_t*>(ADest);
  // Source and destination must be separate buffers of ASize bytes each; reversing in place would
  // overwrite bytes before they are read.
  for (size_t i = 0; i < ASize; ++i) dst[ASize - 1 - i] = src[i];
}

std::string TUtil::Unicode2UTF8(const Bytes& ABytes) {
  const size_t n = ABytes.size();
  // A UTF-8 byte order mark is dropped, and the rest goes through the round trip to UTF-32 and
  // back.
  if (n >= 3 && ABytes[0] == 0xEF && ABytes[1] == 0xBB && ABytes[2] == 0xBF)
    return U32ToUtf8(Utf8ToU32(std::string(ABytes.begin() + 3, ABytes.end())));
  if (n >= 2 && ((ABytes[0] == 0xFF && ABytes[1] == 0xFE) || (ABytes[0] == 0xFE && ABytes[1] == 0xFF))) {
    // FF FE marks little-endian UTF-16 and FE FF big-endian.
    const bool little = ABytes[0] == 0xFF;
    std::u32string out;
    for (size_t i = 2; i + 1 < n; i += 2) {
      char32_t u = little ? (ABytes[i] | ABytes[i + 1] << 8) : (ABytes[i] << 8 | ABytes[i + 1]);
      // A high surrogate followed by a low one forms a single code point: D83D DE00 gives U+1F600.
      if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
        char32_t lo = little ? (ABytes[i + 2] | ABytes[i + 3] << 8) : (ABytes[i + 2] << 8 | ABytes[i + 3]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          out += 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
          continue;
        }
      }
      // A surrogate left unpaired becomes U+FFFD.
      out += (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u;
    }
    // An odd byte count leaves half a unit at the end, which also becomes U+FFFD.
    if (n % 2 == 1) out += U'\uFFFD';
    return U32ToUtf8(out);
  }
  // Without a byte order mark, the bytes are taken as ANSI text.
  return AnsiToUtf8(std::string(ABytes.begin(), ABytes.end()));
}

Bytes TUtil::UnZip(const Bytes& AZipContent) {
  TZipFileEx zip;
  zip.Open(AZipContent.data(), AZipContent.size());
  // Only the first entry is read; an archive with no entries raises.
  if (zip.FileCount() == 0) throw EZipException("The ZIP archive in memory has no entries");
  return zip.Read(0);
}

TPoint TUtil::GetProportionalSize(TPoint ASize, TPoint ANewBounds) {
  TPoint result = ASize;
  // Only shrinks: a width over its bound takes the bound and scales the height, then a height
  // still over its bound does the same the other way. 400x300 into 200x100 gives 200x150 and then
  // 133x100.
  if (ANewBounds.X < ASize.X && ASize.X != 0) {
    result.X = ANewBounds.X;
    result.Y = static_cast<int>(std::trunc(double(ANewBounds.X) / ASize.X * ASize.Y));
  }
  if (ANewBounds.Y < result.Y && result.Y != 0) {
    result.X = static_cast<int>(std::trunc(double(ANewBounds.Y) / result.Y * result.X));
    result.Y = ANewBounds.Y;
  }
  return result;
}

TPoint TUtil::GetProportionalSize2(TPoint ASize, TPoint ANewBounds) {
  // Starts from the bounds: the height follows the width ratio, then the width follows the height
  // ratio, so the result can exceed a bound on one side, as 400x300 into 200x200 gives 266x200.
  TPoint result = ANewBounds;
  if (ASize.X != 0) {
    const double a = double(ANewBounds.X) / ASize.X;
    if (a != 1) result.Y = static_cast<int>(std::trunc(a * ASize.Y));
  }
  // A zero height leaves the width as it is instead of dividing by zero.
  if (result.Y != 0) {
    const double b = double(ANewBounds.Y) / result.Y;
    if (b != 1) {
      result.X = static_cast<int>(std::trunc(b * result.X));
      result.Y = ANewBounds.Y;
    }
  }
  return result;
}

}  // namespace qen
