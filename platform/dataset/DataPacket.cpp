#include "platform/dataset/DataPacket.h"

#include "core/Base64.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/Codec.h"
#include "core/Exception.h"
#include "platform/dataset/Calendar.h"

namespace qen::dataset_detail {

namespace {

// How a field's values are written in a ROW attribute.
enum class Form { Text, Int, Bool, Float, Money, Date, Time, DateTime, Binary, Nested };

struct TypeCode {
  TFieldType Type;
  const char* FieldType;
  const char* SubType;  // null when the type has none
  Form ValueForm;
};

// Packet type names. Where one name serves several field types the
// SUBTYPE tells them apart; on reading, an unknown SUBTYPE falls back to
// the first entry of its name.
const TypeCode kTypeCodes[] = {
    {ftString, "string", nullptr, Form::Text},
    {ftFixedChar, "string", "FixedChar", Form::Text},
    {ftGuid, "string", "Guid", Form::Text},
    {ftWideString, "string.uni", nullptr, Form::Text},
    {ftFixedWideChar, "string.uni", "FixedChar", Form::Text},
    {ftShortint, "i1", nullptr, Form::Int},
    {ftSmallint, "i2", nullptr, Form::Int},
    {ftInteger, "i4", nullptr, Form::Int},
    {ftAutoInc, "i4", "Autoinc", Form::Int},
    {ftLargeint, "i8", nullptr, Form::Int},
    {ftByte, "ui1", nullptr, Form::Int},
    {ftWord, "ui2", nullptr, Form::Int},
    {ftLongWord, "ui4", nullptr, Form::Int},
    {ftBoolean, "boolean", nullptr, Form::Bool},
    {ftFloat, "r8", nullptr, Form::Float},
    {ftExtended, "r8", "Extended", Form::Float},
    {ftSingle, "r4", nullptr, Form::Float},
    {ftBCD, "fixed", nullptr, Form::Money},
    {ftCurrency, "fixed", "Money", Form::Money},
    {ftFMTBcd, "fixedFMT", nullptr, Form::Float},
    {ftDate, "date", nullptr, Form::Date},
    {ftTime, "time", nullptr, Form::Time},
    {ftDateTime, "dateTime", nullptr, Form::DateTime},
    {ftTimeStamp, "SQLdateTime", nullptr, Form::DateTime},
    {ftBlob, "bin.hex", "Binary", Form::Binary},
    {ftBytes, "bin.hex", "Bytes", Form::Binary},
    {ftVarBytes, "bin.hex", "VarBytes", Form::Binary},
    {ftGraphic, "bin.hex", "Graphic", Form::Binary},
    {ftTypedBinary, "bin.hex", "TypedBinary", Form::Binary},
    {ftMemo, "bin.hex", "Text", Form::Text},
    {ftWideMemo, "bin.hex", "WideText", Form::Text},
    {ftFmtMemo, "bin.hex", "Formatted", Form::Text},
    {ftDataSet, "nested", nullptr, Form::Nested},
};

const TypeCode* CodeOf(TFieldType type) {
  for (const TypeCode& c : kTypeCodes)
    if (c.Type == type) return &c;
  return nullptr;
}

const TypeCode* CodeOf(std::string_view fieldType, std::string_view subType) {
  const TypeCode* first = nullptr;
  for (const TypeCode& c : kTypeCodes) {
    if (fieldType != c.FieldType) continue;
    if (!first) first = &c;
    if ((c.SubType ? std::string_view(c.SubType) : std::string_view()) == subType) return &c;
  }
  return first;
}

// Suffix of the attribute that carries a text XML cannot hold, in Base64.
constexpr std::string_view kBase64Suffix = ".b64";

// True when XML 1.0 can carry the text unchanged: valid UTF-8 made of
// characters the format allows.
bool XmlSafe(std::string_view s) {
  if (!IsValidUtf8(s)) return false;
  for (char32_t c : Utf8ToU32(s)) {
    if (c == 0x9 || c == 0xA || c == 0xD) continue;
    if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

// Names usable as ROW attribute names: ASCII letters, digits and "_", not
// starting with a digit or "xml", never "RowState".
bool PlainName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  if (name.size() >= 3 && SameText(name.substr(0, 3), "xml")) return false;
  return name != "RowState";
}

std::vector<std::string> AttrNames(const TFieldDefs& defs) {
  std::vector<std::string> names;
  std::set<std::string> used{"RowState"};
  for (const TFieldDef& def : defs) {
    std::string base = def.Name;
    if (!PlainName(base)) {
      for (char& c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) c = '_';
      if (!PlainName(base)) base = "_" + base;
    }
    std::string name = base;
    for (int n = 2; used.count(name); ++n) name = base + "_" + std::to_string(n);
    used.insert(name);
    names.push_back(name);
  }
  return names;
}

std::string Pad(int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

std::string DateText(int64_t day) {
  CivilDate c = CivilFromDays(day);
  return Pad(c.Year, 4) + Pad(c.Month, 2) + Pad(c.Day, 2);
}

std::string TimeText(int64_t ms) {
  return Pad(ms / 3600000, 2) + ":" + Pad(ms / 60000 % 60, 2) + ":" + Pad(ms / 1000 % 60, 2) +
         Pad(ms % 1000, 3);
}

std::string FloatText(double d) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, p);
}

std::string MoneyText(Currency c) {
  uint64_t a = c.Scaled < 0 ? 0 - static_cast<uint64_t>(c.Scaled) : static_cast<uint64_t>(c.Scaled);
  std::string s = std::to_string(a / 10000) + "." + Pad(static_cast<int64_t>(a % 10000), 4);
  return c.Scaled < 0 ? "-" + s : s;
}

// ---------------------------------------------------------------------------
// Writing

class Writer {
public:
  Writer() {
    // The writer appends straight into FText; libxml2 owns the output
    // buffer and frees it with the writer.
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(
        [](void* context, const char* data, int len) {
          static_cast<std::string*>(context)->append(data, static_cast<size_t>(len));
          return len;
        },
        nullptr, &FText, nullptr);
    if (!out) throw EDatabaseError("Cannot write data packet: out of memory");
    FWriter = xmlNewTextWriter(out);
    if (!FWriter) {
      xmlOutputBufferClose(out);
      throw EDatabaseError("Cannot write data packet: out of memory");
    }
  }
  ~Writer() {
    if (FWriter) xmlFreeTextWriter(FWriter);
  }

