// The scanner that reads packets of the writer's form against libxml2's
// reading of the same bytes: random packets of every field type, and the
// same packets changed here and there (quotes, references, raw line breaks,
// comments, doubled attributes, stray bytes, cuts), must be read alike:
// accepted by both with the same content, or refused by both with the same
// message.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/Decimal.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataPacket.h"

namespace qen {
namespace {

using dataset_detail::PacketContent;

// Builds random packets with the data set's own writer and damages them in small ways, so two
// readers can be compared. All randomness comes from one mt19937_64 seeded in the constructor, so
// the same seed and the same order of calls give the same packets and changes.
class RandomPackets {
public:
  explicit RandomPackets(uint64_t seed) : FRng(seed) {}

  // Returns a number in [0, n) by remainder; n must be positive.
  int Below(int n) { return static_cast<int>(FRng() % static_cast<uint64_t>(n)); }

  // Joins up to seven pieces: markup characters, quotes, tabs and line ends, a ready-made
  // reference, control bytes, and single bytes and byte runs outside plain ASCII. Values built
  // this way exercise both escaping and refusal.
  std::string Text() {
    static const char* pieces[] = {"a", "Z", " ", "<", ">", "&", "\"", "'", "\t", "\n", "\r\n", "ñ", "€", "😀",
                                   "\x01", "\x7f", "\xC3", "&amp;", "x", ";", "=", "\xEF\xBF\xBE"};
    std::string s;
    for (int i = Below(8); i > 0; --i) s += pieces[Below(static_cast<int>(std::size(pieces)))];
    return s;
  }

  // Returns a random value of the field's type. The default branch serves ftBlob, the one
  // remaining type in Packet's list, with 0 to 19 random bytes.
  Variant Value(TFieldType t) {
    switch (t) {
      case ftWideString: case ftMemo: return Variant(Text());
      case ftInteger: return Variant(static_cast<int32_t>(FRng()));
      case ftLargeint: return Variant::FromInt64(static_cast<int64_t>(FRng()));
      case ftBoolean: return Variant(Below(2) == 1);
      // One value in three is a random 64-bit pattern, which can be NaN, an infinity or a
      // subnormal; the rest are eighths from 0 to 124.875 (999 / 8).
      case ftFloat: {
        double d;
        const uint64_t bits = FRng();
        std::memcpy(&d, &bits, sizeof d);
        return Variant(Below(3) == 0 ? d : Below(1000) / 8.0);
      }
      // The integer part runs from -1000000 to 999999 and the fraction is unpadded, so Below
      // returning 7 writes ".7".
      case ftFMTBcd: return Variant(std::to_string(Below(2000000) - 1000000) + "." + std::to_string(Below(1000000)));
      case ftCurrency: return Variant(Currency{static_cast<int64_t>(FRng())});
      // Whole days from -50000 to 49999, plus a fraction that is a whole number of milliseconds of
      // a day.
      case ftDateTime: return Variant::FromDate(Below(100000) - 50000 + Below(86400000) / 86400000.0);
      default: {
        Bytes b(static_cast<size_t>(Below(20)));
        for (auto& x : b) x = static_cast<uint8_t>(FRng());
        return Variant(std::move(b));
      }
    }
  }

  // Makes one to six fields, since Below(6) is 0 to 5 and the loop runs down to 0 inclusive. Each
  // name is unique through its index, and some names are non-ASCII. One field in eight is a nested
  // data set with one integer field C.
  std::string Packet() {
    static const TFieldType types[] = {ftWideString, ftMemo,     ftInteger,  ftLargeint, ftBoolean,
                                       ftFloat,      ftFMTBcd,   ftCurrency, ftDateTime, ftBlob};
    TClientDataSet ds;
    for (int i = Below(6); i >= 0; --i) {
      const std::string name = Below(4) == 0 ? "Campo ñ" + std::to_string(i) : "F" + std::to_string(i);
      if (Below(8) == 0) {
        TFieldDef& nested = ds.FieldDefs().Add(name, ftDataSet);
        nested.ChildDefs.Add("C", ftInteger);
        continue;
      }
      const TFieldType t = types[Below(static_cast<int>(std::size(types)))];
      // Only wide strings get a size, from 1 to 40.
      ds.FieldDefs().Add(name, t, t == ftWideString ? 1 + Below(40) : 0);
    }
    ds.CreateDataSet();
    // Up to four rows. A nested field gets up to two child rows; any other field gets a value
    // three times in four and otherwise stays null.
    for (int r = Below(5); r > 0; --r) {
      ds.Append();
      for (int i = 0; i < ds.FieldCount(); ++i) {
        TField& f = ds.Fields(i);
        if (f.DataType() == ftDataSet) {
          for (int k = Below(3); k > 0; --k) {
            f.NestedDataSet()->Append();
            f.NestedDataSet()->FieldByName("C").SetAsInteger(k);
            f.NestedDataSet()->Post();
          }
        } else if (Below(4) != 0) {
          f.SetValue(Value(f.DataType()));
        }
      }
      ds.Post();
    }
    // Half the packets are written after merging, without RowState; the other half carry the
    // change log's row states.
    if (Below(2) == 0) ds.MergeChangeLog();
    const Variant data = ds.Data();
    return std::string(data.AsBytes().begin(), data.AsBytes().end());
  }

