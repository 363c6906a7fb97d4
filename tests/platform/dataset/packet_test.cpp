// Data packets: every field type and its definition survive a round trip
// exactly, nested data sets included, and bad packets are refused without
// touching the data set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {
namespace {

// Same type and exactly the same value (doubles bit for bit).
bool SameValue(const Variant& a, const Variant& b) {
  // Values of different Variant types never count as equal, so an integer read back as Int64 fails
  // here.
  if (a.Type() != b.Type()) return false;
  switch (a.Type()) {
    case VarType::Double:
    case VarType::Date: {
      // Doubles and dates compare by their bits, so -0.0 differs from 0.0. A NaN matches any NaN,
      // whatever its bits.
      double x = a.ToDouble(), y = b.ToDouble();
      if (std::isnan(x)) return std::isnan(y);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case VarType::Currency: return a.ToCurrency() == b.ToCurrency();
    case VarType::Bytes: return a.AsBytes() == b.AsBytes();
    case VarType::String: return a.ToString() == b.ToString();
    // Decimals compare by their text, so their digits and scale must come back as given.
    case VarType::Decimal: return a.DecimalText() == b.DecimalText();
    case VarType::Integer:
    case VarType::Int64: return a.ToInt64() == b.ToInt64();
    case VarType::Boolean: return a.ToBool() == b.ToBool();
    // Other types, Null among them, count as equal once the types match.
    default: return true;
  }
}

std::string PacketText(const TClientDataSet& ds) {
  Variant data = ds.Data();
  // The packet must be bytes, not a text Variant.
  EXPECT_EQ(data.Type(), VarType::Bytes);
  return std::string(data.AsBytes().begin(), data.AsBytes().end());
}

// The field type to carry, the size for its definition, and the values to carry.
struct TypeCase {
  TFieldType type;
  int size;
  std::vector<Variant> values;  // each becomes one row; a Null row is added
};

// Edge values for each type: the ends of every integer range; extreme doubles, a subnormal, -0.0,
// infinity and NaN; decimals at full width and with no fraction; dates before the origin; text
// with quotes, markup, control bytes and embedded zeros; binary with 0xFF and zeros. kDay is
// milliseconds per day, so 86399999 / kDay is the last millisecond of a day and 45296789 / kDay is
// 12:34:56.789.
std::vector<TypeCase> TypeCases() {
  const double kDay = 86400000.0;
  return {
      {ftString, 20, {Variant("plain"), Variant(""), Variant("Añoñé \"<&>\" 'q'"),
                      Variant("line1\nline2\r\n\ttab  two  blanks "), Variant(std::string("ctl\x01\x1f", 5))}},
      {ftFixedChar, 3, {Variant("abc")}},
      {ftWideString, 10, {Variant("€ 😀 漢字")}},
      {ftFixedWideChar, 4, {Variant("ñ")}},
      {ftGuid, 38, {Variant("{0E7F3A5C-9D8B-4C1A-8E2F-6B7A5D4C3B2A}")}},
      {ftShortint, 0, {Variant(-128), Variant(127)}},
      {ftByte, 0, {Variant(0), Variant(255)}},
      {ftSmallint, 0, {Variant(-32768), Variant(32767)}},
      {ftWord, 0, {Variant(65535)}},
      {ftInteger, 0, {Variant(std::numeric_limits<int32_t>::min()), Variant(0), Variant(2147483647)}},
      {ftAutoInc, 0, {Variant(42)}},
      {ftLargeint, 0, {Variant::FromInt64(std::numeric_limits<int64_t>::min()),
                       Variant::FromInt64(std::numeric_limits<int64_t>::max())}},
      {ftLongWord, 0, {Variant::FromInt64(4294967295LL)}},
      {ftBoolean, 0, {Variant(true), Variant(false)}},
      {ftFloat, 0, {Variant(0.1), Variant(-1e-300), Variant(1.7976931348623157e308), Variant(4.9e-324),
                    Variant(-0.0), Variant(123456789.123456789),
                    Variant(std::numeric_limits<double>::infinity()),
                    Variant(std::numeric_limits<double>::quiet_NaN())}},
      {ftSingle, 0, {Variant(static_cast<double>(0.1f))}},
      {ftExtended, 0, {Variant(2.0 / 3.0)}},
      {ftFMTBcd, 6, {Variant::FromCanonicalDecimal("12345.678901"), Variant::FromCanonicalDecimal("-99999999999999.999999"),
                     Variant::FromCanonicalDecimal("0.000000"), Variant::FromCanonicalDecimal("12")}},
      {ftCurrency, 0, {Variant(Currency{-123456789}), Variant(Currency{std::numeric_limits<int64_t>::min()}),
                       Variant(Currency{std::numeric_limits<int64_t>::max()})}},
      {ftBCD, 4, {Variant(Currency{10001})}},
      {ftDate, 0, {Variant::FromDate(43944.0), Variant::FromDate(-693593.0), Variant::FromDate(2958465.0),
                   Variant::FromDate(-1.0)}},
      {ftTime, 0, {Variant::FromDate(0.0), Variant::FromDate(86399999.0 / kDay),
                   Variant::FromDate(45296789.0 / kDay)}},
      {ftDateTime, 0, {Variant::FromDate(43944.0 + 45296789.0 / kDay), Variant::FromDate(-2.0 - 0.25),
                       Variant::FromDate(0.0)}},
      {ftTimeStamp, 0, {Variant::FromDate(36526.5)}},
      {ftBytes, 4, {Variant(Bytes{0, 1, 2, 255})}},
      {ftVarBytes, 10, {Variant(Bytes{}), Variant(Bytes{0x80})}},
      {ftBlob, 0, {Variant(Bytes{0, 0, 0}), Variant(Bytes{'<', '&', 0xFF, 0xFE, 0})}},
      {ftGraphic, 0, {Variant(Bytes{0x89, 'P', 'N', 'G'})}},
      {ftTypedBinary, 0, {Variant(Bytes{1})}},
      {ftMemo, 0, {Variant("memo\r\nwith lines"), Variant(std::string("nul\0in", 6))}},
      {ftWideMemo, 0, {Variant("Ω wide")}},
      {ftFmtMemo, 0, {Variant("{\\rtf1}")}},
  };
}

TEST(DataPacket, EveryFieldTypeAndNullRoundTripsExactly) {
  for (const TypeCase& c : TypeCases()) {
    // FieldTypeName labels each failure with the type being carried.
    SCOPED_TRACE(FieldTypeName(c.type));
    TClientDataSet source;
    // One field V per type, of the case's size; types without a size get 0.
    source.FieldDefs().Add("V", c.type, c.size);
    source.CreateDataSet();
    for (const Variant& v : c.values) {
      source.Append();
      source.FieldByName("V").SetValue(v);
      source.Post();
    }
    source.Append();
    source.Post();  // a Null row

    TClientDataSet target;
    target.SetData(source.Data());
    // The definitions read back must equal the source's, size included.
    ASSERT_EQ(target.FieldDefs(), source.FieldDefs());
    ASSERT_EQ(target.RecordCount(), static_cast<int>(c.values.size()) + 1);
    target.First();
    // Each row must hold exactly its value, as SameValue compares.
    for (const Variant& v : c.values) {
      EXPECT_TRUE(SameValue(target.FieldByName("V").Value(), v))
          << "value " << v.ToString() << " read back as " << target.FieldByName("V").Value().ToString();
      target.Next();
    }
    // After the last value the cursor stands on the row posted without values, which must read as
    // null both through IsNull and through Value().
    EXPECT_TRUE(target.FieldByName("V").IsNull());
    EXPECT_TRUE(target.FieldByName("V").Value().IsNull());
    // A second trip gives the same text.
    EXPECT_EQ(PacketText(target), PacketText(source));
  }
}

// Dates and times travel exactly over the whole range of dates, in the
// packet's own forms: a field of six digits of a second keeps every
// microsecond, one of three the milliseconds, before the origin and at the
// last microsecond of 9999 (whose nearest TDateTime is the year 10000) too.
// A TDateTime a caller assigns is the value it stands for.
TEST(DataPacket, DatesAndTimesTravelExactlyOverTheWholeRange) {
  // Each case gives a date, the microseconds into its day, and the row the packet must hold. A
  // six-digit field keeps microseconds but writes only three digits when they are whole
  // milliseconds (86399998000 µs gives 23:59:59998). A three-digit field cuts rather than rounds,
  // so 23:59:59.999999 gives 59999 and never the next day.
  const struct {
    int year, month, day;
    int64_t usec;
    const char* row;  // the ROW's values as the packet writes them
  } cases[] = {
      {1, 1, 1, 1, "DT6=\"00010101T00:00:00000001\" DT3=\"00010101T00:00:00000\" T6=\"00:00:00000001\" D=\"00010101\""},
      {1000, 1, 1, 1, "DT6=\"10000101T00:00:00000001\" DT3=\"10000101T00:00:00000\" T6=\"00:00:00000001\" D=\"10000101\""},
      {1899, 12, 29, USecsPerDay - 1,
       "DT6=\"18991229T23:59:59999999\" DT3=\"18991229T23:59:59999\" T6=\"23:59:59999999\" D=\"18991229\""},
      {3000, 2, 28, 86399998000,
       "DT6=\"30000228T23:59:59998\" DT3=\"30000228T23:59:59998\" T6=\"23:59:59998\" D=\"30000228\""},
      {9999, 12, 31, 86399997000,
       "DT6=\"99991231T23:59:59997\" DT3=\"99991231T23:59:59997\" T6=\"23:59:59997\" D=\"99991231\""},
      {9999, 12, 31, USecsPerDay - 1,
       "DT6=\"99991231T23:59:59999999\" DT3=\"99991231T23:59:59999\" T6=\"23:59:59999999\" D=\"99991231\""},
  };
  TClientDataSet source;
  // Precision sets how many digits of a second each time field writes; D holds a date only.
  source.FieldDefs().Add("DT6", ftDateTime).Precision = 6;
  source.FieldDefs().Add("DT3", ftDateTime).Precision = 3;
  source.FieldDefs().Add("T6", ftTime).Precision = 6;
  source.FieldDefs().Add("D", ftDate);
  source.CreateDataSet();
  std::vector<int64_t> stamps;
  for (const auto& c : cases) {
    int64_t stamp = 0;
    // Every case must make a valid stamp, the first day of year 1 and the last microsecond of 9999
    // included.
    ASSERT_TRUE(TryEncodeUSecStamp(c.year, c.month, c.day, c.usec, stamp));
    stamps.push_back(stamp);
    source.Append();
    // The same stamp goes into all four fields, and each keeps what its type holds.
    for (const char* field : {"DT6", "DT3", "T6", "D"}) source.FieldByName(field).SetValue(Variant::FromUSecStamp(stamp));
    source.Post();
  }
  // After merging, the rows carry no RowState, so each ROW can be matched character for character.
  source.MergeChangeLog();
  const std::string text = PacketText(source);
  for (const auto& c : cases) EXPECT_NE(text.find(std::string("<ROW ") + c.row + "/>"), std::string::npos) << c.row;

  TClientDataSet target;
  target.SetData(source.Data());
  // The loop calls Next without First, so it expects SetData to leave the cursor on the first row.
  for (const int64_t stamp : stamps) {
    const int64_t time = USecStampTimeOfDay(stamp);
    EXPECT_EQ(target.FieldByName("DT6").Value().ToUSecStamp(), stamp);
    // DT3 holds the stamp cut to milliseconds, T6 the time of day alone, and D the day alone (the
    // stamp less its time).
    EXPECT_EQ(target.FieldByName("DT3").Value().ToUSecStamp(), CutUSecStamp(stamp, 3));
    EXPECT_EQ(target.FieldByName("T6").Value().ToUSecStamp(), time);
    EXPECT_EQ(target.FieldByName("D").Value().ToUSecStamp(), stamp - time);
    // In every case the whole part of AsDateTime is the stamp's day, even at the last microsecond
    // of 9999.
    EXPECT_EQ(std::trunc(target.FieldByName("DT6").AsDateTime()), static_cast<double>(USecStampDay(stamp)));
    target.Next();
  }
  // Writing the data read back gives the same text.
  EXPECT_EQ(PacketText(target), text);

  // The TDateTime nearest 9999-12-31 23:59:59.997 lies 17 microseconds
  // below it, and the nearest 9999-12-31 23:59:59.999999 is the year 10000.
  target.Append();
  // The packet must still show 997 for DT3, not 996.
  target.FieldByName("DT3").SetAsDateTime(EncodeDateTime(9999, 12, 31, 23, 59, 59, 997));
  // Assigned to DT6, this year-10000 value must be written as the last microsecond of 9999.
  target.FieldByName("DT6").SetAsDateTime(2958466.0);
  target.Post();
  // T6 and D stay null and are left out, so DT3 is the last attribute before the row closes.
  EXPECT_NE(PacketText(target).find(" DT6=\"99991231T23:59:59999999\" DT3=\"99991231T23:59:59997\"/>"),
            std::string::npos);
}

// A decimal travels digit for digit: what AsString gives after the trip is
// the text it was given, and so is the packet's value; only AsFloat rounds.
TEST(DataPacket, DecimalsKeepEveryDigit) {
  // Values of up to fourteen integer and six fraction digits, within the Precision of 20: both
  // ends of the range, the smallest step, and trailing zeros that must be kept.
  const char* values[] = {"12345678901234.123456", "1234567890.123456", "10000000000000.000001",
                          "-99999999999999.999999", "99999999999999.999999", "0.000001", "-0.000001", "1.500000"};
  TClientDataSet source;
  TFieldDef& def = source.FieldDefs().Add("V", ftFMTBcd, 6);
  def.Precision = 20;
  source.CreateDataSet();
  for (const char* v : values) {
    source.Append();
    // Set as text, so no value passes through a double.
    source.FieldByName("V").SetAsString(v);
    source.Post();
  }
  const std::string xml = PacketText(source);
  TClientDataSet target;
  target.SetData(source.Data());
  target.First();
  for (const char* v : values) {
    // The packet holds each value as given, "1.500000" with its zeros.
    EXPECT_NE(xml.find(std::string("V=\"") + v + "\""), std::string::npos) << v;
    EXPECT_EQ(target.FieldByName("V").AsString(), v);
    target.Next();
  }
  target.First();
  // AsFloat gives the double nearest the decimal, which is also the value of the literal it is
  // compared with.
  EXPECT_EQ(target.FieldByName("V").AsFloat(), 12345678901234.123456);
}

// A decimal a server wrote with an exponent reads as its canonical value,
// and the packet written from it reads back the same.
TEST(DataPacket, ADecimalWithAnExponentReadsAsItsValue) {
  // Each text and the canonical value it must read as: every zero, signed or scaled, becomes "0",
  // and "1.25E+3" becomes "1250" with no fraction digits.
  const struct {
    const char* text;
    const char* value;
  } cases[] = {{"0E+2", "0"}, {"-0e2", "0"}, {"0.0e3", "0"}, {"0e5", "0"}, {"1.25E+3", "1250"}, {"-5E-3", "-0.005"}};
  // A decimal field of WIDTH 20 and DECIMALS 6, written as another producer would, with an empty
  // PARAMS.
  std::string packet =
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"V\" fieldtype=\"fixedFMT\" WIDTH=\"20\" "
      "DECIMALS=\"6\"/></FIELDS><PARAMS/></METADATA><ROWDATA>";
  for (const auto& c : cases) packet += std::string("<ROW V=\"") + c.text + "\"/>";
  packet += "</ROWDATA></DATAPACKET>";
  TClientDataSet first;
  first.SetData(Variant(packet));
  // Rows are read from the first on, where SetData leaves the cursor.
  for (const auto& c : cases) {
    EXPECT_EQ(first.FieldByName("V").AsString(), c.value) << c.text;
    first.Next();
  }
  TClientDataSet second;
  second.SetData(first.Data());
  // The packet written from the values read must read back and write the same text again.
  EXPECT_EQ(PacketText(second), PacketText(first));
}

// Names that are hard to carry as XML attribute names: parentheses and an asterisk, a space, a
// leading digit, the row status name RowState, xmlns, and "2nd field" beside "2nd_field", which
// must stay two fields.
TEST(DataPacket, DefinitionsKeepSizePrecisionRequiredOriginAndOddNames) {
  TClientDataSet ds;
  // The fourth argument makes the field required; Origin is set on the returned definition.
  ds.FieldDefs().Add("ID", ftInteger, 0, true).Origin = "Store.ID";
  TFieldDef& amount = ds.FieldDefs().Add("Amount", ftBCD, 6);
  amount.Precision = 20;
  ds.FieldDefs().Add("COUNT(*)", ftLargeint);
  ds.FieldDefs().Add("Descripción", ftString, 60);
  ds.FieldDefs().Add("RowState", ftString, 5);
  ds.FieldDefs().Add("2nd field", ftString, 5);
  ds.FieldDefs().Add("2nd_field", ftString, 5);
  ds.FieldDefs().Add("xmlns", ftString, 5).Precision = 3;
  ds.CreateDataSet();
  ds.Append();
  for (int i = 0; i < ds.FieldCount(); ++i)
    if (ds.Fields(i).DataType() != ftBCD) ds.Fields(i).SetAsString(std::to_string(i + 1));
  ds.Post();

  TClientDataSet copy;
  copy.SetData(ds.Data());
  // The definitions, and below them every value, must match the source, the null Amount included.
  EXPECT_EQ(copy.FieldDefs(), ds.FieldDefs());
  EXPECT_EQ(copy.FieldByName("ID").Origin(), "Store.ID");
  EXPECT_TRUE(copy.FieldByName("ID").Required());
  EXPECT_EQ(copy.FieldByName("Amount").Precision(), 20);
  EXPECT_EQ(copy.FieldByName("Amount").Size(), 6);
  for (int i = 0; i < ds.FieldCount(); ++i)
    EXPECT_EQ(copy.Fields(i).AsString(), ds.Fields(i).AsString()) << ds.Fields(i).FieldName();
}

TEST(DataPacket, LayoutFollowsTheFormat) {
  TClientDataSet ds;
  ds.FieldDefs().Add("Name", ftString, 30, true);
  ds.FieldDefs().Add("When", ftDateTime);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName("Name").SetAsString("a&b");
  ds.FieldByName("When").SetValue(Variant::FromDate(43944.0 + 0.5));
  ds.Post();
  std::string xml = PacketText(ds);
  // The packet must start with this declaration: rfind from position 0 matches only at the start.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << xml;
  // The whole body is fixed: required="true" on the FIELD, an empty PARAMS, RowState="4" first on
  // the newly posted row, & escaped, and 43944.5 written as 20200423T12:00:00000, a date time with
  // three millisecond digits when no precision is given.
  EXPECT_NE(xml.find("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                     "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"30\" required=\"true\"/>"
                     "<FIELD attrname=\"When\" fieldtype=\"dateTime\"/></FIELDS><PARAMS/></METADATA>"
                     "<ROWDATA><ROW RowState=\"4\" Name=\"a&amp;b\" When=\"20200423T12:00:00000\"/>"
                     "</ROWDATA></DATAPACKET>"),
            std::string::npos)
      << xml;
}

// A FIELD carries the attributes its type has in the format, whatever else
// its definition holds: other readers of the format (Free Pascal's
// TBufDataset among them) refuse a size on a type that has none.
TEST(DataPacket, FieldAttributesAreThoseOfItsType) {
  // Each case gives a type a size or precision it may not use, and only the attributes shown may
  // be written. For ftFMTBcd and ftBCD, WIDTH comes from the precision and DECIMALS from the size
  // (size 6 and precision 20 give WIDTH 20, DECIMALS 6). A dateTime writes PRECISION only when one
  // is given.
  const struct {
    TFieldType type;
    int size;
    int precision;
    const char* field;  // the FIELD element written
  } cases[] = {
      {ftFloat, 20, 0, "<FIELD attrname=\"V\" fieldtype=\"r8\"/>"},
      {ftSingle, 8, 0, "<FIELD attrname=\"V\" fieldtype=\"r4\"/>"},
      {ftInteger, 11, 0, "<FIELD attrname=\"V\" fieldtype=\"i4\"/>"},
      {ftLargeint, 20, 0, "<FIELD attrname=\"V\" fieldtype=\"i8\"/>"},
      {ftBoolean, 1, 0, "<FIELD attrname=\"V\" fieldtype=\"boolean\"/>"},
      {ftDateTime, 3, PrecisionNotGiven, "<FIELD attrname=\"V\" fieldtype=\"dateTime\"/>"},
      // A time's digits of a second, when given: 0 is whole seconds.
      {ftDateTime, 3, 0, "<FIELD attrname=\"V\" fieldtype=\"dateTime\" PRECISION=\"0\"/>"},
      {ftTime, 0, 6, "<FIELD attrname=\"V\" fieldtype=\"time\" PRECISION=\"6\"/>"},
      {ftFMTBcd, 6, 20, "<FIELD attrname=\"V\" fieldtype=\"fixedFMT\" WIDTH=\"20\" DECIMALS=\"6\"/>"},
      {ftBCD, 2, 10, "<FIELD attrname=\"V\" fieldtype=\"fixed\" WIDTH=\"10\" DECIMALS=\"2\"/>"},
      {ftWideString, 40, 0, "<FIELD attrname=\"V\" fieldtype=\"string.uni\" WIDTH=\"40\"/>"},
      {ftVarBytes, 16, 0, "<FIELD attrname=\"V\" fieldtype=\"bin.hex\" SUBTYPE=\"VarBytes\" WIDTH=\"16\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.type));
    TClientDataSet ds;
    // The size goes to Add and the precision to the returned definition.
    ds.FieldDefs().Add("V", c.type, c.size).Precision = c.precision;
    ds.CreateDataSet();
    // An empty data set still writes its metadata.
    const std::string xml = PacketText(ds);
    // Matching between <FIELDS> and </FIELDS> makes sure the FIELD stands alone with nothing
    // beside it.
    EXPECT_NE(xml.find(std::string("<FIELDS>") + c.field + "</FIELDS>"), std::string::npos) << xml;
  }

  // Read from another producer, a size on such a type means nothing.
  TClientDataSet read;
  // WIDTH on the r8 and i4 fields is read without error and then dropped.
  read.SetData(Variant(std::string("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                                   "<FIELD attrname=\"A\" fieldtype=\"r8\" WIDTH=\"20\"/>"
                                   "<FIELD attrname=\"B\" fieldtype=\"i4\" WIDTH=\"11\"/>"
                                   "</FIELDS></METADATA><ROWDATA><ROW A=\"1.25\" B=\"7\"/></ROWDATA></DATAPACKET>")));
  EXPECT_EQ(read.FieldByName("A").Size(), 0);
  EXPECT_EQ(read.FieldByName("B").Size(), 0);
  // The value itself is still read.
  EXPECT_EQ(read.FieldByName("A").AsFloat(), 1.25);
}

TEST(DataPacket, TextVariantIsAcceptedAndRowStateIsKept) {
  TClientDataSet ds;
  // A text Variant with a declaration but no encoding. The three rows carry no RowState, 8 and 4
  // in turn, and the second leaves D out.
  ds.SetData(Variant(
      "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"D\" fieldtype=\"date\"/></FIELDS>"
      "<PARAMS/></METADATA><ROWDATA><ROW A=\"1\" D=\"19991231\"/><ROW RowState=\"8\" A=\"2\"/>"
      "<ROW RowState=\"4\"/></ROWDATA></DATAPACKET>"));
  // Rows of every status count as records.
  ASSERT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.FieldByName("A").AsInteger(), 1);
  // 19991231 reads as 36525.0 days.
  EXPECT_EQ(ds.FieldByName("D").AsDateTime(), 36525.0);
  // No RowState gives usUnmodified, 8 gives usModified, and 4 gives usInserted.
  EXPECT_EQ(ds.UpdateStatus(), TUpdateStatus::usUnmodified);
  ds.Next();
  EXPECT_EQ(ds.UpdateStatus(), TUpdateStatus::usModified);
  // An attribute left out of a row reads as null.
  EXPECT_TRUE(ds.FieldByName("D").IsNull());
  ds.Next();
  EXPECT_EQ(ds.UpdateStatus(), TUpdateStatus::usInserted);
}

TEST(DataPacket, MergedRowsTravelAsUnmodified) {
  TClientDataSet ds;
  ds.FieldDefs().Add("A", ftInteger);
  // Adds a nested data set field N with one integer field B, through the returned definition.
  ds.FieldDefs().Add("N", ftDataSet).ChildDefs.Add("B", ftInteger);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName("A").SetAsInteger(1);
  TClientDataSet& nested = *ds.FieldByName("N").NestedDataSet();
  nested.Append();
  nested.FieldByName("B").SetAsInteger(2);
  ds.Post();  // posts the nested row too
  // A parent row and its nested row posted together count as one change.
  EXPECT_EQ(ds.ChangeCount(), 1);
  ds.MergeChangeLog();
  EXPECT_EQ(ds.ChangeCount(), 0);
  // After merging, no row is written with a RowState, nested rows included.
  EXPECT_EQ(PacketText(ds).find("RowState"), std::string::npos) << PacketText(ds);

  TClientDataSet copy;
  copy.SetData(ds.Data());
  // Rows read from a packet without RowState are unmodified and start with an empty change log, so
  // one edit makes the count 1.
  EXPECT_EQ(copy.UpdateStatus(), TUpdateStatus::usUnmodified);
  copy.Edit();
  copy.FieldByName("A").SetAsInteger(3);
  copy.Post();
  EXPECT_EQ(copy.UpdateStatus(), TUpdateStatus::usModified);
  EXPECT_EQ(copy.ChangeCount(), 1);
}

// Two levels of nesting: each order has Lines, and each line has Taxes.
TEST(DataPacket, NestedDataSetsRoundTrip) {
  TClientDataSet order;
  order.FieldDefs().Add("Folio", ftString, 10);
  TFieldDef& lines = order.FieldDefs().Add("Lines", ftDataSet);
  lines.ChildDefs.Add("Item", ftString, 20);
  lines.ChildDefs.Add("Qty", ftFloat);
  TFieldDef& taxes = lines.ChildDefs.Add("Taxes", ftDataSet);
  taxes.ChildDefs.Add("Rate", ftCurrency);
  order.CreateDataSet();

  // One nested data set serves all order rows and shows the rows of the current order, so lines
  // appended right after order.Append belong to that order.
  TClientDataSet& nested = *order.FieldByName("Lines").NestedDataSet();
  for (const char* folio : {"A-1", "A-2", "A-3"}) {
    order.Append();
    order.FieldByName("Folio").SetAsString(folio);
    // A-3 gets no lines, so an empty nested set is carried too.
    if (std::string(folio) != "A-3") {
      for (int i = 1; i <= 2; ++i) {
        nested.Append();
        nested.FieldByName("Item").SetAsString(std::string(folio) + "/" + std::to_string(i));
        nested.FieldByName("Qty").SetAsFloat(i * 1.5);
        TClientDataSet& tax = *nested.FieldByName("Taxes").NestedDataSet();
        tax.Append();
        tax.FieldByName("Rate").SetAsCurrency(Currency{1600 * i});
        tax.Post();
        // The tax row is posted before its line, and the lines before their order.
        nested.Post();
      }
    }
    order.Post();
  }

  TClientDataSet copy;
  copy.SetData(order.Data());
  ASSERT_EQ(copy.RecordCount(), 3);
  // copyLines follows the current row of copy, as nested does above.
  TClientDataSet& copyLines = *copy.FieldByName("Lines").NestedDataSet();
  copy.First();
  EXPECT_EQ(copyLines.RecordCount(), 2);
  copyLines.Last();
  // The last line of A-1 is its second: Qty 2 × 1.5 = 3.0, rate 1600 × 2 = 3200.
  EXPECT_EQ(copyLines.FieldByName("Item").AsString(), "A-1/2");
  EXPECT_EQ(copyLines.FieldByName("Qty").AsFloat(), 3.0);
  EXPECT_EQ(copyLines.FieldByName("Taxes").NestedDataSet()->FieldByName("Rate").AsCurrency(), Currency{3200});
  copy.Next();
  copyLines.First();
  EXPECT_EQ(copyLines.FieldByName("Item").AsString(), "A-2/1");
  copy.Next();
  // A-3 has no lines, and its nested field reads as null.
  EXPECT_EQ(copyLines.RecordCount(), 0);
  EXPECT_TRUE(copy.FieldByName("Lines").IsNull());
  // The copy must write the same text as the original.
  EXPECT_EQ(PacketText(copy), PacketText(order));
}

TEST(DataPacket, MalformedPacketsAreRefusedAndLeaveTheDataSetUnchanged) {
  // Packet pieces: head opens the field list, fields closes it after one i2 field, and tail closes
  // the metadata and the packet with no ROWDATA.
  const std::string head = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
  const std::string fields = "<FIELD attrname=\"A\" fieldtype=\"i2\"/></FIELDS></METADATA>";
  const std::string tail = "</FIELDS></METADATA></DATAPACKET>";
  // Each case gives a part the error must hold. "out of range" puts 40000, past the i2 limit of
  // 32767, in the second row after an empty first row. An empty message, as for the external
  // entity, asks only for a refusal with the common prefix.
  struct Case {
    const char* what;
    std::string packet;
    const char* message;  // part of the error text
  } cases[] = {
      {"empty", "", "not well-formed"},
      {"not XML", "hello", "not well-formed"},
      {"cut short", head + fields + "<ROWDATA><ROW A=\"1\"", "not well-formed"},
      {"wrong root", "<PACKET/>", "<PACKET>"},
      {"no metadata", "<DATAPACKET/>", "METADATA"},
      {"unknown type", head + "<FIELD attrname=\"A\" fieldtype=\"money\"/>" + tail, "money"},
      {"no type", head + "<FIELD attrname=\"A\"/>" + tail, "no fieldtype"},
      {"bad width", head + "<FIELD attrname=\"A\" fieldtype=\"string\" WIDTH=\"x\"/>" + tail, "WIDTH"},
      {"duplicate name", head + "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"A\" fieldtype=\"i4\"/>" + tail,
       "twice"},
      {"bad number", head + fields + "<ROWDATA><ROW A=\"1x\"/></ROWDATA></DATAPACKET>", "row 1"},
      {"out of range", head + fields + "<ROWDATA><ROW/><ROW A=\"40000\"/></ROWDATA></DATAPACKET>", "row 2"},
      {"decimal past the digits a decimal holds",
       head + "<FIELD attrname=\"V\" fieldtype=\"fixedFMT\" WIDTH=\"20\" DECIMALS=\"6\"/></FIELDS></METADATA>"
              "<ROWDATA><ROW V=\".20e-398\"/></ROWDATA></DATAPACKET>", "row 1"},
      {"bad date", head + "<FIELD attrname=\"D\" fieldtype=\"date\"/></FIELDS></METADATA>"
                          "<ROWDATA><ROW D=\"20210230\"/></ROWDATA></DATAPACKET>", "20210230"},
      {"bad base64", head + "<FIELD attrname=\"B\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/></FIELDS>"
                            "</METADATA><ROWDATA><ROW B=\"@@@\"/></ROWDATA></DATAPACKET>", "field 'B'"},
      {"stray element", head + fields + "<ROWDATA><RECORD/></ROWDATA></DATAPACKET>", "RECORD"},
      {"rows first", "<DATAPACKET><ROWDATA/><METADATA><FIELDS>" + fields + "</DATAPACKET>", "before <ROWDATA>"},
      {"trailing element", head + fields + "<ROWDATA/></DATAPACKET><DATAPACKET/>", "not well-formed"},
      {"entity", "<!DOCTYPE DATAPACKET [<!ENTITY x \"1\">]>" + head + fields +
                 "<ROWDATA><ROW A=\"&x;\"/></ROWDATA></DATAPACKET>", "document type"},
      {"external entity", "<!DOCTYPE DATAPACKET [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + head +
                          "<FIELD attrname=\"A\" fieldtype=\"string\"/></FIELDS></METADATA>"
                          "<ROWDATA><ROW A=\"&x;\"/></ROWDATA></DATAPACKET>", ""},
  };
  // A data set with one row; its packet text is kept to show that no refusal changes it.
  TClientDataSet ds;
  ds.FieldDefs().Add("Kept", ftString, 10);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName("Kept").SetAsString("still here");
  ds.Post();
  const std::string before = PacketText(ds);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Each packet goes in as bytes; reaching the next line means it was accepted.
      ds.SetData(Variant(Bytes(c.packet.begin(), c.packet.end())));
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot read data packet"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // After a refusal the data set stays open with its old row and definitions.
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(PacketText(ds), before);
  }
  // A Variant that is not a packet at all is refused as well, and the data stays unchanged.
  EXPECT_THROW(ds.SetData(Variant(42)), EDatabaseError);
  EXPECT_EQ(PacketText(ds), before);
}

TEST(DataPacket, EveryTruncationOfAPacketIsRefused) {
  TClientDataSet source;
  source.FieldDefs().Add("Name", ftString, 10);
  source.FieldDefs().Add("Lines", ftDataSet).ChildDefs.Add("Qty", ftInteger);
  source.CreateDataSet();
  for (int i = 0; i < 2; ++i) {
    source.Append();
    source.FieldByName("Name").SetAsString("n" + std::to_string(i));
    TClientDataSet& lines = *source.FieldByName("Lines").NestedDataSet();
    lines.Append();
    lines.FieldByName("Qty").SetAsInteger(i);
    source.Post();
  }
  const std::string full = PacketText(source);
  TClientDataSet target;
  // The target first holds the full packet, so each refused prefix must leave its two rows in
  // place.
  target.SetData(source.Data());
  for (size_t n = 0; n < full.size(); ++n) {
    // Once only blanks and line ends remain past n, the prefix holds the whole document and may
    // load, so the loop stops.
    if (full.find_first_not_of(" \r\n", n) == std::string::npos) break;  // only the final line end is cut
    // Prefixes go in as text Variants, starting from the empty one.
    EXPECT_THROW(target.SetData(Variant(full.substr(0, n))), EDatabaseError) << "accepted the first " << n << " bytes";
    ASSERT_EQ(target.RecordCount(), 2);
  }
}

TEST(DataPacket, NullPacketClosesAndClosedDataSetGivesNull) {
  TClientDataSet ds;
  // A data set that was never opened gives a null packet.
  EXPECT_TRUE(ds.Data().IsNull());
  ds.FieldDefs().Add("A", ftInteger);
  ds.CreateDataSet();
  // Loading a null packet closes the data set instead of being refused.
  ds.SetData(Variant::Null());
  EXPECT_FALSE(ds.Active());
  EXPECT_TRUE(ds.Data().IsNull());
}

}  // namespace
}  // namespace qen
