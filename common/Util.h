// TUtil: the shared library's static operations (never instantiated), and
// the free templating and hex functions most callers use.
//
// FormatSQL fills a template with numbered placeholders, "{0}", "{1:s}",
// "{2:n4}", each replaced by its value in the literal form its type code
// asks for:
//   (none)  default text, single quotes doubled, not enclosed
//   s       'text' with quotes doubled;   su: the same, upper-cased
//   sn      NULL for Empty, Null or ""; otherwise as s
//   lk      '%TEXT%' (a LIKE pattern, upper-cased, quotes doubled)
//   d t tz  'yyyy-mm-dd', 'hh:nn:ss', 'hh:nn:ss.zzz'
//   dt dtz  NULL for Empty or 0; otherwise 'yyyy-mm-dd hh:nn:ss[.zzz]'
//   nP      number with P decimals (2 when P is absent), "." as separator
//   nfq     default text as it stands (fragments the caller already formed)
//   xml     default text with " & ' < > and the Spanish accented letters as
//           numeric character references
//   json    "text" with double quotes removed; Null gives "null"
// Codes are case-insensitive. SQL literals never depend on the regional
// settings. Errors raise Exception (malformed placeholder, unknown code) or
// EConvertError (index not an integer or outside the values), or the
// variant conversion error of a value the code cannot take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DateTime.h"
#include "core/Streams.h"
#include "core/Variant.h"

namespace qen {

class TDataSet;  // platform/dataset/DataSet.h

// A size or position in pixels (used by the image-fitting operations).
struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

// The most decimals a number literal may have (SQL Server's largest
// DECIMAL scale; MySQL allows 30, SQLite keeps a double).
inline constexpr int kMaxSqlDecimals = 38;

class TUtil {
public:
  TUtil() = delete;

  // ---- Templating and SQL literals (implemented in UtilSql.cpp)
  static std::string FormatSQL(std::string_view AFmt, const std::vector<Variant>& AValues);
  // The lines joined by ConcatLn, then filled.
  static std::string FormatSQL(const std::vector<std::string>& AFmt, const std::vector<Variant>& AValues);
  static std::string FormatSQL(std::initializer_list<std::string_view> AFmt,
                               const std::vector<Variant>& AValues);
  // The texts joined with CRLF between them.
  static std::string ConcatLn(const std::vector<std::string>& AValues);
  static std::string ConcatLn(std::initializer_list<std::string_view> AValues);
  static std::string FixQuote(std::string_view AText);
  // Case-sensitive, left to right, non-overlapping; an empty AOldStr leaves
  // the text unchanged.
  static std::string Replace(std::string_view AStr, std::string_view AOldStr, std::string_view ANewStr);
  static std::string StrDbDate(TDateTime AValue);                   // yyyy-mm-dd
  static std::string StrDbTime(TDateTime AValue);                   // hh:nn:ss
  static std::string StrDbTimeMilliSeconds(TDateTime AValue);       // hh:nn:ss.zzz
  static std::string StrDbDateTime(TDateTime AValue);               // yyyy-mm-dd hh:nn:ss
  static std::string StrDbDateTimeMilliSeconds(TDateTime AValue);   // yyyy-mm-dd hh:nn:ss.zzz
  // Rounded half away from zero to APrecition decimals; "." as separator,
  // no grouping; a precision of 0 (or less) gives the whole number.
  // Raises EConvertError for more than kMaxSqlDecimals decimals.
  static std::string StrDBNumeric(double AValue, int APrecition);

  // General utility operations (implemented in Util.cpp)

  // Text, padding and joining. Lengths and positions count characters
  // (code points), not bytes.
  static std::string AddIndent(const std::string& AText, uint8_t AIndent);
  static std::string BoolToStr(bool AVal);
  static std::string BuildAddress(const Variant& AStreet, const Variant& ANoExt,
                                  const Variant& ANoInt, const Variant& ANeighborhood,
                                  const Variant& ACp, const Variant& ACity, const Variant& AState,
                                  const Variant& ACountry);
  // Repairs UTF-8 text that was read as Windows-1252.
  static std::string DecodeString(const std::string& AText);
  static std::string DeleteNonDigits(const std::string& AValue);
  static bool ExistsInArray(const std::string& AValue, const std::vector<std::string>& AArray);
  static bool ExistsInIntegerArray(int AValue, const std::vector<int>& AArray);
  // The text before the first separator; it and the separator leave AValue.
  static std::string ExtractString(const std::string& ASeparator, std::string& AValue);
  static std::string FormatCardHolder(const std::string& ACardHolder);
  static bool HasOnlyDigits(const std::string& AText);
  // The parts of AValue as an SQL IN list: 'a','b''c'.
  static std::string Join(const std::string& AValue, const std::string& ASeparator);
  // An empty APad leaves a shorter text unchanged.
  static std::string LPad(const Variant& AText, int ALen, const std::string& APad);
  static std::string RPad(const Variant& AText, int ALen, const std::string& APad);
  static bool StrEquals(const std::string& AStr1, const std::string& AStr2);
  static bool StrStartsWith(const std::string& ANeedle, const std::string& AHaystack);
  static void ConsoleLog(const Variant& AMessage);