  // The packet with one change a producer or a damaged transfer could make.
  std::string Changed(std::string xml) {
    // Pieces a producer or a damaged transfer could leave: characters XML treats specially, good
    // and bad character references, an undeclared entity, blanks, a comment, a processing
    // instruction, CDATA, extra, namespace and prefixed attributes, stray bytes, a zero byte and
    // loose element fragments.
    static const char* inserts[] = {"'", "\"", "&#10;", "&#x41;", "&#0;", "&#xD800;", "&bogus;", "&", "\n",
                                    "\r\n", "\t", " ", "<!-- c -->", "<?pi x?>", "<![CDATA[x]]>", "x",
                                    " a=\"1\"", " xmlns=\"u\"", " p:a=\"1\"", "\xEF\xBB\xBF", "\x80", "\0",
                                    "/>", "</ROW>", "<ROW/>", ">", "<", "=", "\xED\xA0\x80", "\xEF\xBF\xBF"};
    const size_t at = xml.empty() ? 0 : static_cast<size_t>(Below(static_cast<int>(xml.size())));
    switch (Below(4)) {
      case 0: {
        const char* piece = inserts[Below(static_cast<int>(std::size(inserts)))];
        // strlen is 0 for the zero-byte piece, so its length is raised to 1 and the zero byte
        // itself goes in; every other piece goes in whole.
        xml.insert(at, piece, std::strlen(piece) + (piece[0] == '\0' ? 1 : 0));
        return xml;
      }
      case 1:
        // Removes one to three bytes; erase stops at the end of the text.
        xml.erase(at, 1 + static_cast<size_t>(Below(3)));
        return xml;
      case 2:
        // A value's quotes made single, or one quote of it turned.
        for (size_t i = at; i < xml.size(); ++i)
          if (xml[i] == '"') {
            xml[i] = '\'';
            const size_t close = xml.find('"', i + 1);
            // Only the first double quote at or after the position is turned, and half the time
            // the next one as well; a text with no quote after the position stays unchanged.
            if (close != std::string::npos && Below(2) == 0) xml[close] = '\'';
            break;
          }
        return xml;
      default:
        // One byte is overwritten with a random one, which may leave it as it was.
        xml[at] = static_cast<char>(FRng());
        return xml;
    }
  }

private:
  // Shared by every method, so each call moves the sequence on for the calls after it.
  std::mt19937_64 FRng;
};

// The content of a reading as text: its packet, written again; or its error.
std::string Reading(PacketContent (*read)(std::string_view), const std::string& xml) {
  // Turns a reading into comparable text. Accepted content is written again with WriteDataPacket,
  // so the two readers are compared on what they read; a refusal gives its full message. Errors of
  // other types are not caught and end the test.
  try {
    const PacketContent content = read(xml);
    const Bytes again = dataset_detail::WriteDataPacket(content.Defs, *content.Rows);
    return "read: " + std::string(again.begin(), again.end());
  } catch (const EDatabaseError& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(PacketScanner, ReadsEveryPacketAsLibxml2Does) {
  // A fixed seed makes every run see the same 1500 packets and changes, so a failure can be
  // repeated.
  RandomPackets random(20261214);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string packet = random.Packet();
    // Each packet is read once unchanged, then with three independent changes of the original:
    // 6000 readings in all.
    for (int change = 0; change < 4; ++change) {
      const std::string xml = change == 0 ? packet : random.Changed(packet);
      // Both readers must give identical results, refusals included, down to the message.
      const std::string scanned = Reading(&dataset_detail::ReadDataPacket, xml);
      const std::string reference = Reading(&dataset_detail::ReadDataPacketThroughLibxml2, xml);
      ASSERT_EQ(scanned, reference) << "packet " << i << ", change " << change << ":\n" << xml;
      (scanned.rfind("read", 0) == 0 ? accepted : refused)++;
    }
  }
  // Both kinds were met.
  EXPECT_GT(accepted, 1500);
  // If every unchanged packet is accepted, that alone gives exactly 1500, so more than 1500 needs
  // some changed packets to load too. More than 500 of the 4500 changed readings must be refused.
  EXPECT_GT(refused, 500);
}

// Forms other producers write, which the scanner leaves to libxml2, are
// read as they were.
TEST(PacketScanner, OtherFormsAreReadThroughLibxml2) {
  // A single string field A of width 9, in the plain form.
  const std::string fields = "<METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"string\" WIDTH=\"9\"/>"
                             "</FIELDS></METADATA>";
  // The forms are: single-quoted values with blanks around the equals sign and &apos; references;
  // a declaration, a comment and a raw line break, which XML attribute normalisation turns into a
  // space ("a\nb" reads "a b"); and a byte-order mark before a reference that must read "A".
  const struct {
    const char* what;
    std::string xml;
    const char* value;
  } cases[] = {
      {"no declaration, single quotes, blanks", "  <DATAPACKET Version='2.0'>" + fields +
                                                   "<ROWDATA> <ROW A = 'x &apos;y&apos;' /> </ROWDATA></DATAPACKET>",
       "x 'y'"},
      {"a comment and a raw line break", "<?xml version=\"1.0\"?><!-- made elsewhere --><DATAPACKET>" + fields +
                                             "<ROWDATA><ROW A=\"a\nb\"/></ROWDATA></DATAPACKET>",
       "a b"},
      {"a byte-order mark", "\xEF\xBB\xBF<DATAPACKET>" + fields + "<ROWDATA><ROW A=\"&#x41;\"/></ROWDATA></DATAPACKET>",
       "A"},
  };
  for (const auto& c : cases) {
    TClientDataSet ds;
    // Given as a text Variant; each packet must load with its one row.
    ds.SetData(Variant(c.xml));
    ASSERT_EQ(ds.RecordCount(), 1) << c.what;
    EXPECT_EQ(ds.FieldByName("A").AsString(), c.value) << c.what;
  }
}

}  // namespace
}  // namespace qen
