#include "platform/dataset/DataPacket.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/dataset/Calendar.h"
#include "platform/dataset/PacketFormat.h"

namespace qen::dataset_detail {

// The writer appends the packet's text straight into FText, the packet's
// final byte array, in the form libxml2's text writer gave it (the same
// bytes): attribute values in double quotes with "<", ">", "&", '"', tab,
// CR and LF escaped, UTF-8 written as it is, an element without content
// closed with "/>".
// The bytes of a text value written as they are: printable ASCII but the
// characters an attribute value escapes.
constexpr std::array<bool, 256> AttrPlainBytes() {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = c != '<' && c != '>' && c != '&' && c != '"';
  return plain;
}
constexpr std::array<bool, 256> kAttrPlain = AttrPlainBytes();

// The microseconds of a time of day a packet carries: all of them for a
// field that keeps more than three digits of a second, else the
// milliseconds (cut, never rounded), which every reader of the format reads.
int64_t PacketUSec(int64_t stamp, int precision) {
  const int64_t usec = USecStampTimeOfDay(stamp);
  return precision > 3 ? usec : CutToSecondDigits(usec, 3);
}

// Whether a field's precision is written: a time's when given (0 is a field
// of whole seconds), another type's when it has one.
bool WritesPrecision(const TFieldDef& def) {
  return IsTimeFieldType(def.DataType) ? def.Precision != PrecisionNotGiven : def.Precision != 0;
}

class DataPacketWriter::Impl {
public:
  void Begin(const TFieldDefs& defs) {
    Raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    Start("DATAPACKET");
    Attr("Version", "2.0");
    Start("METADATA");
    Fields(defs);
    Start("PARAMS");
    End();
    End();
    Start("ROWDATA");
    FNames = AttrNames(defs);
    for (const TFieldDef& def : defs) FCodes.push_back(CodeOf(def.DataType));
  }

  void Row(const TFieldDefs& defs, const std::vector<std::string>& names, const std::vector<const TypeCode*>& codes,
           const Variant* values, TUpdateStatus status, const RecordStore* store, size_t row) {
    Start("ROW");
    if (status == TUpdateStatus::usInserted) Attr("RowState", "4");
    if (status == TUpdateStatus::usModified) Attr("RowState", "8");
    for (size_t i = 0; i < codes.size(); ++i) {
      const Variant& v = values[i];
      if (codes[i]->ValueForm == Form::Nested || v.IsClear()) continue;
      Value(names[i], *codes[i], v, defs[static_cast<int>(i)].Precision);
    }
    if (store && store->HasNested()) {
      for (size_t i = 0; i < codes.size(); ++i) {
        const RecordStorePtr& nested = store->Nested(row, i);
        if (codes[i]->ValueForm != Form::Nested || !nested || nested->empty()) continue;
        Start(names[i]);
        Rows(defs[static_cast<int>(i)].ChildDefs, *nested);
        End();
      }
    }
    End();
  }

  void TopRow(const TFieldDefs& defs, const Variant* values, TUpdateStatus status, const RecordStore* store,
              size_t row) {
    Row(defs, FNames, FCodes, values, status, store, row);
  }

  Bytes Finish() {
    End();  // ROWDATA
    End();  // DATAPACKET
    Raw("\n");
    FText.resize(FUsed);
    return std::move(FText);
  }

private:
  [[noreturn]] static void TooLarge() {
    throw EDatabaseError("Cannot write data packet: it would be larger than " + std::to_string(kMaxPacketBytes) +
                         " bytes, the most a packet can hold");
  }

  // Room for n more bytes; the packet's end, where they go. The array grows
  // by doubling; FUsed bytes of it are the packet.
  uint8_t* Grow(size_t n) {
    if (n > kMaxPacketBytes - FUsed) TooLarge();
    if (FUsed + n > FText.size()) FText.resize(std::max(FUsed + n, std::max<size_t>(FText.size() * 2, 4096)));
    uint8_t* at = FText.data() + FUsed;
    FUsed += n;
    return at;
  }
  void Raw(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(Grow(text.size()), text.data(), text.size());
  }
  void CloseStartTag() {
    if (!FOpenStartTag) return;
    FOpenStartTag = false;
    Raw(">");
  }
  void Start(std::string_view name) {
    CloseStartTag();
    Raw("<");
    Raw(name);
    FOpenStartTag = true;
    FElements.push_back(name);
  }
  void End() {
    const std::string_view name = FElements.back();
    FElements.pop_back();
    if (FOpenStartTag) {
      FOpenStartTag = false;
      Raw("/>");
      return;
    }
    Raw("</");
    Raw(name);
    Raw(">");
  }
  // name="value", the value escaped.
  void Attr(std::string_view name, std::string_view value) {
    size_t extra = 0;
    for (char c : value) extra += EscapeLength(c);
    uint8_t* out = Grow(name.size() + value.size() + extra + 4);
    *out++ = ' ';
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '=';
    *out++ = '"';
    if (extra == 0) {
      if (!value.empty()) std::memcpy(out, value.data(), value.size());
      out += value.size();
    } else {
      for (char c : value) out = Escape(c, out);
    }
    *out = '"';
  }
  // A row value's attribute: at most kMaxPacketValueBytes of text.
  void ValueAttr(const std::string& name, std::string_view value) {
    if (value.size() > kMaxPacketValueBytes)
      throw EDatabaseError("Cannot write data packet: the value of '" + name + "' takes " +
                           std::to_string(value.size()) + " bytes of text, more than the " +
                           std::to_string(kMaxPacketValueBytes) + " a packet can carry in one value");
    Attr(name, value);
  }

