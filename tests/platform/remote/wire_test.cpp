/*
 * Tests the wire format. Variants are encoded as tagged JSON and must decode to the same type and
 * value, either inline or with bytes moved to a side list of attachments. The tests also check
 * that malformed or out-of-range values are refused, that frame headers are 4-byte big-endian
 * lengths, and how method signatures are parsed into directions and types.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Exception.h"
#include "platform/remote/Dbx.h"
#include "platform/remote/Wire.h"

namespace qen {
namespace {

using wire::Json;

// Covers every byte value, including zero and the high bytes, so the bytes encoding must keep each
// one.
Bytes AllByteValues() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

// A minimal data packet. Bytes or a string holding this text is tagged "datapacket".
const std::string PacketXml =
    "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"ID\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW ID=\"1\"/></ROWDATA>"
    "</DATAPACKET>";

TEST(WireValue, EveryKindRoundTripsWithItsType) {
  const std::vector<std::pair<Variant, std::string>> cases = {
      {Variant(), "empty"},
      {Variant::Null(), "null"},
      {Variant(int32_t(-2147483647 - 1)), "integer"},
      {Variant::FromInt64(INT64_MAX), "int64"},
      {Variant::FromInt64(INT64_MIN), "int64"},
      {Variant(0.1), "double"},
      {Variant(Currency{-123456789}), "currency"},
      {Variant::FromDate(46000.75), "date"},
      {Variant(true), "boolean"},
      {Variant(std::string("Conexión éxitosa ")), "string"},
      {Variant(AllByteValues()), "bytes"},
      {Variant(Bytes{}), "bytes"},
      {Variant(Bytes(PacketXml.begin(), PacketXml.end())), "datapacket"},
      {Variant(PacketXml), "datapacket"},
      {Variant(VariantArray{Variant(1), Variant("a"), Variant(VariantArray{Variant::Null()})}), "array"},
  };
  // Each case runs twice: once with an attachments list, and once with null, which keeps
  // everything inline.
  for (const bool withAttachments : {false, true})
  for (const auto& [value, tag] : cases) {
    SCOPED_TRACE(tag + (withAttachments ? " with attachments" : " inline"));
    std::vector<Bytes> attachments;
    Json json = wire::EncodeVariant(value, withAttachments ? &attachments : nullptr);
    EXPECT_EQ(wire::TagOf(json), tag);
    // Through text, as it travels.
    Variant back = wire::DecodeVariant(Json::parse(json.dump()), &attachments);
    ASSERT_EQ(back.Type(), value.Type());
    if (value.IsBytes()) {
      EXPECT_EQ(back.AsBytes(), value.AsBytes());
    } else if (value.IsArray()) {
      // Arrays may nest, so they are compared by encoding the result again.
      EXPECT_EQ(wire::EncodeVariant(back), json);
    } else if (!value.IsClear()) {
      EXPECT_EQ(back.ToString(), value.ToString());
    }
  }
}

TEST(WireValue, DataPacketTravelsAsReadableXmlUnlessDeclaredText) {
  Json json = wire::EncodeVariant(Variant(Bytes(PacketXml.begin(), PacketXml.end())));
  // The packet's "v" holds the XML text as it is, readable.
  EXPECT_EQ(json["v"].get<std::string>(), PacketXml);
  // Passing true declares the value as text, so it is tagged "string" rather than "datapacket".
  EXPECT_EQ(wire::TagOf(wire::EncodeVariant(Variant(PacketXml), nullptr, true)), "string");
}

TEST(WireValue, MalformedValuesAreRefused) {
  // The cases are a missing tag, a missing value, 2^32 for a 32-bit integer, an int64 given as a
  // number or as non-digit text, bad byte text, a boolean given as a string, an unknown tag, and
  // an attachment index with no attachment list.
  const std::vector<std::string> cases = {
      R"({"v":1})",
      R"({"t":"integer"})",
      R"({"t":"integer","v":4294967296})",
      R"({"t":"int64","v":12})",
      R"({"t":"int64","v":"12x"})",
      R"({"t":"bytes","v":"abc"})",
      R"({"t":"bytes","v":"ab=c"})",
      R"({"t":"boolean","v":"true"})",
      R"({"t":"shape","v":1})",
      R"({"t":"bytes","a":0})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(wire::DecodeVariant(Json::parse(text)), EInvalidOperation);
  }
}

// A date travels as a double of days: one that is no date of the range
// (0001-01-01 to 9999-12-31) is a malformed message that names the value,
// and such a date is not sent; the range's ends travel.
TEST(WireValue, ADateOutsideTheRangeIsRefusedNamingIt) {
  // 2958466.5 lies just past the upper end of 2958466.0, and -693594 lies just below the lower end
  // of -693593.5.
  for (const char* v : {R"("NaN")", R"("Infinity")", R"("-Infinity")", "1e300", "-1e300", "2958466.5", "-693594"}) {
    const std::string text = std::string(R"({"t":"date","v":)") + v + "}";
    SCOPED_TRACE(text);
    try {
      wire::DecodeVariant(Json::parse(text));
      ADD_FAILURE() << "decoded";
    } catch (const wire::EMalformedMessage& e) {
      EXPECT_NE(e.Message().find(Json::parse(text).dump()), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("no date and time of 0001-01-01 to 9999-12-31"), std::string::npos) << e.Message();
    }
  }
  // Encoding refuses the same values with EConvertError.
  for (const double outside : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300})
    EXPECT_THROW(wire::EncodeVariant(Variant::FromDate(outside)), EConvertError) << outside;
  // Both ends of the range must survive a full round trip exactly.
  for (const double end : {-693593.5, 2958466.0}) {
    const Variant back = wire::DecodeVariant(Json::parse(wire::EncodeVariant(Variant::FromDate(end)).dump()));
    EXPECT_EQ(back.ToDateTime(), end);
  }
}

TEST(WireFrame, HeaderIsBigEndianLength) {
  // The most significant byte comes first: 0x01020304 becomes the bytes 01 02 03 04.
  std::string h = wire::FrameHeader(0x01020304);
  EXPECT_EQ(h, std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(wire::ParseFrameHeader(reinterpret_cast<const unsigned char*>(h.data())), 0x01020304u);
}

TEST(Signature, ParsesDirectionsTypesAndResult) {
  // Four declared parameters plus the result, which is appended last.
  MethodSignature sig = ParseSignature("RID: OleVariant; out ACreditNoteData: OleVariant; var X: string; N: Int64", "Integer");
  ASSERT_EQ(sig.Params.size(), 5u);
  EXPECT_EQ(sig.Params[1].Direction, ParamDirection::Out);
  EXPECT_EQ(sig.Params[2].Direction, ParamDirection::InOut);
  EXPECT_EQ(sig.Params[3].Type, ParamType::Int64);
  EXPECT_EQ(sig.Params[4].Direction, ParamDirection::Result);
  EXPECT_TRUE(sig.HasResult());
  EXPECT_TRUE(ParseSignature("none", "none").Params.empty());
  // The bad inputs are a missing colon, an unknown type, a missing name, and TDateTime, which is
  // accepted only as a result type. A callback is refused as a result.
  for (const char* bad : {"A string", "A: Text", ": string", "A: TDateTime"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseSignature(bad, "none"), EInvalidOperation);
  }
  EXPECT_THROW(ParseSignature("none", "TDBXCallback"), EInvalidOperation);
}

}  // namespace
}  // namespace qen
