/*
 * Drives FormatSQL, which fills {index:code} placeholders in an SQL text from a list of Variants,
 * through one table of cases run twice: once under the default settings and once under a region
 * with comma decimals, to show that the quoted, date and number literals stay the same. Each case
 * expects either the output text, or an exception class and message raised at the first faulty
 * placeholder. The remaining cases cover the form that joins lines and the TUtil helpers behind
 * the literals: quote doubling, replacement, database date and time strings, fixed-point numbers
 * and hex bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/Util.h"
#include "core/Exception.h"
#include "core/FormatSettings.h"
#include "core/SysUtils.h"

namespace qen {
namespace {

// A case with no error class must succeed with expected as its output; otherwise expected is the
// exception's message.
struct Case {
  std::string fmt;
  std::vector<Variant> values;
  std::string expected;          // the result, or the error message
  const char* error = nullptr;   // class name of the expected exception
};

// The 45 milliseconds let the tz and dtz codes show the ".045" part.
const TDateTime kStamp = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);

// The message of a date conversion refused for a number that is none.
std::string NoDate(const std::string& number) {
  // Builds the range message from the number as the formatter prints it, quotes included, such as
  // 'NaN' or '1e+300'.
  return number + " is not a valid date and time (dates run from 0001-01-01 to 9999-12-31)";
}

// None of these depends on the regional settings.
std::vector<Case> Cases() {
  // Codes ignore case, and a digit after s is accepted and ignored. Bare {0} and {0:} write text
  // with quotes doubled but not enclosed, and nfq leaves quotes alone. Null becomes '' under s;
  // under sn, null, unassigned and "" become NULL, while 0 stays '0'. Date 0 is 1899-12-30 under d
  // but NULL under dt. The n code rounds halves away from zero (2.5 gives 3, -2.5 gives -3), gives
  // 0.00 for -0.001, and falls back to two decimals when letters follow the precision, as in n4x.
  // Currency{12345} writes 1.2345.
  return {
      // texts and quoting
      {"WHERE [Name] = {0:s}", {"it's"}, "WHERE [Name] = 'it''s'"},
      {"SELECT * FROM [T]", {}, "SELECT * FROM [T]"},
      {"x", {}, "x"},
      {"", {}, ""},
      {"a}b", {}, "a}b"},
      {"{0}{0:s}", {"abc"}, "abc'abc'"},
      {"{0:S}", {"x"}, "'x'"},
      {"{0:s2}", {"x"}, "'x'"},
      {"{0:}", {"it's"}, "it''s"},
      {"{0} {1}", {42, true, "unused"}, "42 True"},
      {"{0:s}", {Variant::Null()}, "''"},
      {"{0:sn}", {Variant::Null()}, "NULL"},
      {"{0:sn}", {Variant()}, "NULL"},
      {"{0:SN}", {""}, "NULL"},
      {"{0:sn}", {"x"}, "'x'"},
      {"{0:sn}", {0}, "'0'"},
      {"{0:su}", {"ab'ñé"}, "'AB''ÑÉ'"},
      {"{0:lk}", {"ab'c"}, "'%AB''C%'"},
      {"{0:nfq}", {"a'b"}, "a'b"},
      {"{0:xml}", {"a<b&c"}, "a&#60;b&#38;c"},
      {"{0:xml}", {"\"Ñú'> ÁÉÍÓÚáéíóñü"}, "&#34;&#209;&#250;&#39;&#62; &#193;&#201;&#205;&#211;&#218;&#225;&#233;&#237;&#243;&#241;ü"},
      {"{0:json}", {"say \"hi\""}, "\"say hi\""},
      {"{0:JSON}", {Variant::Null()}, "\"null\""},
      {"{0:json}", {"C:\\dir\\"}, "\"C:\\\\dir\\\\\""},
      {"{0:json}", {"a\tb\n"}, "\"a\\u0009b\\u000a\""},
      // dates and times
      {"{0:d}", {0}, "'1899-12-30'"},
      {"{0:d}", {Variant::FromDate(kStamp)}, "'2024-03-05'"},
      {"{0:t}", {Variant::FromDate(kStamp)}, "'14:07:09'"},
      {"{0:tz}", {Variant::FromDate(kStamp)}, "'14:07:09.045'"},
      {"{0:dt}", {Variant::FromDate(kStamp)}, "'2024-03-05 14:07:09'"},
      {"{0:DTZ}", {Variant::FromDate(kStamp)}, "'2024-03-05 14:07:09.045'"},
      {"{0:dt}", {0}, "NULL"},
      {"{0:dt}", {Variant()}, "NULL"},
      {"{0:dtz}", {Variant::FromDate(0)}, "NULL"},
      {"{0:d}", {Variant::FromDate(-1.25)}, "'1899-12-29'"},
      // numbers
      {"{0:n}", {1234.5}, "1234.50"},
      {"{0:n0}", {2.5}, "3"},
      {"{0:n0}", {-2.5}, "-3"},
      {"{0:n}", {2.675}, "2.68"},
      {"{0:n3}", {Variant::Null()}, "0.000"},
      {"{0:n}", {""}, "0.00"},
      {"{0:n4x}", {1.23456}, "1.23"},
      {"{0:n2}", {1234567.891}, "1234567.89"},
      {"{0:n}", {-0.001}, "0.00"},
      {"{0:n4}", {Currency{12345}}, "1.2345"},
      {"{0:n1}", {7}, "7.0"},
      {"{0:n0}", {true}, "1"},
      {"{0:n}", {Variant()}, "0.00"},
      // errors, each at the first faulty placeholder
      {"a{0", {1}, "Parameter not valid \"0\".", "Exception"},
      {"a{}b", {1}, "Parameter not valid \"}b\".", "Exception"},
      {"{0:2}", {1}, "Param data type invalid.", "Exception"},
      {"{x:2}", {1}, "Param data type invalid.", "Exception"},
      {"{0:q}", {1}, "Param data type not supported.", "Exception"},
      {"{0:q}{1:2}", {}, "Param data type not supported.", "Exception"},
      {"{x}", {1}, "'x' is not a valid integer value", "EConvertError"},
      {"{1}", {1}, "Parameter index 1 out of range (1 values).", "EConvertError"},
      {"{-1:s}", {1}, "Parameter index -1 out of range (1 values).", "EConvertError"},
      {"{0}", {}, "Parameter index 0 out of range (0 values).", "EConvertError"},
      {"{0:d}", {Variant::Null()}, "Could not convert variant of type (Null) into type (Date)", "EVariantError"},
      {"{0:dt}", {Variant::Null()}, "Could not convert variant of type (Null) into type (Date)", "EVariantError"},
      {"{0:n}", {"abc"}, "'abc' is not a valid floating point value", "EConvertError"},
      {"{0:t}", {"abc"}, "'abc' is not a valid date and time", "EConvertError"},
      // a number that is no date of the range, by every code that writes a date
      {"{0:d}", {Variant::FromDate(std::nan(""))}, NoDate("'NaN'"), "EConvertError"},
      {"{0:t}", {Variant::FromDate(HUGE_VAL)}, NoDate("'Infinity'"), "EConvertError"},
      {"{0:tz}", {Variant(-HUGE_VAL)}, NoDate("'-Infinity'"), "EConvertError"},
      {"{0:dt}", {Variant(1e300)}, NoDate("'1e+300'"), "EConvertError"},
      {"{0:dtz}", {Variant::FromDate(-1e300)}, NoDate("'-1e+300'"), "EConvertError"},
      {"{0:s}", {Variant::FromDate(2958467.0)}, NoDate("'2958467'"), "EConvertError"},
  };
}

// Each case with an error class must raise: ClassName() and Message() are compared exactly, and
// catching Exception means every expected error derives from it.
void RunCases() {
  for (const Case& c : Cases()) {
    // Tags each failure with its format text, since the table holds many near-identical rows.
    SCOPED_TRACE(c.fmt);
    if (!c.error) {
      EXPECT_EQ(FormatSQL(c.fmt, c.values), c.expected);
      continue;
    }
    try {
      const std::string result = FormatSQL(c.fmt, c.values);
      ADD_FAILURE() << "no error, got " << result;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.error);
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
}

TEST(FormatSQL, TypeCodesEdgesAndErrors) { RunCases(); }

// A region with "," for decimals and "." for time changes no literal.
TEST(FormatSQL, LiteralsIgnoreTheRegion) {
  TFormatSettings fs = TFormatSettings::EsMX();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.TimeSeparator = '.';
  // SetFormatSettings changes process-wide settings; ResetFormatSettings at the end puts the
  // defaults back for later tests.
  SetFormatSettings(fs);
  RunCases();
  // What the region does govern: default texts and numbers read from text.
  EXPECT_EQ(FormatSQL("{0} {1:n1}", {1.5, "1,25"}), "1,5 1.3");
  // Under this region "1.5" is not a number, so reading it for n raises.
  EXPECT_THROW(FormatSQL("{0:n}", {"1.5"}), EConvertError);
  ResetFormatSettings();
  EXPECT_EQ(FormatSQL("{0} {1:n1}", {1.5, "1.25"}), "1.5 1.3");
}

TEST(FormatSQL, LinesForm) {
  // Lines are joined with CRLF and nothing is added after the last one.
  EXPECT_EQ(FormatSQL({"SELECT 1", "FROM [T]"}, {}), "SELECT 1\r\nFROM [T]");
  const std::vector<std::string> lines{"SELECT {0:s}", "", "WHERE [A] = {1:n0}"};
  // An empty line still keeps its own CRLF, giving two in a row.
  EXPECT_EQ(TUtil::FormatSQL(lines, {"x", 3}), "SELECT 'x'\r\n\r\nWHERE [A] = 3");
  EXPECT_EQ(TUtil::ConcatLn(std::vector<std::string>{}), "");
  EXPECT_EQ(TUtil::ConcatLn({"a"}), "a");
  EXPECT_EQ(TUtil::ConcatLn({"a", "b", "c"}), "a\r\nb\r\nc");
}

TEST(FormatSQL, LiteralHelpers) {
  // Every quote is doubled, including ones that were already doubled.
  EXPECT_EQ(TUtil::FixQuote("'a''b'"), "''a''''b''");
  struct Rep {
    const char *str, *from, *to, *expected;
  } reps[] = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "aa", "b", "ba"},       // left to right, non-overlapping
      {"Abc abc", "abc", "x", "Abc x"},  // case-sensitive
      {"abc", "", "x", "abc"},        // empty search text
      {"abc", "abc", "", ""},
  };
  for (const auto& r : reps) EXPECT_EQ(TUtil::Replace(r.str, r.from, r.to), r.expected) << r.str;

  EXPECT_EQ(TUtil::StrDbDate(kStamp), "2024-03-05");
  EXPECT_EQ(TUtil::StrDbTime(kStamp), "14:07:09");
  EXPECT_EQ(TUtil::StrDbTimeMilliSeconds(kStamp), "14:07:09.045");
  EXPECT_EQ(TUtil::StrDbDateTime(kStamp), "2024-03-05 14:07:09");
  EXPECT_EQ(TUtil::StrDbDateTimeMilliSeconds(kStamp), "2024-03-05 14:07:09.045");
  // 23:59:59.9996 rounds into the next day, never to "24:00:00".
  EXPECT_EQ(TUtil::StrDbDateTimeMilliSeconds(EncodeDate(2024, 12, 31) + (MSecsPerDay - 0.4) / MSecsPerDay),
            "2025-01-01 00:00:00.000");

  struct Num {
    double value;
    int precision;
    const char* expected;
  } nums[] = {
      {0, 2, "0.00"},        {0.5, 0, "1"},        {-1234567.125, 2, "-1234567.13"},
      {1e-7, 3, "0.000"},    {12.3, -1, "12"},     {0.1 + 0.2, 17, "0.30000000000000000"},
      {123456789012.5, 1, "123456789012.5"},
  };
  for (const auto& n : nums) EXPECT_EQ(TUtil::StrDBNumeric(n.value, n.precision), n.expected) << n.value;
  // A precision no engine keeps is refused at once, not built digit by digit.
  EXPECT_EQ(TUtil::StrDBNumeric(1.5, kMaxSqlDecimals).size(), 2u + kMaxSqlDecimals);
  EXPECT_THROW(TUtil::StrDBNumeric(1.5, kMaxSqlDecimals + 1), EConvertError);
  // A huge precision in a placeholder raises EConvertError rather than building the number.
  EXPECT_THROW(TUtil::FormatSQL("{0:n444444444}", {Variant(1.5)}), EConvertError);

  EXPECT_EQ(BytesToHexString(Bytes{}), "");
  // Two uppercase hex digits per byte, and nothing for no bytes.
  EXPECT_EQ(BytesToHexString(Bytes{0x00, 0x0F, 0xA5, 0xFF}), "000FA5FF");
}

}  // namespace
}  // namespace qen
