#include "platform/dataset/DataPacket.h"

#include <libxml/parser.h>
#include <libxml/xmlwriter.h>

#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Exception.h"
#include "platform/dataset/Calendar.h"
#include "platform/dataset/PacketFormat.h"

namespace qen::dataset_detail {

class DataPacketWriter::Impl {
public:
  Impl() {
    // The writer appends straight into FText, the packet's final byte
    // array; libxml2 owns the output buffer and frees it with the writer.
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(
        [](void* context, const char* data, int len) {
          auto* self = static_cast<Impl*>(context);
          if (self->FText.size() + static_cast<size_t>(len) > kMaxPacketBytes) {
            self->FTooLarge = true;
            return -1;
          }
          self->FText.insert(self->FText.end(), data, data + len);
          return len;
        },
        nullptr, this, nullptr);
    if (!out) throw EDatabaseError("Cannot write data packet: out of memory");
    FWriter = xmlNewTextWriter(out);
    if (!FWriter) {
      xmlOutputBufferClose(out);
      throw EDatabaseError("Cannot write data packet: out of memory");
    }
  }
  ~Impl() {
    if (FWriter) xmlFreeTextWriter(FWriter);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void Begin(const TFieldDefs& defs) {
    // With an encoding named, libxml2 writes characters as they are
    // instead of as character references.
    Check(xmlTextWriterStartDocument(FWriter, "1.0", "UTF-8", "yes"));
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
      Value(names[i], *codes[i], v);
    }
    if (store && store->HasNested()) {
      for (size_t i = 0; i < codes.size(); ++i) {
        const RecordStorePtr& nested = store->Nested(row, i);
        if (codes[i]->ValueForm != Form::Nested || !nested || nested->empty()) continue;
        Start(names[i].c_str());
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
    Check(xmlTextWriterEndDocument(FWriter));
    xmlFreeTextWriter(FWriter);  // flushes the rest into FText
    FWriter = nullptr;
    Check(FTooLarge ? -1 : 0);
    return std::move(FText);
  }

private:
  void Check(int rc) const {
    if (rc >= 0) return;
    if (FTooLarge)
      throw EDatabaseError("Cannot write data packet: it would be larger than " + std::to_string(kMaxPacketBytes) +
                           " bytes, the most a packet can hold");
    throw EDatabaseError("Cannot write data packet: the XML writer failed");
  }
  void Start(const char* name) { Check(xmlTextWriterStartElement(FWriter, BAD_CAST name)); }
  void End() { Check(xmlTextWriterEndElement(FWriter)); }
  void Attr(const std::string& name, const std::string& value) {
    if (value.size() > kMaxPacketValueBytes)
      throw EDatabaseError("Cannot write data packet: the value of '" + name + "' takes " +
                           std::to_string(value.size()) + " bytes of text, more than the " +
                           std::to_string(kMaxPacketValueBytes) + " a packet can carry in one value");
    Check(xmlTextWriterWriteAttribute(FWriter, BAD_CAST name.c_str(), BAD_CAST value.c_str()));
  }
  void Attr(const char* name, const char* value) {
    Check(xmlTextWriterWriteAttribute(FWriter, BAD_CAST name, BAD_CAST value));
  }
  void Attr(const char* name, const std::string& value) {
    Check(xmlTextWriterWriteAttribute(FWriter, BAD_CAST name, BAD_CAST value.c_str()));
  }
  void Attr(const std::string& name, const char* value) {
    Check(xmlTextWriterWriteAttribute(FWriter, BAD_CAST name.c_str(), BAD_CAST value));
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
        if (def.Precision) Attr("PRECISION", std::to_string(def.Precision));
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

  void Value(const std::string& name, const TypeCode& code, const Variant& v) {
    switch (code.ValueForm) {
      case Form::Text: {
        if (v.IsBytes()) FScratch.assign(v.AsBytes().begin(), v.AsBytes().end());
        else if (v.IsString()) FScratch.assign(v.AsStringView());
        else FScratch = v.ToString();
        if (XmlSafe(FScratch))
          Attr(name, FScratch);
        else
          Attr(name + std::string(kBase64Suffix),
               Base64Encode(reinterpret_cast<const uint8_t*>(FScratch.data()), FScratch.size()));
        return;
      }
      case Form::Int: Attr(name, std::to_string(v.ToInt64())); return;
      case Form::Bool: Attr(name, v.ToBool() ? "TRUE" : "FALSE"); return;
      case Form::Float: Attr(name, FloatText(v.ToDouble())); return;
      case Form::Decimal: Attr(name, DecimalText(v)); return;
      case Form::Money: Attr(name, MoneyText(v.ToCurrency())); return;
      case Form::Date: Attr(name, DateText(SplitDateTime(v.ToDateTime()).Day)); return;
      case Form::Time: Attr(name, TimeText(SplitDateTime(v.ToDateTime()).MSec)); return;
      case Form::DateTime: {
        DayAndMSec p = SplitDateTime(v.ToDateTime());
        Attr(name, DateText(p.Day) + "T" + TimeText(p.MSec));
        return;
      }
      case Form::Binary: {
        const Bytes& b = v.AsBytes();
        Attr(name, Base64Encode(b.data(), b.size()));
        return;
      }
      case Form::Nested: return;
    }
  }

  Bytes FText;
  bool FTooLarge = false;
  xmlTextWriterPtr FWriter = nullptr;
  std::vector<std::string> FNames;        // ROW attribute names of the top-level fields
  std::vector<const TypeCode*> FCodes;    // and their type codes
  std::string FScratch;                   // the text of the value being written
};


DataPacketWriter::DataPacketWriter(const TFieldDefs& defs) : FDefs(defs) {
  xmlInitParser();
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
