#include "common/Util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>

#include "common/Globals.h"
#include "common/Zip.h"
#include "core/FormatSettings.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/PeFile.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace qen;

namespace {

using test::BuildPe;

// ------------------------------------------------------------------ text

TEST(UtilText, AddIndent) {
  const struct {
    std::string text;
    uint8_t indent;
    std::string expected;
  } cases[] = {
      {"", 2, ""},
      {"a", 2, "  a"},
      {"a\r\nb", 2, "  \r\n  a\r\n  b"},
      {"a\nb\rc", 1, " \r\n a\r\n b\r\n c"},
      {"a\r\n", 2, "  \r\n  a\r\n  "},
      {"a", 0, "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(TUtil::AddIndent(c.text, c.indent), c.expected) << c.text;
}

TEST(UtilText, PadLeftAndRight) {
  const struct {
    bool left;
    Variant text;
    int len;
    std::string pad, expected;
  } cases[] = {
      {true, "123", 5, "0", "00123"},
      {true, "123456", 4, "0", "3456"},
      {true, 42, 4, "0", "0042"},
      {true, "ñu", 3, "*", "*ñu"},  // characters, not bytes
      {true, "ab", 5, "xy", "yxyab"},
      {true, "ab", 4, "", "ab"},  // no pad: unchanged
      {false, "ab", 4, "xy", "abxy"},
      {false, "abcdef", 3, " ", "abc"},
      {false, "ab", 5, "xy", "abxyx"},
      {false, "ab", 4, "", "ab"},
      {false, Variant::Null(), 2, "-", "--"},
  };
  for (const auto& c : cases) {
    std::string got = c.left ? TUtil::LPad(c.text, c.len, c.pad) : TUtil::RPad(c.text, c.len, c.pad);
    EXPECT_EQ(got, c.expected) << (c.left ? "LPad " : "RPad ") << c.text.ToString();
  }
}

// A long pad is built once: one copy at a time took a minute for 100,000
// characters (the speed itself is watched by bench/util_pad_bench.cpp).
TEST(UtilText, PadToAMillionCharacters) {
  constexpr int kLen = 1000000;
  const std::string left = TUtil::LPad("x", kLen, "ab");
  ASSERT_EQ(left.size(), size_t(kLen));
  EXPECT_EQ(left.substr(0, 4), "baba");
  EXPECT_EQ(left.substr(kLen - 3), "abx");
  const std::string right = TUtil::RPad("x", kLen, "ñ");
  EXPECT_EQ(right.size(), size_t(2 * kLen - 1)) << "one byte for x, two for every ñ";
  EXPECT_EQ(TUtil::LPad(std::string(kLen, 'z'), 3, "0"), "zzz");
}

TEST(UtilText, JoinMakesAnSqlInList) {
  EXPECT_EQ(TUtil::Join("a;b'c", ";"), "'a','b''c'");
  EXPECT_EQ(TUtil::Join("", ";"), " '' ");
  EXPECT_EQ(TUtil::Join("a;;b", ";"), "'a','','b'");
  EXPECT_EQ(TUtil::Join("a||b", "||"), "'a','b'");
}

TEST(UtilText, BuildAddress) {
  Variant none;
  EXPECT_EQ(TUtil::BuildAddress("Calle 1", none, none, none, none, "Centro", none, none),
            "Calle 1\r\nCentro.");
  EXPECT_EQ(TUtil::BuildAddress("Av. Juárez", "12", "3B", "Centro", "06000", "Cuauhtémoc",
                                "CDMX", "México"),
            "Av. Juárez No. 12 Int. 3B Col. Centro C.P. 06000\r\nCuauhtémoc, CDMX, México.");
  EXPECT_EQ(TUtil::BuildAddress(none, none, none, none, none, none, "Jalisco", none),
            "\r\nJalisco.");
  EXPECT_EQ(TUtil::BuildAddress(none, none, none, none, none, none, none, none), "\r\n");
}

TEST(UtilText, SmallTextOperations) {
  EXPECT_EQ(TUtil::FormatCardHolder("1234567890123456"), "1234 5678 9012 3456");
  EXPECT_EQ(TUtil::FormatCardHolder("12"), "12   ");
  EXPECT_EQ(TUtil::DeleteNonDigits("a1-2 b3"), "123");
  EXPECT_TRUE(TUtil::HasOnlyDigits(""));
  EXPECT_TRUE(TUtil::HasOnlyDigits("12 34-5"));
  EXPECT_FALSE(TUtil::HasOnlyDigits("12.5"));
  EXPECT_TRUE(TUtil::StrEquals("Ñandú", "ñANDÚ"));
  EXPECT_FALSE(TUtil::StrEquals("a", "b"));
  EXPECT_TRUE(TUtil::StrStartsWith("", "abc"));
  EXPECT_TRUE(TUtil::StrStartsWith("ab", "abc"));
  EXPECT_FALSE(TUtil::StrStartsWith("Ab", "abc"));
  EXPECT_FALSE(TUtil::StrStartsWith("abcd", "abc"));
  EXPECT_TRUE(TUtil::ExistsInArray("b", {"a", "b"}));
  EXPECT_FALSE(TUtil::ExistsInArray("B", {"a", "b"}));
  EXPECT_TRUE(TUtil::ExistsInIntegerArray(3, {1, 3}));
  EXPECT_EQ(TUtil::BoolToStr(true), "True");
  // UTF-8 that was read as Windows-1252 comes back whole.
  EXPECT_EQ(TUtil::DecodeString("CafÃ© Ã±"), "Café ñ");

  std::string rest = "a=b=c";
  EXPECT_EQ(TUtil::ExtractString("=", rest), "a");
  EXPECT_EQ(rest, "b=c");
  rest = "abc";
  EXPECT_EQ(TUtil::ExtractString("=", rest), "abc");
  EXPECT_EQ(rest, "");
}

// ------------------------------------------------------------------ numbers

class UtilDisplay : public ::testing::Test {
protected:
  void TearDown() override {
    DisplayDecimals = 0;
    ResetFormatSettings();
  }
};

TEST_F(UtilDisplay, PatternsFollowDisplayDecimalsAndTheRegion) {
  EXPECT_EQ(TUtil::FormatNumericDisplay(), "#,##0.");
  EXPECT_EQ(TUtil::StrNumeric(1234.5), "1,235");
  EXPECT_EQ(TUtil::StrMoney(1234.5), "$1,235");
  DisplayDecimals = -2;  // the absolute value counts
  EXPECT_EQ(TUtil::FormatDecimalDisplay(), "0.00");
  EXPECT_EQ(TUtil::StrInteger(1234.5), "1235");
  EXPECT_EQ(TUtil::StrDecimal(1234.5), "1234.50");
  EXPECT_EQ(TUtil::StrNumeric(1234.5), "1,234.50");
  EXPECT_EQ(TUtil::StrPercentage(12.5), "12.50 %");
  EXPECT_EQ(TUtil::StrMoney(1234.56789), "$1,234.57");

  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.CurrencyString = "€";
  const std::pair<int, std::string> positions[] = {
      {0, "€1.234,50"}, {1, "1.234,50€"}, {2, "€ 1.234,50"}, {3, "1.234,50 €"}};
  for (const auto& [format, expected] : positions) {
    fs.CurrencyFormat = format;
    SetFormatSettings(fs);
    EXPECT_EQ(TUtil::StrMoney(1234.5), expected) << format;
  }
  EXPECT_DOUBLE_EQ(TUtil::JsonToDecimal("12.5"), 12.5);
}

TEST(UtilNumbers, RoundingDivisionAndPrettyValues) {
  const std::pair<double, double> rounds[] = {{2.345, 2.34}, {-2.345, -2.34}, {2.3, 2.3}, {0.29, 0.29}};
  for (const auto& [in, out] : rounds) EXPECT_DOUBLE_EQ(TUtil::SimpleRound(in), out) << in;
  EXPECT_EQ(TUtil::SecureDiv(10, 0), 0);
  EXPECT_EQ(TUtil::SecureDiv(10, 4), 2.5);
  EXPECT_EQ(TUtil::ToCurrency(1.23456).Scaled, 12346);

  EXPECT_EQ(TUtil::PrettyValue(0, "x", "", false), "0x");
  EXPECT_EQ(TUtil::PrettyValue(0, "x", "", true), "");
  EXPECT_EQ(TUtil::PrettyValue(1, " file", " files", false), "1 file");
  EXPECT_EQ(TUtil::PrettyValue(2, " file", " files", false), "2 files");

  EXPECT_EQ(TUtil::PrettyTime(EncodeTime(1, 30, 0, 0), true), "1h 30m ");
  EXPECT_EQ(TUtil::PrettyTime(EncodeTime(1, 30, 0, 0), false), "1h 30m 0ms");
  EXPECT_EQ(TUtil::PrettyTime(1.25 / 86400, true), "1s 250ms");
  EXPECT_EQ(TUtil::PrettyTime(2 + EncodeTime(1, 0, 0, 0), true), "49h ");
}

TEST(UtilNumbers, MayorFromVersion) {
  const std::pair<const char*, int> cases[] = {{"10.2.3", 10}, {"v10", 0}, {"", 0}, {"7", 7}, {"3beta", 3}};
  for (const auto& [text, major] : cases) EXPECT_EQ(TUtil::GetMayorFromVersion(text), major) << text;
}

// ------------------------------------------------------------------ dates, JSON, variants

TEST(UtilDates, JsonAndCompactDates) {
  const struct {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"2020-04-23T14:05:09.123", EncodeDateTime(2020, 4, 23, 14, 5, 9, 123)},
      {"2020-04-23T14:05:09", EncodeDateTime(2020, 4, 23, 14, 5, 9, 0)},
      {"2020-04-23", EncodeDate(2020, 4, 23)},
      {"20200423140509123", EncodeDateTime(2020, 4, 23, 14, 5, 9, 123)},
      {"23/04/2020", EncodeDate(2020, 4, 23)},
      // An offset is a zone, not milliseconds; a fraction is a fraction.
      {"2020-04-23T14:05:09+02:00", EncodeDateTime(2020, 4, 23, 14, 5, 9, 0)},
      {"2020-04-23T14:05:09-0600", EncodeDateTime(2020, 4, 23, 14, 5, 9, 0)},
      {"2020-04-23T14:05:09.5Z", EncodeDateTime(2020, 4, 23, 14, 5, 9, 500)},
      {"2020-04-23T14:05:09.123456Z", EncodeDateTime(2020, 4, 23, 14, 5, 9, 123)},
      {"2020-04-23 14:05", EncodeDateTime(2020, 4, 23, 14, 5, 0, 0)},
      {"2020-04-23T25:00:00", 0},
      {"2020-13-45", 0},
      {"abc", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(TUtil::JSONToDateTime(c.text), c.expected) << c.text;

  EXPECT_DOUBLE_EQ(TUtil::GetDateYYYYMMDD("2020-04-23"), EncodeDate(2020, 4, 23));
  EXPECT_DOUBLE_EQ(TUtil::GetDateYYYYMMDD("20200423"), EncodeDate(2020, 4, 23));
  EXPECT_EQ(TUtil::GetDateYYYYMMDD("20200230"), 0);
  EXPECT_EQ(TUtil::GetDateYYYYMMDD("abcd0423"), 0);
}

TEST(UtilJson, ValuesAndDictionaries) {
  nlohmann::json text = "hola", number = 12.5, null = nullptr;
  EXPECT_EQ(TUtil::GetJSONStr(nullptr), "");
  EXPECT_EQ(TUtil::GetJSONStr(&text), "hola");
  EXPECT_EQ(TUtil::GetJSONStr(&number), "12.5");
  EXPECT_EQ(TUtil::GetJSONStr(&null), "null");

  EXPECT_FALSE(TUtil::DictionaryToJSONArray("k", "v", {}).has_value());
  auto array = TUtil::DictionaryToJSONArray("name", "id", {{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->dump(), R"([{"name":"a","id":"1"},{"name":"b","id":"2"}])");

  EXPECT_EQ(TUtil::JsonToDecimal("abc"), 0);
}

TEST(UtilJson, FillsTheCurrentRecordByFieldType) {
  TClientDataSet cds;
  cds.FieldDefs().Add("Id", ftInteger);
  cds.FieldDefs().Add("Big", ftLargeint);
  cds.FieldDefs().Add("Price", ftFloat);
  cds.FieldDefs().Add("When", ftDateTime);
  cds.FieldDefs().Add("Data", ftBlob);
  cds.FieldDefs().Add("Name", ftString, 20);
  cds.FieldDefs().Add("Gone", ftString, 20);
  cds.FieldDefs().Add("Kept", ftString, 20);
  cds.CreateDataSet();
  cds.Append();
  cds.FieldByName("Gone").SetAsString("before");
  cds.FieldByName("Kept").SetAsString("before");
  TUtil::JSONToDataSet(nlohmann::json::parse(R"({
      "Id": "12abc", "Big": 9000000000, "Price": "12.75", "When": "2020-04-23T14:05:09+02:00",
      "Data": "01fFa0", "Name": "Ana", "Gone": null})"),
                       cds);
  EXPECT_EQ(cds.FieldByName("Id").AsInteger(), 0);  // not a number: 0
  EXPECT_EQ(cds.FieldByName("Big").AsLargeInt(), 9000000000LL);
  EXPECT_DOUBLE_EQ(cds.FieldByName("Price").AsFloat(), 12.75);
  EXPECT_DOUBLE_EQ(cds.FieldByName("When").AsDateTime(), EncodeDateTime(2020, 4, 23, 14, 5, 9, 0));
  EXPECT_EQ(cds.FieldByName("Data").AsBytes(), (Bytes{0x01, 0xFF, 0xA0}));
  EXPECT_EQ(cds.FieldByName("Name").AsString(), "Ana");
  EXPECT_TRUE(cds.FieldByName("Gone").IsNull());
  EXPECT_EQ(cds.FieldByName("Kept").AsString(), "before");
  EXPECT_EQ(cds.State(), TDataSetState::dsInsert) << "nothing is posted";
}

TEST(UtilVariants, ConversionsGiveZeroForEmptyNullAndBadText) {
  for (const Variant& v : {Variant(), Variant::Null(), Variant("abc")}) {
    EXPECT_EQ(TUtil::VarToInt(v), 0);
    EXPECT_EQ(TUtil::VarToInt64(v), 0);
    EXPECT_EQ(TUtil::VarToExtended(v), 0);
    EXPECT_FALSE(TUtil::VarToBoolean(v));
    EXPECT_EQ(TUtil::VarToDate(v), 0);
  }
  EXPECT_EQ(TUtil::VarToInt("42"), 42);
  EXPECT_EQ(TUtil::VarToInt64("9000000000"), 9000000000LL);
  EXPECT_EQ(TUtil::VarToInt(7.0), 7);
  EXPECT_EQ(TUtil::VarToInt("99999999999"), 0) << "a text that is no 32-bit integer";
}

// A number that is no date of the range (0001-01-01 to 9999-12-31) is
// refused by every helper that makes a date of it, as a number out of an
// integer's range is; texts still give 0 where they are no date, and a
// variant's text is empty when it has none.
TEST(UtilDates, ANumberThatIsNoDateRaisesWhereBadTextGivesZero) {
  const std::pair<const char*, std::function<void(double)>> helpers[] = {
      {"VarToDate of a Date", [](double v) { TUtil::VarToDate(Variant::FromDate(v)); }},
      {"VarToDate of a Double", [](double v) { TUtil::VarToDate(Variant(v)); }},
      {"StrDbDate", [](double v) { TUtil::StrDbDate(v); }},
      {"StrDbTime", [](double v) { TUtil::StrDbTime(v); }},
      {"StrDbTimeMilliSeconds", [](double v) { TUtil::StrDbTimeMilliSeconds(v); }},
      {"StrDbDateTime", [](double v) { TUtil::StrDbDateTime(v); }},
      {"StrDbDateTimeMilliSeconds", [](double v) { TUtil::StrDbDateTimeMilliSeconds(v); }},
      {"PrettyTime", [](double v) { TUtil::PrettyTime(v, true); }},
  };
  for (const double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 2958467.0}) {
    for (const auto& [name, helper] : helpers) EXPECT_THROW(helper(v), EConvertError) << name << " of " << v;
    EXPECT_EQ(TUtil::VarToString(Variant::FromDate(v)), "") << v;
  }
  EXPECT_EQ(TUtil::VarToDate(Variant(2958465.5)), 2958465.5);
  EXPECT_EQ(TUtil::VarToDate("99999-01-01"), 0);
  EXPECT_EQ(TUtil::JSONToDateTime("1e300"), 0);
}

// A number the type cannot hold is no zero: the conversion raises.
TEST(UtilVariants, NumbersOutOfRangeRaise) {
  const Variant tooBigForInt[] = {Variant(int64_t(1) << 40), Variant(int64_t(-1) << 40), Variant(3e9), Variant(-3e9)};
  for (const Variant& v : tooBigForInt) {
    EXPECT_THROW(TUtil::VarToInt(v), EVariantError) << v.ToString();
    EXPECT_NO_THROW(TUtil::VarToInt64(v)) << v.ToString();
  }
  EXPECT_THROW(TUtil::VarToInt64(Variant(1e30)), EVariantError);
  EXPECT_EQ(TUtil::VarToInt(Variant(int64_t(2147483647))), 2147483647);
  EXPECT_EQ(TUtil::VarToInt(Variant(int64_t(-2147483647 - 1))), -2147483647 - 1);
  EXPECT_DOUBLE_EQ(TUtil::VarToExtended("2.5"), 2.5);
  EXPECT_TRUE(TUtil::VarToBoolean(3));
  EXPECT_TRUE(TUtil::VarToBoolean("True"));
  EXPECT_EQ(TUtil::VarToString(Variant::Null()), "");
  EXPECT_EQ(TUtil::VarToString(Variant(Bytes{'h', 0xC3, 0xB3, 'l', 'a'})), "hóla");
  EXPECT_EQ(TUtil::VarToString(12), "12");
}

// ------------------------------------------------------------------ identifiers

TEST(UtilIds, NewUuidIsUpperCaseWithHyphensAndAccepted) {
  for (int i = 0; i < 50; ++i) {
    std::string id = TUtil::NewUUID();
    ASSERT_EQ(id.size(), 36u);
    for (size_t pos : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[pos], '-') << id;
    for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
    EXPECT_TRUE(TUtil::IsUUIDOk(id)) << id;
  }
  EXPECT_NE(TUtil::NewUUID(), TUtil::NewUUID());
}

TEST(UtilIds, IsUuidOk) {
  const std::pair<const char*, bool> cases[] = {
      {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", true},
      {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", true},
      {"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", true},
      {"0a1b2c3d-4e5f-0a6b-8c7d-9e0f1a2b3c4d", false},  // version 0
      {"0a1b2c3d-4e5f-4a6b-cc7d-9e0f1a2b3c4d", false},  // other variant
      {"0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", false},
      {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\n", false},
      {"", false},
      {"{", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(TUtil::IsUUIDOk(text), ok) << text;
}

TEST(UtilIds, TaxIdentifiersAndBarCodes) {
  const std::pair<const char*, bool> rfcs[] = {
      {"GODE561231GR8", true},   // person, check character right
      {"GODE561231GR9", false},  // wrong check character
      {"MAÑO800101AB2", true},   // Ñ counts as one character
      {"PEGJ900215HD0", true},
      {"PEGJ900215HDA", false},
      {"ABCD800101", true},      // person, 10 characters: no check character
      {"ABCD800101X", true},     // person, 11 characters
      {"ABC800101XY9", true},    // company, 12 characters
      {"ABC800101", true},       // company, 9 characters
      {"ABC8001011", false},     // 10 characters are a person's: four letters first
      {"ABC801301", false},      // month 13
      {"ABC800132", false},      // day 32
      {"1BC800101", false},      // digit among the letters
      {"GODE5612", false},       // too short
      {"GODE561231G?8", false},  // character outside the table: invalid, no error
  };
  for (const auto& [rfc, ok] : rfcs) EXPECT_EQ(TUtil::IsRfcOk(rfc), ok) << rfc;

  const std::pair<const char*, bool> nits[] = {
      {"800197268-4", true}, {"890.900.608-9", true}, {"800197268-5", false},
      {"0", true},           {"", false},             {"abc", false},
      {"12345678901234567", false},  // more digits than weights
  };
  for (const auto& [nit, ok] : nits) EXPECT_EQ(TUtil::IsNitOk(nit), ok) << nit;

  const std::pair<const char*, bool> eans[] = {
      {"4006381333931", true}, {"4006381333932", false}, {"400638133393", false},
      {"40063813339310", false}, {"40063813a3931", false}, {"0000000000000", true},
  };
  for (const auto& [ean, ok] : eans) EXPECT_EQ(TUtil::ValidateEAN13(ean), ok) << ean;
}

TEST(UtilWords, CantidadConLetra) {
  const struct {
    double amount;
    const char* currency;
    const char* language;
    const char* expected;
  } cases[] = {
      {1234.50, "MXN", "ESP", "UN MIL DOSCIENTOS TREINTA Y CUATRO PESOS 50/100 M.N."},
      {1, "USD", "ESP", "UN DÓLAR 00/100 M.E."},
      {1000000, "MXN", "ESP", "UN MILLON DE PESOS 00/100 M.N."},
      {0, "MXN", "ESP", "CERO PESOS 00/100 M.N."},
      {2000000, "MXN", "ESP", "DOS MILLONES DE PESOS 00/100 M.N."},
      {1500000, "MXN", "ESP", "UN MILLON QUINIENTOS MIL PESOS 00/100 M.N."},
      {21, "EUR", "ESP", "VEINTIUN EUROS 00/100 M.E."},
      {115.07, "PEN", "ESP", "CIENTO QUINCE SOLES 07/100 M.E."},
      {1, "PEN", "ESP", "UN SOL 00/100 M.E."},
      {205, "MXN", "ESP", "DOSCIENTOS CINCO PESOS 00/100 M.N."},
      {700, "MXN", "ESP", "SETECIENTOS PESOS 00/100 M.N."},
      {-5.25, "MXN", "ESP", "MENOS CINCO PESOS 25/100 M.N."},
      {3, "", "ESP", "TRES  00/100 "},
      {1234.50, "USD", "ENU", "ONE THOUSAND TWO HUNDRED THIRTY FOUR DOLLARS 50/100 "},
      {1000000000000.0, "MXN", "ESP", "UN BILLON DE PESOS 00/100 M.N."},
      {3000000000000.0, "MXN", "ESP", "TRES BILLONES DE PESOS 00/100 M.N."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TUtil::CantidadConLetra(Currency::FromDouble(c.amount), c.currency, c.language), c.expected)
        << c.amount << " " << c.currency;
}

// ------------------------------------------------------------------ versions

class UtilFiles : public ::testing::Test {
protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  }
  test::TempDir tempDir{"qen-util"};
  fs::path dir = tempDir.path();
};

TEST_F(UtilFiles, VersionFromAWindowsExecutable) {
  const uint32_t ms = (10u << 16) | 2, ls = (3u << 16) | 4567;
  EXPECT_EQ(TUtil::GetVersionFromFile(Write("svc32.exe", BuildPe({false, true, 16, ms, ls}))), "10.2.3.4567");
  EXPECT_EQ(TUtil::GetVersionFromFile(Write("svc64.exe", BuildPe({true, true, 16, ms, ls}))), "10.2.3.4567");
  // No version resource, no resources, not an executable, damaged, missing.
  EXPECT_EQ(TUtil::GetVersionFromFile(Write("icons.exe", BuildPe({false, true, 3, ms, ls}))), "");
  EXPECT_EQ(TUtil::GetVersionFromFile(Write("bare.exe", BuildPe({false, false, 16, ms, ls}))), "");
  EXPECT_EQ(TUtil::GetVersionFromFile(Write("text.exe", Bytes{'h', 'i'})), "");
  Bytes cut = BuildPe({false, true, 16, ms, ls});
  cut.resize(cut.size() - 30);
  EXPECT_EQ(TUtil::GetVersionFromFile(Write("cut.exe", cut)), "");
  EXPECT_EQ(TUtil::GetVersionFromFile((dir / "missing.exe").string()), "");
  // This program is no Windows executable.
  EXPECT_EQ(TUtil::GetVersion(), "");
}

TEST_F(UtilFiles, BytesFilesStreamsAndArchives) {
  std::string path = Write("data.bin", Bytes{1, 2, 3});
  EXPECT_EQ(TUtil::GetBytesFromFile(path), (Bytes{1, 2, 3}));
  EXPECT_THROW(TUtil::GetBytesFromFile((dir / "missing").string()), EFOpenError);
  // A folder is no file: a clear error naming it, not an allocation failure.
  try {
    TUtil::GetBytesFromFile(dir.string());
    ADD_FAILURE() << "read a folder";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + dir.string() + "\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
  }

  auto stream = TUtil::GetStreamFromBytes(Bytes{9, 8, 7});
  EXPECT_EQ(stream->Position(), 0);
  stream->SetPosition(2);
  EXPECT_EQ(TUtil::GetBytesFromStream(*stream), (Bytes{9, 8, 7}));

  const uint8_t src[4] = {1, 2, 3, 4};
  uint8_t dst[4];
  TUtil::ReverseBytes(src, dst, 4);
  EXPECT_EQ(Bytes(dst, dst + 4), (Bytes{4, 3, 2, 1}));

  EXPECT_EQ(TUtil::Unicode2UTF8(Bytes{0xEF, 0xBB, 0xBF, 0xC3, 0xB1}), "ñ");
  EXPECT_EQ(TUtil::Unicode2UTF8(Bytes{0xFF, 0xFE, 0xF1, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), "ñ😀");
  EXPECT_EQ(TUtil::Unicode2UTF8(Bytes{0xFE, 0xFF, 0x00, 0xF1}), "ñ");
  EXPECT_EQ(TUtil::Unicode2UTF8(Bytes{0xF1, 0x80}), "ñ€");  // Windows-1252

  // An archive with no entries, and bytes that are no archive.
  const Bytes empty = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(TUtil::UnZip(empty), EZipException);
  EXPECT_THROW(TUtil::UnZip(Bytes{1, 2, 3}), EZipException);
}

TEST(UtilSystem, ModuleAndMachine) {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(TUtil::GetModuleFileName(), exe.string());
  EXPECT_EQ(TUtil::GetCurrentDir(), exe.parent_path().string() + "/");
  EXPECT_EQ(TUtil::GetModuleName(), exe.stem().string());
  EXPECT_EQ(TUtil::GetMyInfo(), exe.stem().string() + " ");
  EXPECT_GT(TUtil::GetMemoryUsed(), 0u);
  EXPECT_LE(TUtil::GetComputerName().size(), 14u);

  ::testing::internal::CaptureStdout();
  TUtil::ShowServiceInfo("TSvc", 211);
  TUtil::ShowServiceInfo("TOther", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Starting TSvc v on port 211\n\nStarting TOther v\n\n");
}

TEST(UtilGeometry, ProportionalSizes) {
  EXPECT_EQ(TUtil::GetProportionalSize({200, 100}, {100, 100}), (TPoint{100, 50}));
  EXPECT_EQ(TUtil::GetProportionalSize({200, 100}, {100, 20}), (TPoint{40, 20}));
  EXPECT_EQ(TUtil::GetProportionalSize({50, 40}, {100, 100}), (TPoint{50, 40}));
  EXPECT_EQ(TUtil::GetProportionalSize2({100, 50}, {200, 100}), (TPoint{200, 100}));
  EXPECT_EQ(TUtil::GetProportionalSize2({100, 50}, {200, 50}), (TPoint{100, 50}));
  EXPECT_EQ(TUtil::GetProportionalSize2({100, 0}, {50, 50}), (TPoint{50, 0}));  // no division by 0
}

}  // namespace