  // Number, money and percentage display, by the regional settings and
  // DisplayDecimals.
  static std::string FormatIntegerDisplay();
  static std::string FormatDecimalDisplay();
  static std::string FormatNumericDisplay();
  static std::string FormatPercentageDisplay();
  static std::string FormatCurrencyDisplay();
  static std::string FormatDateDisplay();
  static std::string StrInteger(double AValue);
  static std::string StrDecimal(double AValue);
  static std::string StrNumeric(double AValue);
  static std::string StrPercentage(double AValue);
  static std::string StrMoney(double AValue);
  static Currency ToCurrency(double AValue);
  static double SimpleRound(double AToRound);
  // ADivisor / ADividend, or 0 when ADividend is 0.
  static double SecureDiv(double ADivisor, double ADividend);
  static std::string PrettyValue(uint16_t AValue, const std::string& ALabel,
                                 const std::string& APlural, bool AIgnoreZeroValue);
  static std::string PrettyTime(TDateTime ATime, bool AIgnoreZeroValue);

  // Dates and JSON. Bad text gives 0 or the empty text, never an error.
  static TDateTime GetDateYYYYMMDD(const std::string& AValue);
  static TDateTime JSONToDateTime(const std::string& AValue);
  static double JsonToDecimal(const std::string& AValue);
  static std::string GetJSONStr(const nlohmann::json* AValue);
  // One object {AKeyName: key, AValueName: value} per entry, in key order;
  // nothing for an empty dictionary.
  static std::optional<nlohmann::ordered_json> DictionaryToJSONArray(
      const std::string& AKeyName, const std::string& AValueName,
      const std::map<std::string, std::string>& ADic);
  // Fills the current record (the data set must be in edit or insert
  // state; nothing is posted) from the pairs named like its fields.
  static void JSONToDataSet(const nlohmann::json& AObj, TDataSet& ADataSet);

  // Variant conversions: Empty, Null and bad values give the zero value.
  // VarToDate raises for a number that is no date of 0001-01-01 to
  // 9999-12-31, as VarToInt does for a number out of its range.
  static bool VarToBoolean(const Variant& AValue);
  static TDateTime VarToDate(const Variant& AValue);
  static double VarToExtended(const Variant& AValue);
  static int32_t VarToInt(const Variant& AValue);
  static int64_t VarToInt64(const Variant& AValue);
  static std::string VarToString(const Variant& AValue);

  // Versions, module and system information.
  // The executable's folder with a trailing separator.
  static std::string GetCurrentDir();
  static std::string GetModuleFileName();
  static std::string GetModuleName();
  // The file version of a Windows executable's version resource as
  // "major.minor.release.build"; empty when the file has none.
  static std::string GetVersionFromFile(const std::string& AFileName);
  static std::string GetVersion();
  static std::string GetMyInfo();
  static int GetMayorFromVersion(const std::string& AVersion);
  static std::string GetComputerName();
  static uint32_t GetMemoryUsed();
  static void ShowServiceInfo(const std::string& AClassName, int APort);
  static std::string NewUUID();
  static bool IsUUIDOk(const std::string& AUUID);

  // Tax identifiers and bar codes.
  static bool IsRfcOk(const std::string& ARfc);
  static bool IsNitOk(const std::string& ANit);
  static bool ValidateEAN13(const std::string& ACode);

  // The amount in words with currency name, cents and suffix (Spanish, or
  // English for ALanguageCode "ENU").
  static std::string CantidadConLetra(Currency ACantidad, const std::string& ADivisa,
                                      const std::string& ALanguageCode);

  // Bytes and streams.
  static Bytes GetBytesFromFile(const std::string& AFileName);
  static Bytes GetBytesFromStream(TStream& AStream);
  static std::unique_ptr<TMemoryStream> GetStreamFromBytes(const Bytes& ABytes);
  static void ReverseBytes(const void* ASource, void* ADest, size_t ASize);
  static std::string Unicode2UTF8(const Bytes& ABytes);
  // The uncompressed content of the archive's first entry.
  static Bytes UnZip(const Bytes& AZipContent);
  static TPoint GetProportionalSize(TPoint ASize, TPoint ANewBounds);
  static TPoint GetProportionalSize2(TPoint ASize, TPoint ANewBounds);
};

// Free forms of the templating, as most callers write it.
std::string FormatSQL(std::string_view AFmt, const std::vector<Variant>& AValues);
std::string FormatSQL(const std::vector<std::string>& AFmt, const std::vector<Variant>& AValues);
std::string FormatSQL(std::initializer_list<std::string_view> AFmt, const std::vector<Variant>& AValues);

// Every byte as two upper-case hexadecimal digits, in order.
std::string BytesToHexString(const Bytes& ABytes);
std::string BytesToHexString(const void* AData, size_t ASize);

}  // namespace qen