  // A text value's attribute, escaped in one pass over it; false (and
  // nothing written) when XML cannot carry the text (XmlSafe), which then
  // goes as Base64.
  bool TextAttr(const std::string& name, std::string_view value) {
    // A long text is checked first and then written at its escaped length,
    // never with room for the longest escaping of every byte.
    if (value.size() > kOnePassText) {
      if (!XmlSafe(value)) return false;
      ValueAttr(name, value);
      return true;
    }
    const size_t mark = FUsed;
    uint8_t* out = Grow(name.size() + value.size() * kMaxEscapeLength + 4);
    *out++ = ' ';
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '=';
    *out++ = '"';
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = p + value.size();
    while (p < end) {
      const auto* run = p;
      while (p < end && kAttrPlain[*p]) ++p;
      std::memcpy(out, run, static_cast<size_t>(p - run));
      out += p - run;
      if (p == end) break;
      const unsigned char c = *p;
      if (c >= 0x80) {
        const size_t n = XmlCharLength(p, end);
        if (n == 0) {
          FUsed = mark;
          return false;
        }
        std::memcpy(out, p, n);
        out += n;
        p += n;
        continue;
      }
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        FUsed = mark;
        return false;
      }
      out = Escape(static_cast<char>(c), out);
      ++p;
    }
    *out++ = '"';
    FUsed = static_cast<size_t>(out - FText.data());
    return true;
  }

  // A value whose characters need no escaping (numbers, dates, Base64).
  void PlainAttr(std::string_view name, std::string_view value) {
    uint8_t* out = Grow(name.size() + value.size() + 4);
    *out++ = ' ';
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '=';
    *out++ = '"';
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    out[value.size()] = '"';
  }

  // The most bytes one escaped character takes ("&quot;").
  static constexpr size_t kMaxEscapeLength = 6;
  // Texts up to this length are checked and escaped in one pass.
  static constexpr size_t kOnePassText = 4096;

  // The bytes an escaped character takes beyond its own one.
  static size_t EscapeLength(char c) {
    switch (c) {
      case '<': case '>': return 3;  // &lt; &gt;
      case '&': return 4;            // &amp;
      case '"': return 5;            // &quot;
      case '\n': case '\r': return 4;  // &#10; &#13;
      case '\t': return 3;           // &#9;
      default: return 0;
    }
  }
  static uint8_t* Put(uint8_t* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
  }
  static uint8_t* Escape(char c, uint8_t* out) {
    switch (c) {
      case '<': return Put(out, "&lt;");
      case '>': return Put(out, "&gt;");
      case '&': return Put(out, "&amp;");
      case '"': return Put(out, "&quot;");
      case '\n': return Put(out, "&#10;");
      case '\r': return Put(out, "&#13;");
      case '\t': return Put(out, "&#9;");
      default: *out = static_cast<uint8_t>(c); return out + 1;
    }
  }

  void Fields(const TFieldDefs& defs) {
    std::vector<std::string> names = AttrNames(defs);
    Start("FIELDS");
    for (int i = 0; i < defs.Count(); ++i) {
      const TFieldDef& def = defs[i];
      const TypeCode* code = CodeOf(def.DataType);
      if (!code)
        throw EDatabaseError("Cannot write data packet: field '" + def.Name + "' has the type " +
                             FieldTypeName(def.DataType) + ", which a data packet cannot carry");
      Start("FIELD");
      const std::string& attr = names[static_cast<size_t>(i)];
      Attr("attrname", attr);
      if (attr != def.Name) Attr("fieldname", def.Name);
      Attr("fieldtype", code->FieldType);
      if (code->SubType) Attr("SUBTYPE", code->SubType);
      if (HasDecimals(*code)) {
        if (def.Precision) Attr("WIDTH", std::to_string(def.Precision));
        if (def.Size) Attr("DECIMALS", std::to_string(def.Size));
      } else {
        if (def.Size && HasWidth(*code)) Attr("WIDTH", std::to_string(def.Size));
        if (WritesPrecision(def)) Attr("PRECISION", std::to_string(def.Precision));
      }
      if (def.Required) Attr("required", "true");
      if (!def.Origin.empty()) Attr("origin", def.Origin);
      if (def.DataType == ftDataSet) Fields(def.ChildDefs);
      End();
    }
    End();
  }

