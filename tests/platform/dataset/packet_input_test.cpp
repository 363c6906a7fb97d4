// Data packets from outside: hostile sizes are refused quickly with a clear
// error, large values the writer writes are read back, text is written as
// UTF-8, and attribute names written by other producers in another case
// are understood.
#include <gtest/gtest.h>

#include <string>

#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataPacket.h"

namespace qen {
namespace {

using dataset_detail::kMaxPacketDepth;
using dataset_detail::kMaxPacketFields;
using dataset_detail::kMinPacketValueBudget;

// Builds a packet of fieldCount i4 fields named F0, F1, … and rowCount rows with no attributes, so
// every field of every row is null. FieldsPacket(2, 1) gives two FIELD elements and one <ROW/>.
// The text grows only linearly with either count, so a small input can still ask for a huge table.
std::string FieldsPacket(int fieldCount, int rowCount) {
  std::string xml = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
  for (int i = 0; i < fieldCount; ++i)
    xml += "<FIELD attrname=\"F" + std::to_string(i) + "\" fieldtype=\"i4\"/>";
  xml += "</FIELDS></METADATA><ROWDATA>";
  for (int i = 0; i < rowCount; ++i) xml += "<ROW/>";
  return xml + "</ROWDATA></DATAPACKET>";
}

// Concatenates count copies of piece; a count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += piece;
  return s;
}

// Loads the packet as bytes into a fresh data set and returns the EDatabaseError message; a
// refused packet must also leave the data set closed. An accepted packet gives an empty string,
// which then fails the caller's search for the error text. Exceptions of other types are not
// caught and fail the test.
std::string ErrorOf(const std::string& packet) {
  TClientDataSet ds;
  try {
    ds.SetData(Variant(Bytes(packet.begin(), packet.end())));
  } catch (const EDatabaseError& e) {
    EXPECT_FALSE(ds.Active());
    return e.what();
  }
  return "";
}

// Data() is the packet the data set would send, held as bytes; it is returned as text so it can be
// searched.
std::string PacketText(const TClientDataSet& ds) {
  Variant data = ds.Data();
  return std::string(data.AsBytes().begin(), data.AsBytes().end());
}

TEST(DataPacketInput, PacketsBeyondTheLimitsAreRefusedWithAClearError) {
  // The most fields allowed, many rows of them, are read.
  TClientDataSet wide;
  // Exactly kMaxPacketFields fields, with three rows of them, must still load in full, so the
  // field limit is inclusive.
  const std::string widest = FieldsPacket(kMaxPacketFields, 3);
  wide.SetData(Variant(Bytes(widest.begin(), widest.end())));
  EXPECT_EQ(wide.FieldCount(), kMaxPacketFields);
  EXPECT_EQ(wide.RecordCount(), 3);

  // Each case names itself for the trace and gives the packet and a piece of the expected message.
  // The second case asks for 2000 × 20000 = 40 million field values from rows that hold none, and
  // must be refused with its row width named.
  struct Case {
    const char* what;
    std::string packet;
    const char* message;
  } cases[] = {
      // Once took for ever: every name was looked up among all the others.
      {"a million fields", FieldsPacket(1000000, 0), "more than 10000 fields"},
      // Once took 4.6 GB out of 199 KB: every empty row made every field.
      {"empty rows of many fields", FieldsPacket(2000, 20000), "rows of 2000 fields"},
      {"nesting too deep", "<DATAPACKET>" + Repeat("<a>", 50000) + Repeat("</a>", 50000) + "</DATAPACKET>",
       "nested deeper than"},
  };
  // Every refusal carries the common prefix and the case's own words, so a caller can tell which
  // limit was passed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = ErrorOf(c.packet);
    EXPECT_NE(error.find("Cannot read data packet"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // The limits must not be so tight that ordinary packets fail: nesting of at least 64 levels and
  // a value budget of at least 64 MiB (64 << 20 bytes) must stay allowed.
  EXPECT_GE(kMaxPacketDepth, 64);
  EXPECT_GE(kMinPacketValueBudget, size_t{64} << 20);
}

TEST(DataPacketInput, LargeTextsAndBlobsRoundTrip) {
  TClientDataSet ds;
  ds.FieldDefs().Add("Text", ftWideMemo);
  ds.FieldDefs().Add("Blob", ftBlob);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.CreateDataSet();
  // Every seventh character becomes one of twenty letters from 'b', so a piece lost, doubled or
  // moved inside the text would not compare equal: position 0 gets 'b', 7 gets 'i', 21 gets 'c'.
  std::string text(12 * 1000 * 1000, 'a');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('b' + i % 20);
  Bytes blob(9 * 1000 * 1000);
  // The byte at i is (i * 31 + 7) mod 256; as 31 is odd, each run of 256 bytes holds every byte
  // value, zero and bytes that are not valid UTF-8 included.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 31 + 7);
  ds.Append();
  ds.FieldByName("Text").SetAsString(text);
  ds.FieldByName("Blob").SetAsBytes(blob);
  // A short field after the two large ones checks that values written after them are still read in
  // place.
  ds.FieldByName("Name").SetAsString("after");
  ds.Post();

  TClientDataSet copy;
  copy.SetData(ds.Data());
  ASSERT_EQ(copy.RecordCount(), 1);
  // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print the megabytes
  // of both values.
  EXPECT_TRUE(copy.FieldByName("Text").AsString() == text);
  EXPECT_TRUE(copy.FieldByName("Blob").AsBytes() == blob);
  EXPECT_EQ(copy.FieldByName("Name").AsString(), "after");
}

// The store takes room for the rows it expects after the first thousand;
// rows longer or shorter than those must all arrive whole.
TEST(DataPacketInput, ManyRowsOfChangingWidthRoundTrip) {
  TClientDataSet ds;
  ds.FieldDefs().Add("N", ftInteger);
  ds.FieldDefs().Add("T", ftWideMemo);
  ds.CreateDataSet();
  // Rows below 1500 get no text; later rows get i % 300 copies of 'x'. Row 1799 has 299 and row
  // 1800 none, so widths keep changing well past the first thousand rows.
  auto text = [](int i) { return i < 1500 ? std::string() : std::string(static_cast<size_t>(i % 300), 'x'); };
  for (int i = 0; i < 5000; ++i) {
    ds.Append();
    ds.Fields(0).SetAsInteger(i);
    // Below row 1500 the memo is never set and stays null; from 1500 on it is set, even when
    // empty.
    if (i >= 1500) ds.Fields(1).SetAsString(text(i));
    ds.Post();
  }
  TClientDataSet copy;
  copy.SetData(ds.Data());
  ASSERT_EQ(copy.RecordCount(), 5000);
  int i = 0;
  for (copy.First(); !copy.Eof(); copy.Next(), ++i) {
    ASSERT_EQ(copy.Fields(0).AsInteger(), i);
    // Row 1500 and every 300th row after it hold an empty but non-null text, which must not read
    // back as null.
    ASSERT_EQ(copy.Fields(1).IsNull(), i < 1500) << i;
    ASSERT_EQ(copy.Fields(1).AsString(), text(i)) << i;
  }
}

TEST(DataPacketInput, TextIsWrittenAsUtf8) {
  TClientDataSet ds;
  ds.FieldDefs().Add("Descripción", ftString, 40);
  ds.CreateDataSet();
  ds.Append();
  ds.Fields(0).SetAsString("Línea de artículos ñandú € 漢字 😀");
  ds.Post();
  const std::string xml = PacketText(ds);
  // No character references at all: every non-ASCII character, the four-byte emoji included, is
  // written as raw UTF-8.
  EXPECT_EQ(xml.find("&#"), std::string::npos) << xml;
  // The field name is written the same way, without escaping.
  EXPECT_NE(xml.find("fieldname=\"Descripción\""), std::string::npos) << xml;
  // The value must appear whole, after an equals sign and between double quotes.
  EXPECT_NE(xml.find("=\"Línea de artículos ñandú € 漢字 😀\""), std::string::npos) << xml;
  TClientDataSet copy;
  copy.SetData(ds.Data());
  EXPECT_EQ(copy.FieldByName("Descripción").AsString(), "Línea de artículos ñandú € 漢字 😀");
}

TEST(DataPacketInput, FieldAttributesAreReadInAnyCase) {
  // Each case gives a FIELD's attributes in some letter case, with the type, size and precision
  // they must produce. For a fixed Money field, DECIMALS becomes the size and WIDTH the precision
  // (4 and 19). Attributes left out give 0. A dateTime without precision keeps PrecisionNotGiven,
  // unlike an explicit precision="0".
  struct Case {
    std::string field;  // the FIELD element's attributes
    TFieldType type;
    int size;
    int precision;
    const char* value;  // the row's value of the field, as text
  } cases[] = {
      {"attrname=\"X\" fieldtype=\"fixed\" SUBTYPE=\"Money\" WIDTH=\"19\" DECIMALS=\"4\"", ftCurrency, 4, 19, "1.5"},
      {"attrname=\"X\" fieldtype=\"fixed\" subtype=\"Money\" width=\"19\" decimals=\"4\"", ftCurrency, 4, 19, "1.5"},
      {"ATTRNAME=\"X\" FIELDTYPE=\"FIXED\" SubType=\"MONEY\"", ftCurrency, 0, 0, "1.5"},
      {"attrname=\"X\" fieldtype=\"I4\" subtype=\"autoinc\"", ftAutoInc, 0, 0, "7"},
      {"attrname=\"X\" fieldtype=\"String.Uni\" Width=\"12\"", ftWideString, 12, 0, "abc"},
      {"attrname=\"X\" fieldtype=\"DATETIME\"", ftDateTime, 0, PrecisionNotGiven, "20200423T12:00:00000"},
      {"attrname=\"X\" fieldtype=\"dateTime\" precision=\"0\"", ftDateTime, 0, 0, "20200423T12:00:00000"},
      {"attrname=\"X\" fieldtype=\"sqldatetime\"", ftTimeStamp, 0, PrecisionNotGiven, "20200423T12:00:00000"},
      {"attrname=\"X\" fieldtype=\"BIN.HEX\" SUBTYPE=\"text\"", ftMemo, 0, 0, "memo"},
      {"attrname=\"X\" fieldtype=\"r8\" Precision=\"15\"", ftFloat, 0, 15, "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // One field named X and one row whose X attribute holds the value; the row attribute must
    // match the field even when ATTRNAME is written in capitals.
    const std::string xml = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD " + c.field +
                            "/></FIELDS></METADATA><ROWDATA><ROW X=\"" + c.value + "\"/></ROWDATA></DATAPACKET>";
    TClientDataSet ds;
    // The packet is handed over as a text Variant, not as bytes.
    ds.SetData(Variant(xml));
    ASSERT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(ds.Fields(0).DataType(), c.type);
    EXPECT_EQ(ds.Fields(0).Size(), c.size);
    EXPECT_EQ(ds.Fields(0).Precision(), c.precision);
    // A non-null value shows the row was read under the type the attributes chose.
    EXPECT_FALSE(ds.Fields(0).IsNull());
  }
}

}  // namespace
}  // namespace qen