  std::string Run(const TFieldDefs& defs, const RecordStore& rows) {
    Check(xmlTextWriterStartDocument(FWriter, "1.0", nullptr, "yes"));
    Start("DATAPACKET");
    Attr("Version", "2.0");
    Start("METADATA");
    Fields(defs);
    Start("PARAMS");
    End();
    End();
    Start("ROWDATA");
    Rows(defs, rows);
    End();
    End();
    Check(xmlTextWriterEndDocument(FWriter));
    xmlFreeTextWriter(FWriter);  // flushes the rest into FText
    FWriter = nullptr;
    return std::move(FText);
  }

private:
  static void Check(int rc) {
    if (rc < 0) throw EDatabaseError("Cannot write data packet: the XML writer failed");
  }
  void Start(const char* name) { Check(xmlTextWriterStartElement(FWriter, BAD_CAST name)); }
  void End() { Check(xmlTextWriterEndElement(FWriter)); }
  void Attr(std::string_view name, std::string_view value) {
    std::string n(name), v(value);
    Check(xmlTextWriterWriteAttribute(FWriter, BAD_CAST n.c_str(), BAD_CAST v.c_str()));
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
      if (code->ValueForm == Form::Money || def.DataType == ftFMTBcd) {
        if (def.Precision) Attr("WIDTH", std::to_string(def.Precision));
        if (def.Size) Attr("DECIMALS", std::to_string(def.Size));
      } else {
        if (def.Size) Attr("WIDTH", std::to_string(def.Size));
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
    for (const Record& r : rows) {
      Start("ROW");
      if (r.Status == TUpdateStatus::usInserted) Attr("RowState", "4");
      if (r.Status == TUpdateStatus::usModified) Attr("RowState", "8");
      for (int i = 0; i < defs.Count(); ++i) {
        const Variant& v = r.Values[static_cast<size_t>(i)];
        if (defs[i].DataType == ftDataSet || v.IsClear()) continue;
        Value(names[static_cast<size_t>(i)], *CodeOf(defs[i].DataType), v);
      }
      for (int i = 0; i < defs.Count(); ++i) {
        const RecordStorePtr& nested = r.Nested[static_cast<size_t>(i)];
        if (defs[i].DataType != ftDataSet || !nested || nested->empty()) continue;
        Start(names[static_cast<size_t>(i)].c_str());
        Rows(defs[i].ChildDefs, *nested);
        End();
      }
      End();
    }
  }

  void Value(const std::string& name, const TypeCode& code, const Variant& v) {
    switch (code.ValueForm) {
      case Form::Text: {
        std::string s = v.IsBytes() ? std::string(v.AsBytes().begin(), v.AsBytes().end()) : v.ToString();
        if (XmlSafe(s))
          Attr(name, s);
        else
          Attr(name + std::string(kBase64Suffix),
               Base64Encode(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
        return;
      }
      case Form::Int: Attr(name, std::to_string(v.ToInt64())); return;
      case Form::Bool: Attr(name, v.ToBool() ? "TRUE" : "FALSE"); return;
      case Form::Float: Attr(name, FloatText(v.ToDouble())); return;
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

  std::string FText;
  xmlTextWriterPtr FWriter = nullptr;
};

// ---------------------------------------------------------------------------
// Reading: a streaming pass over the document, so a large packet never
// exists twice in memory as a tree and as records.

[[noreturn]] void Malformed(const std::string& what) {
  throw EDatabaseError("Cannot read data packet: " + what);
}

struct FieldLayout {
  std::vector<std::string> AttrNames;
  std::vector<const TypeCode*> Codes;
  std::vector<FieldLayout> Children;  // per field; used for nested fields
};

bool ParseInt(std::string_view s, int64_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseDigits(std::string_view s, size_t pos, size_t n, int64_t& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool ParseDate(std::string_view s, int64_t& day) {
  int64_t y, m, d;
  if (!ParseDigits(s, 0, 4, y) || !ParseDigits(s, 4, 2, m) || !ParseDigits(s, 6, 2, d)) return false;
  if (!ValidCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) return false;
  day = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  return true;
}

bool ParseTime(std::string_view s, int64_t& ms) {
  int64_t h, n, sec, milli;
  if (s.size() != 11 || s[2] != ':' || s[5] != ':') return false;
  if (!ParseDigits(s, 0, 2, h) || !ParseDigits(s, 3, 2, n) || !ParseDigits(s, 6, 2, sec) ||
      !ParseDigits(s, 8, 3, milli))
    return false;
  if (h > 23 || n > 59 || sec > 59) return false;
  ms = ((h * 60 + n) * 60 + sec) * 1000 + milli;
  return true;
}

bool ParseMoney(std::string_view s, int64_t& scaled) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (whole.empty() || frac.size() > 4 || (dot != std::string_view::npos && frac.empty())) return false;
  uint64_t w = 0;
  auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), w);
  if (ec != std::errc() || p != whole.data() + whole.size()) return false;
  int64_t f = 0;
  if (!frac.empty() && !ParseDigits(frac, 0, frac.size(), f)) return false;
  for (size_t i = frac.size(); i < 4; ++i) f *= 10;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (w > (kMax + 1) / 10000) return false;
  uint64_t total = w * 10000 + static_cast<uint64_t>(f);
  if (total > kMax + (negative ? 1 : 0)) return false;
  scaled = negative ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
  return true;
}

bool InRange(TFieldType t, int64_t v) {
  switch (t) {
    case ftShortint: return v >= -128 && v <= 127;
    case ftByte: return v >= 0 && v <= 255;
    case ftSmallint: return v >= -32768 && v <= 32767;
    case ftWord: return v >= 0 && v <= 65535;
    case ftLongWord: return v >= 0 && v <= 4294967295LL;
    case ftLargeint: return true;
    default: return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  }
}

// The value of a row attribute; false when the text is not a value of the
// field's type.
bool DecodeValue(const TypeCode& code, const std::string& text, bool base64, Variant& out) {
  if (base64) {
    Bytes b;
    if (code.ValueForm != Form::Text || !TryBase64DecodeStrict(text, b)) return false;
    out = Variant(std::string(b.begin(), b.end()));
    return true;
  }
  switch (code.ValueForm) {
    case Form::Text:
      out = Variant(text);
      return true;
    case Form::Int: {
      int64_t v;
      if (!ParseInt(text, v) || !InRange(code.Type, v)) return false;
      out = code.Type == ftLargeint || code.Type == ftLongWord ? Variant::FromInt64(v)
                                                               : Variant(static_cast<int32_t>(v));
      return true;
    }
    case Form::Bool:
      if (SameText(text, "TRUE") || text == "1") out = Variant(true);
      else if (SameText(text, "FALSE") || text == "0") out = Variant(false);
      else return false;
      return true;
    case Form::Float: {
      double d;
      if (text == "NAN") d = std::numeric_limits<double>::quiet_NaN();
      else if (text == "INF") d = std::numeric_limits<double>::infinity();
      else if (text == "-INF") d = -std::numeric_limits<double>::infinity();
      else {
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || p != text.data() + text.size() || text.empty() || !std::isfinite(d))
          return false;
      }
      out = Variant(d);
      return true;
    }
    case Form::Money: {
      int64_t scaled;
      if (!ParseMoney(text, scaled)) return false;
      out = Variant(Currency{scaled});
      return true;
    }
    case Form::Date: {
      int64_t day;
      if (text.size() != 8 || !ParseDate(text, day)) return false;
      out = Variant::FromDate(JoinDateTime(day, 0));
      return true;
    }
    case Form::Time: {
      int64_t ms;
      if (!ParseTime(text, ms)) return false;
      out = Variant::FromDate(JoinDateTime(0, ms));
      return true;
    }
    case Form::DateTime: {
      int64_t day, ms;
      if (text.size() != 20 || text[8] != 'T' || !ParseDate(text.substr(0, 8), day) ||
          !ParseTime(std::string_view(text).substr(9), ms))
        return false;
      out = Variant::FromDate(JoinDateTime(day, ms));
      return true;
    }
    case Form::Binary: {
      Bytes b;
      if (!TryBase64DecodeStrict(text, b)) return false;
      out = Variant(std::move(b));
      return true;
    }
    case Form::Nested:
      return false;
  }
  return false;
}


class Reader {
public:
  explicit Reader(std::string_view xml) {
    FReader = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!FReader) Malformed("out of memory");
    // The first error libxml2 reports, with its line, becomes our message.
    xmlTextReaderSetStructuredErrorHandler(
        FReader,
        [](void* context, auto error) {
          auto* self = static_cast<Reader*>(context);
          if (!error || error->level < XML_ERR_ERROR || !self->FError.empty()) return;
          std::string msg = error->message ? error->message : "unknown error";
          while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
          self->FError = "not well-formed XML (line " + std::to_string(error->line) + "): " + msg;
        },
        this);
  }
  ~Reader() { xmlFreeTextReader(FReader); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  PacketContent Run() {
    PacketContent content;
    content.Rows = std::make_shared<RecordStore>();
    // The root element; a document type declaration before it is refused,
    // so no entity is ever declared, let alone expanded.
    while (true) {
      if (!Read()) Malformed("the root element is missing, not <DATAPACKET>");
      int type = xmlTextReaderNodeType(FReader);
      if (type == XML_READER_TYPE_DOCUMENT_TYPE) Malformed("a document type declaration is not allowed");
      if (type == XML_READER_TYPE_ELEMENT) break;
    }
    if (Name() != "DATAPACKET") Malformed("the root element is <" + std::string(Name()) + ">, not <DATAPACKET>");
    bool haveFields = false;
    FieldLayout layout;
    int rootDepth = 0;
    if (!Empty()) {
      while (NextChild(rootDepth, "DATAPACKET")) {
        if (Name() == "METADATA" && !haveFields) {
          if (Empty()) continue;
          while (NextChild(rootDepth + 1, "METADATA")) {
            if (Name() == "FIELDS" && !haveFields) {
              haveFields = true;
              ReadFields(content.Defs, layout);
            } else {
              Skip();
            }
          }
        } else if (Name() == "ROWDATA") {
          if (!haveFields) Malformed("<METADATA> with <FIELDS> must come before <ROWDATA>");
          if (!Empty()) ReadRows(content.Defs, layout, *content.Rows, "ROWDATA");
        } else {
          Skip();
        }
      }
    }
    if (!haveFields) Malformed("<METADATA> with <FIELDS> is missing");
    // The rest must still be well-formed.
    while (Read()) {
    }
    return content;
  }

private:
  bool Read() {
    int rc = xmlTextReaderRead(FReader);
    if (rc < 0 || !FError.empty()) Malformed(FError.empty() ? "not well-formed XML" : FError);
    return rc == 1;
  }

  std::string_view Name() const {
    const xmlChar* n = xmlTextReaderConstName(FReader);
    return n ? reinterpret_cast<const char*>(n) : "";
  }

  std::string_view Value() const {
    const xmlChar* v = xmlTextReaderConstValue(FReader);
    return v ? reinterpret_cast<const char*>(v) : "";
  }

  bool Empty() const { return xmlTextReaderIsEmptyElement(FReader) == 1; }

  // Moves to the next child element of the element at parentDepth; false at
  // that element's end. Text other than blanks is refused.
  bool NextChild(int parentDepth, const std::string& where) {
    while (Read()) {
      int type = xmlTextReaderNodeType(FReader);
      int depth = xmlTextReaderDepth(FReader);
      if (type == XML_READER_TYPE_END_ELEMENT && depth == parentDepth) return false;
      if (type == XML_READER_TYPE_ELEMENT && depth == parentDepth + 1) return true;
      if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA)
        Malformed("unexpected text inside " + where);
      if (type == XML_READER_TYPE_ENTITY_REFERENCE) Malformed("unexpected entity reference inside " + where);
    }
    Malformed("the document ends inside " + where);
  }

  // Skips the current element with everything inside it.
  void Skip() {
    if (Empty()) return;
    int depth = xmlTextReaderDepth(FReader);
    while (Read())
      if (xmlTextReaderNodeType(FReader) == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(FReader) == depth)
        return;
    Malformed("the document ends inside <" + std::string(Name()) + ">");
  }

  std::map<std::string, std::string, std::less<>> Attributes() {
    std::map<std::string, std::string, std::less<>> attrs;
    if (xmlTextReaderMoveToFirstAttribute(FReader) == 1) {
      do {
        attrs.emplace(std::string(Name()), std::string(Value()));
      } while (xmlTextReaderMoveToNextAttribute(FReader) == 1);
      xmlTextReaderMoveToElement(FReader);
    }
    return attrs;
  }

  static int SizeAttr(const std::map<std::string, std::string, std::less<>>& attrs, const char* name,
                      const std::string& field) {
    auto it = attrs.find(name);
    if (it == attrs.end()) return 0;
    const std::string& v = it->second;
    int out = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || p != v.data() + v.size() || out < 0)
      Malformed("field '" + field + "' has the " + name + " \"" + v + "\", which is not a size");
    return out;
  }

  // Reads the FIELD elements of the FIELDS element the reader is on.
  void ReadFields(TFieldDefs& defs, FieldLayout& layout) {
    if (Empty()) return;
    const int depth = xmlTextReaderDepth(FReader);
    std::set<std::string> attrNames;
    while (NextChild(depth, "FIELDS")) {
      if (Name() != "FIELD") Malformed("unexpected element <" + std::string(Name()) + "> inside FIELDS");
      auto attrs = Attributes();
      auto get = [&](const char* key) -> const std::string* {
        auto it = attrs.find(key);
        return it == attrs.end() ? nullptr : &it->second;
      };
      const std::string* attr = get("attrname");
      if (!attr || attr->empty()) Malformed("a FIELD has no attrname");
      if (xmlValidateNameValue(BAD_CAST attr->c_str()) == 0 || attr->find(':') != std::string::npos ||
          *attr == "RowState")
        Malformed("the attrname \"" + *attr + "\" cannot name a row attribute");
      if (!attrNames.insert(*attr).second) Malformed("the attrname \"" + *attr + "\" appears twice");
      std::string name = get("fieldname") ? *get("fieldname") : *attr;
      const std::string* fieldType = get("fieldtype");
      if (!fieldType) Malformed("field '" + name + "' has no fieldtype");
      const TypeCode* code = CodeOf(*fieldType, get("SUBTYPE") ? *get("SUBTYPE") : std::string());
      if (!code) Malformed("field '" + name + "' has the unknown fieldtype \"" + *fieldType + "\"");
      if (defs.Find(name)) Malformed("the field name '" + name + "' appears twice");
      TFieldDef& def = defs.Add(name, code->Type);
      if (code->ValueForm == Form::Money || code->Type == ftFMTBcd) {
        def.Precision = SizeAttr(attrs, "WIDTH", name);
        def.Size = SizeAttr(attrs, "DECIMALS", name);
      } else {
        def.Size = SizeAttr(attrs, "WIDTH", name);
        def.Precision = SizeAttr(attrs, "PRECISION", name);
      }
      if (const std::string* req = get("required")) {
        if (SameText(*req, "true")) def.Required = true;
        else if (!SameText(*req, "false")) Malformed("field '" + name + "' has required=\"" + *req + "\"");
      }
      if (const std::string* origin = get("origin")) def.Origin = *origin;
      layout.AttrNames.push_back(*attr);
      layout.Codes.push_back(code);
      layout.Children.emplace_back();
      if (code->Type != ftDataSet) {
        Skip();
        continue;
      }
      bool haveSub = false;
      if (!Empty()) {
        while (NextChild(depth + 1, "FIELD")) {
          if (Name() == "FIELDS" && !haveSub) {
            haveSub = true;
            ReadFields(def.ChildDefs, layout.Children.back());
          } else {
            Skip();
          }
        }
      }
      if (!haveSub) Malformed("nested field '" + name + "' has no FIELDS");
      if (def.ChildDefs.Count() == 0) Malformed("nested field '" + name + "' has no fields");
    }
  }

  // Reads the ROW elements inside the element the reader is on.
  void ReadRows(const TFieldDefs& defs, const FieldLayout& layout, RecordStore& rows, const std::string& where) {
    const int parentDepth = xmlTextReaderDepth(FReader);
    std::map<std::string, int, std::less<>> byAttr;
    for (size_t i = 0; i < layout.AttrNames.size(); ++i) byAttr[layout.AttrNames[i]] = static_cast<int>(i);
    while (NextChild(parentDepth, where)) {
      if (Name() != "ROW") Malformed("unexpected element <" + std::string(Name()) + "> in " + where);
      auto here = [&] { return where + " row " + std::to_string(rows.size() + 1); };
      Record r = MakeEmptyRecord(defs);
      r.Status = TUpdateStatus::usUnmodified;
      if (xmlTextReaderMoveToFirstAttribute(FReader) == 1) {
        do {
          std::string_view name = Name();
          std::string_view text = Value();
          if (name == "RowState") {
            if (text == "4") r.Status = TUpdateStatus::usInserted;
            else if (text == "8") r.Status = TUpdateStatus::usModified;
            else if (text != "0" && !text.empty())
              Malformed(here() + " has the unknown RowState \"" + std::string(text) + "\"");
            continue;
          }
          auto it = byAttr.find(name);
          bool base64 = false;
          if (it == byAttr.end() && name.size() > kBase64Suffix.size() &&
              name.substr(name.size() - kBase64Suffix.size()) == kBase64Suffix) {
            base64 = true;
            it = byAttr.find(name.substr(0, name.size() - kBase64Suffix.size()));
          }
          if (it == byAttr.end()) continue;  // attributes of later format versions
          const TypeCode& code = *layout.Codes[static_cast<size_t>(it->second)];
          Variant v;
          std::string value(text);
          if (code.ValueForm == Form::Nested || !DecodeValue(code, value, base64, v))
            Malformed(here() + ": \"" + value + "\" is not a valid value of field '" + defs[it->second].Name +
                      "' (" + code.FieldType + ")");
          r.Values[static_cast<size_t>(it->second)] = std::move(v);
        } while (xmlTextReaderMoveToNextAttribute(FReader) == 1);
        xmlTextReaderMoveToElement(FReader);
      }
      if (!Empty()) {
        int depth = parentDepth + 1;
        while (NextChild(depth, here())) {
          auto it = byAttr.find(Name());
          if (it == byAttr.end() || layout.Codes[static_cast<size_t>(it->second)]->ValueForm != Form::Nested)
            Malformed("unexpected element <" + std::string(Name()) + "> in " + here());
          size_t i = static_cast<size_t>(it->second);
          if (!Empty())
            ReadRows(defs[it->second].ChildDefs, layout.Children[i], *r.Nested[i],
                     here() + " field '" + defs[it->second].Name + "'");
        }
      }
      rows.push_back(std::move(r));
    }
  }

  xmlTextReaderPtr FReader = nullptr;
  std::string FError;
};

}  // namespace

std::string WriteDataPacket(const TFieldDefs& defs, const RecordStore& rows) {
  xmlInitParser();
  return Writer().Run(defs, rows);
}

PacketContent ReadDataPacket(std::string_view xml) {
  xmlInitParser();
  if (xml.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    Malformed("the packet is too large");
  if (xml.empty()) Malformed("not well-formed XML: the packet is empty");
  return Reader(xml).Run();
}

}  // namespace qen::dataset_detail