  void Rows(const TFieldDefs& defs, const RecordStore& rows) {
    std::vector<std::string> names = AttrNames(defs);
    std::vector<const TypeCode*> codes;
    for (const TFieldDef& def : defs) codes.push_back(CodeOf(def.DataType));
    for (size_t row = 0; row < rows.size(); ++row)
      Row(defs, names, codes, rows.Values(row), rows.Status(row), &rows, row);
  }

  // precision: the field's, for the digits of a second a time keeps.
  void Value(const std::string& name, const TypeCode& code, const Variant& v, int precision) {
    char buf[48];
    switch (code.ValueForm) {
      case Form::Text: {
        std::string_view text;
        if (v.IsBytes()) text = std::string_view(reinterpret_cast<const char*>(v.AsBytes().data()), v.AsBytes().size());
        else if (v.IsString()) text = v.AsStringView();
        else text = FScratch = v.ToString();
        if (TextAttr(name, text)) return;
        FBase64Name.assign(name).append(kBase64Suffix);
        ValueAttr(FBase64Name, Base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return;
      }
      case Form::Int: {
        const auto r = std::to_chars(buf, buf + sizeof buf, v.ToInt64());
        PlainAttr(name, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
        return;
      }
      case Form::Bool: PlainAttr(name, v.ToBool() ? "TRUE" : "FALSE"); return;
      case Form::Float: PlainAttr(name, std::string_view(buf, FloatText(v.ToDouble(), buf))); return;
      case Form::Decimal:
        if (v.IsDecimal()) PlainAttr(name, v.DecimalText());
        else PlainAttr(name, DecimalText(v));
        return;
      case Form::Money: PlainAttr(name, MoneyText(v.ToCurrency())); return;
      // Exact from a microsecond stamp, as fields keep dates and times.
      case Form::Date: PlainAttr(name, std::string_view(buf, DateText(USecStampDay(v.ToUSecStamp()), buf))); return;
      case Form::Time:
        PlainAttr(name, std::string_view(buf, TimeText(PacketUSec(v.ToUSecStamp(), precision), buf)));
        return;
      case Form::DateTime: {
        const int64_t stamp = v.ToUSecStamp();
        size_t n = DateText(USecStampDay(stamp), buf);
        buf[n++] = 'T';
        n += TimeText(PacketUSec(stamp, precision), buf + n);
        PlainAttr(name, std::string_view(buf, n));
        return;
      }
      case Form::Binary: {
        const Bytes& b = v.AsBytes();
        const std::string text = Base64Encode(b.data(), b.size());
        if (text.size() > kMaxPacketValueBytes) ValueAttr(name, text);  // refused with its message
        PlainAttr(name, text);
        return;
      }
      case Form::Nested: return;
    }
  }

  Bytes FText;
  size_t FUsed = 0;
  bool FOpenStartTag = false;              // "<NAME attrs" written, its ">" or "/>" not yet
  std::vector<std::string_view> FElements;  // open elements, names that outlive the writer's use
  std::vector<std::string> FNames;        // ROW attribute names of the top-level fields
  std::vector<const TypeCode*> FCodes;    // and their type codes
  std::string FScratch;                   // the text of a value that is no text
  std::string FBase64Name;                // the attribute of a value written in Base64
};


DataPacketWriter::DataPacketWriter(const TFieldDefs& defs) : FDefs(defs) {
  FImpl = std::make_unique<Impl>();
  FImpl->Begin(defs);
}

DataPacketWriter::~DataPacketWriter() = default;

void DataPacketWriter::WriteRow(const Variant* values, TUpdateStatus status) {
  FImpl->TopRow(FDefs, values, status, nullptr, 0);
}

Bytes DataPacketWriter::Finish() { return FImpl->Finish(); }

Bytes WriteDataPacket(const TFieldDefs& defs, const RecordStore& rows) {
  DataPacketWriter writer(defs);
  for (size_t row = 0; row < rows.size(); ++row)
    writer.FImpl->TopRow(defs, rows.Values(row), rows.Status(row), &rows, row);
  return writer.Finish();
}

}  // namespace qen::dataset_detail
