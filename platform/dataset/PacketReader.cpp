// Reading data packets in one pass over the packet's bytes (never copied,
// never a document tree), filling the field definitions and the record
// store as the elements go by. A packet in the form the writer writes is
// read by a strict scanner of its own (the pages of a table dump are read
// millions of rows at a time); anything else the scanner does not take on
// (comments, other prologs, raw line breaks in values, anything malformed)
// is read by libxml2's SAX2 parser, which gives every error its message.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/Codec.h"
#include "core/Exception.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/PacketFormat.h"

namespace qen::dataset_detail {

namespace {

[[noreturn]] void Malformed(const std::string& what) { throw EDatabaseError("Cannot read data packet: " + what); }

// Hash and equality for looking names up by a string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
using NameIndex = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

// What one nested store costs beside its rows: the shared pointer's block
// and the store's vectors.
constexpr size_t kNestedStoreCost = 128;

struct FieldLayout {
  std::vector<std::string> AttrNames;
  std::vector<const TypeCode*> Codes;
  std::vector<FieldLayout> Children;  // per field; used for nested fields
  NameIndex ByAttr;                   // filled when the first rows start
  size_t RowCost = 0;                 // the memory one row takes, filled with ByAttr
  bool Prepared = false;

  void Prepare() {
    if (Prepared) return;
    Prepared = true;
    for (size_t i = 0; i < AttrNames.size(); ++i) ByAttr.emplace(AttrNames[i], static_cast<int>(i));
    RowCost = sizeof(TUpdateStatus) + Codes.size() * sizeof(Variant);
    bool nested = false;
    for (const TypeCode* code : Codes)
      if (code->ValueForm == Form::Nested) RowCost += kNestedStoreCost, nested = true;
    if (nested) RowCost += Codes.size() * sizeof(RecordStorePtr);
  }
};

enum class Ctx { Document, DataPacket, Metadata, Fields, Field, Rows, Row, Skip };

// One open element and what its children go into.
struct Frame {
  explicit Frame(Ctx kind, TFieldDefs* defs = nullptr, FieldLayout* layout = nullptr, RecordStore* store = nullptr,
                 size_t row = 0)
      : Kind(kind), Defs(defs), Layout(layout), Store(store), RowIndex(row) {}

  Ctx Kind;
  TFieldDefs* Defs = nullptr;      // Fields, Field (the nested field's), Rows, Row
  FieldLayout* Layout = nullptr;   // likewise
  RecordStore* Store = nullptr;    // Rows, Row
  size_t RowIndex = 0;             // Row
  size_t Parent = 0;               // Row: the frame of its rows, which names it in messages
  std::string Where;               // Rows: for messages; Field: the field's name
  bool HaveSub = false;            // Field: its FIELDS were read
  std::unique_ptr<std::unordered_set<std::string>> AttrNamesSeen;  // Fields
};

// One attribute of a start tag: its prefix (empty when none), local name
// and value, decoded.
struct AttrView {
  std::string_view Prefix;
  std::string_view LocalName;
  std::string_view Val;
};

// The attributes of a start tag.
struct Attrs {
  const AttrView* P;
  int Count;
  std::string_view Local(int i) const { return P[i].LocalName; }
  bool HasPrefix(int i) const { return !P[i].Prefix.empty(); }
  std::string_view Value(int i) const { return P[i].Val; }
  std::string Name(int i) const {
    if (!HasPrefix(i)) return std::string(Local(i));
    return std::string(P[i].Prefix) + ":" + std::string(Local(i));
  }
};

class Reader {
public:
  explicit Reader(std::string_view xml)
      : FXml(xml), FValueBudget(std::max(kMinPacketValueBudget, xml.size() * kPacketValueBudgetPerByte)) {}
  ~Reader() {
    if (FCtxt) xmlFreeParserCtxt(FCtxt);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads the packet with the scanner of the writer's form; false when the
  // packet holds anything the scanner leaves to libxml2, or is wrong (the
  // libxml2 reading then says what and where).
  bool RunScanner();
  PacketContent Content() { return std::move(FContent); }

  PacketContent Run() {
    FContent.Rows = std::make_shared<RecordStore>();
    FCtxt = xmlNewParserCtxt();
    if (!FCtxt) Malformed("out of memory");
    xmlSAXHandler* sax = FCtxt->sax;
    std::memset(sax, 0, sizeof *sax);
    sax->initialized = XML_SAX2_MAGIC;
    sax->startElementNs = &Reader::OnStart;
    sax->endElementNs = &Reader::OnEnd;
    sax->characters = &Reader::OnText;
    sax->ignorableWhitespace = &Reader::OnText;
    sax->cdataBlock = &Reader::OnCData;
    sax->internalSubset = &Reader::OnDoctype;
    // The first error libxml2 reports, with its line, becomes our message.
    sax->serror = [](void* context, auto error) {
      auto* self = static_cast<Reader*>(context);
      if (!error || error->level < XML_ERR_ERROR || !self->FError.empty() || self->FFailure) return;
      std::string msg = error->message ? error->message : "unknown error";
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
      self->FError = "not well-formed XML (line " + std::to_string(error->line) + "): " + msg;
    };
    FCtxt->userData = this;
    // XML_PARSE_HUGE lifts libxml2's 10 MB limit on one attribute value
    // (the writer writes texts and blobs of any size) and with it the depth
    // limit, which OnStart puts back as kMaxPacketDepth. No network, no
    // DTD loading; a document type declaration is refused outright, so no
    // entity is ever declared, let alone expanded.
    xmlCtxtUseOptions(FCtxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    // Attribute values with "&" and character references decoded, as a
    // reader of values wants them (without this libxml2 hands "&" on as
    // "&#38;" for a tree builder to decode). With no document type
    // declaration there is no entity beyond the predefined ones to expand.
    FCtxt->replaceEntities = 1;
    // libxml2 pulls the packet through a callback a few kilobytes at a
    // time, so it holds a window of the text and never a copy of it all.
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateIO(
        [](void* context, char* out, int len) {
          auto* self = static_cast<Reader*>(context);
          const size_t n = std::min(static_cast<size_t>(len), self->FXml.size() - self->FFed);
          std::memcpy(out, self->FXml.data() + self->FFed, n);
          self->FFed += n;
          return static_cast<int>(n);
        },
        nullptr, this, XML_CHAR_ENCODING_NONE);
    if (!buffer) Malformed("out of memory");
    xmlParserInputPtr input = xmlNewIOInputStream(FCtxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
      xmlFreeParserInputBuffer(buffer);
      Malformed("out of memory");
    }
    inputPush(FCtxt, input);
    FFrames.push_back(Frame{Ctx::Document});
    xmlParseDocument(FCtxt);
    if (FFailure) std::rethrow_exception(FFailure);
    if (!FError.empty()) Malformed(FError);
    if (!FCtxt->wellFormed) Malformed("not well-formed XML");
    if (!FSawRoot) Malformed("the root element is missing, not <DATAPACKET>");
    return std::move(FContent);
  }

private:
  // Our own failures stop the parser; the exception is raised again once
  // libxml2 has returned, never thrown through it.
  template <typename F>
  void Guard(F&& body) {
    if (FFailure || !FError.empty()) return;
    try {
      body();
    } catch (...) {
      FFailure = std::current_exception();
      xmlStopParser(FCtxt);
    }
  }

  // libxml2 hands five pointers per attribute: local name, prefix, URI,
  // value, value end.
  static void OnStart(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                      int attrCount, int, const xmlChar** attrs) {
    auto* self = static_cast<Reader*>(ctx);
    self->Guard([&] {
      std::string name = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : std::string();
      name += reinterpret_cast<const char*>(local);
      self->FAttrs.clear();
      for (int i = 0; i < attrCount; ++i) {
        const xmlChar** a = attrs + static_cast<ptrdiff_t>(i) * 5;
        const auto* begin = reinterpret_cast<const char*>(a[3]);
        const auto* end = reinterpret_cast<const char*>(a[4]);
        self->FAttrs.push_back(AttrView{a[1] ? std::string_view(reinterpret_cast<const char*>(a[1])) : std::string_view(),
                                        reinterpret_cast<const char*>(a[0]),
                                        std::string_view(begin, static_cast<size_t>(end - begin))});
      }
      self->Start(name, Attrs{self->FAttrs.data(), attrCount});
    });
  }

  static void OnEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* self = static_cast<Reader*>(ctx);
    self->Guard([&] { self->End(); });
  }

  static void OnText(void* ctx, const xmlChar* text, int len) {
    auto* self = static_cast<Reader*>(ctx);
    self->Guard([&] {
      for (int i = 0; i < len; ++i) {
        const xmlChar c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        self->UnexpectedText();
      }
    });
  }

  static void OnCData(void* ctx, const xmlChar*, int) {
    auto* self = static_cast<Reader*>(ctx);
    self->Guard([&] { self->UnexpectedText(); });
  }

  static void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* self = static_cast<Reader*>(ctx);
    self->Guard([] { Malformed("a document type declaration is not allowed"); });
  }

  std::string WhereOf(const Frame& f) const {
    switch (f.Kind) {
      case Ctx::DataPacket: return "DATAPACKET";
      case Ctx::Metadata: return "METADATA";
      case Ctx::Fields: return "FIELDS";
      case Ctx::Field: return "FIELD";
      case Ctx::Rows: return f.Where;
      case Ctx::Row: return RowName(f);
      default: return "the document";
    }
  }

  std::string RowName(const Frame& row) const {
    return FFrames[row.Parent].Where + " row " + std::to_string(row.RowIndex + 1);
  }

  void UnexpectedText() {
    const Frame& top = FFrames.back();
    if (top.Kind == Ctx::Skip) return;
    Malformed("unexpected text inside " + WhereOf(top));
  }

  // Where the reading stands: the line (for messages) and the bytes read.
  long Line() const { return FCtxt ? xmlSAX2GetLineNumber(FCtxt) : 0; }
  size_t Consumed() const {
    if (!FCtxt) return FScanAt;
    return static_cast<size_t>(std::max<long>(xmlByteConsumed(FCtxt), 0));
  }

  void Start(std::string_view name, const Attrs& attrs) {
    if (static_cast<int>(FFrames.size()) - 1 > kMaxPacketDepth)
      Malformed("the packet is nested deeper than " + std::to_string(kMaxPacketDepth) + " elements (line " +
                std::to_string(Line()) + ")");
    Frame& top = FFrames.back();
    switch (top.Kind) {
      case Ctx::Document:
        if (name != "DATAPACKET") Malformed("the root element is <" + std::string(name) + ">, not <DATAPACKET>");
        FSawRoot = true;
        return Push(Frame{Ctx::DataPacket});
      case Ctx::DataPacket:
        if (name == "METADATA" && !FHaveFields) return Push(Frame{Ctx::Metadata});
        if (name == "ROWDATA") {
          if (!FHaveFields) Malformed("<METADATA> with <FIELDS> must come before <ROWDATA>");
          FLayout.Prepare();
          Frame rows{Ctx::Rows, &FContent.Defs, &FLayout, FContent.Rows.get()};
          rows.Where = "ROWDATA";
          return Push(std::move(rows));
        }
        return Push(Frame{Ctx::Skip});
      case Ctx::Metadata:
        if (name == "FIELDS" && !FHaveFields) {
          FHaveFields = true;
          return PushFields(&FContent.Defs, &FLayout);
        }
        return Push(Frame{Ctx::Skip});
      case Ctx::Fields:
        if (name != "FIELD") Malformed("unexpected element <" + std::string(name) + "> inside FIELDS");
        return StartField(top, attrs);
      case Ctx::Field:
        if (name == "FIELDS" && !top.HaveSub) {
          top.HaveSub = true;
          return PushFields(top.Defs, top.Layout);
        }
        return Push(Frame{Ctx::Skip});
      case Ctx::Rows:
        if (name != "ROW") Malformed("unexpected element <" + std::string(name) + "> in " + top.Where);
        return StartRow(top, attrs);
      case Ctx::Row: {
        auto it = top.Layout->ByAttr.find(name);
        if (it == top.Layout->ByAttr.end() ||
            top.Layout->Codes[static_cast<size_t>(it->second)]->ValueForm != Form::Nested)
          Malformed("unexpected element <" + std::string(name) + "> in " + RowName(top));
        const size_t i = static_cast<size_t>(it->second);
        FieldLayout& child = top.Layout->Children[i];
        child.Prepare();
        TFieldDefs& childDefs = (*top.Defs)[static_cast<int>(i)].ChildDefs;
        Frame rows{Ctx::Rows, &childDefs, &child, top.Store->Nested(top.RowIndex, i).get()};
        rows.Where = RowName(top) + " field '" + (*top.Defs)[static_cast<int>(i)].Name + "'";
        return Push(std::move(rows));
      }
      case Ctx::Skip:
        return Push(Frame{Ctx::Skip});
    }
  }

  void End() {
    const Frame& done = FFrames.back();
    if (done.Kind == Ctx::DataPacket && !FHaveFields) Malformed("<METADATA> with <FIELDS> is missing");
    if (done.Kind == Ctx::Field) {
      if (!done.HaveSub) Malformed("nested field '" + done.Where + "' has no FIELDS");
      if (done.Defs->Count() == 0) Malformed("nested field '" + done.Where + "' has no fields");
    }
    FFrames.pop_back();
  }

  void Push(Frame frame) { FFrames.push_back(std::move(frame)); }
  void PushFields(TFieldDefs* defs, FieldLayout* layout) {
    Frame fields{Ctx::Fields, defs, layout};
    fields.AttrNamesSeen = std::make_unique<std::unordered_set<std::string>>();
    Push(std::move(fields));
  }

  // The FIELD element's attributes by lower-case name: other producers
  // write "subtype" or "WIDTH" in either case.
  static std::map<std::string, std::string, std::less<>> FieldAttributes(const Attrs& attrs) {
    std::map<std::string, std::string, std::less<>> out;
    for (int i = 0; i < attrs.Count; ++i) out.emplace(AsciiLowerCase(attrs.Name(i)), std::string(attrs.Value(i)));
    return out;
  }

  // The attribute's number; absent when it is not there.
  static int SizeAttr(const std::map<std::string, std::string, std::less<>>& attrs, const char* name,
                      const std::string& field, int absent = 0) {
    auto it = attrs.find(AsciiLowerCase(name));
    if (it == attrs.end()) return absent;
    const std::string& v = it->second;
    int out = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || p != v.data() + v.size() || out < 0)
      Malformed("field '" + field + "' has the " + name + " \"" + v + "\", which is not a size");
    return out;
  }

  void StartField(Frame& fields, const Attrs& xmlAttrs) {
    if (++FFieldCount > kMaxPacketFields)
      Malformed("the packet declares more than " + std::to_string(kMaxPacketFields) + " fields");
    auto attrs = FieldAttributes(xmlAttrs);
    auto get = [&](const char* key) -> const std::string* {
      auto it = attrs.find(key);
      return it == attrs.end() ? nullptr : &it->second;
    };
    const std::string* attr = get("attrname");
    if (!attr || attr->empty()) Malformed("a FIELD has no attrname");
    if (xmlValidateNameValue(BAD_CAST attr->c_str()) == 0 || attr->find(':') != std::string::npos ||
        *attr == "RowState")
      Malformed("the attrname \"" + *attr + "\" cannot name a row attribute");
    if (!fields.AttrNamesSeen->insert(*attr).second) Malformed("the attrname \"" + *attr + "\" appears twice");
    std::string name = get("fieldname") ? *get("fieldname") : *attr;
    const std::string* fieldType = get("fieldtype");
    if (!fieldType) Malformed("field '" + name + "' has no fieldtype");
    const TypeCode* code = CodeOf(*fieldType, get("subtype") ? *get("subtype") : std::string());
    if (!code) Malformed("field '" + name + "' has the unknown fieldtype \"" + *fieldType + "\"");
    TFieldDefs& defs = *fields.Defs;
    if (defs.Find(name)) Malformed("the field name '" + name + "' appears twice");
    TFieldDef& def = defs.Add(name, code->Type);
    if (HasDecimals(*code)) {
      def.Precision = SizeAttr(attrs, "WIDTH", name);
      def.Size = SizeAttr(attrs, "DECIMALS", name);
    } else {
      // A WIDTH on a type without a size (an "r8" of another producer)
      // is checked but means nothing.
      const int width = SizeAttr(attrs, "WIDTH", name);
      def.Size = HasWidth(*code) ? width : 0;
      // A time without a PRECISION does not give its digits of a second,
      // as TFieldDefs::Add left it; PRECISION="0" is whole seconds.
      def.Precision = SizeAttr(attrs, "PRECISION", name, def.Precision);
    }
    if (const std::string* req = get("required")) {
      if (SameText(*req, "true")) def.Required = true;
      else if (!SameText(*req, "false")) Malformed("field '" + name + "' has required=\"" + *req + "\"");
    }
    if (const std::string* origin = get("origin")) def.Origin = *origin;
    FieldLayout& layout = *fields.Layout;
    layout.AttrNames.push_back(*attr);
    layout.Codes.push_back(code);
    layout.Children.emplace_back();
    if (code->Type != ftDataSet) return Push(Frame{Ctx::Skip});
    Frame field{Ctx::Field, &def.ChildDefs, &layout.Children.back()};
    field.Where = name;
    Push(std::move(field));
  }

  void StartRow(Frame& rows, const Attrs& attrs) {
    FieldLayout& layout = *rows.Layout;
    RecordStore& store = *rows.Store;
    Frame row{Ctx::Row, rows.Defs, rows.Layout, rows.Store, store.size()};
    row.Parent = FFrames.size() - 1;  // rows is the frame on top
    FValueBytes += layout.RowCost;
    if (FValueBytes > FValueBudget)
      Malformed(RowName(row) + ": the rows of " + std::to_string(layout.Codes.size()) +
                " fields take more memory than a packet of " + std::to_string(FXml.size()) + " bytes may (" +
                std::to_string(FValueBudget >> 20) + " MiB)");
    if (store.empty() && store.FieldCount() != layout.Codes.size()) store = RecordStore(layout.Codes.size());
    if (&store == FContent.Rows.get()) {
      if (store.empty()) FFirstRowAt = Consumed();
      if (store.size() == kRowsBeforeEstimate) ReserveEstimate(store, layout);
    }
    store.AppendEmpty(TUpdateStatus::usUnmodified);
    const size_t index = row.RowIndex;
    for (size_t i = 0; i < layout.Codes.size(); ++i)
      if (layout.Codes[i]->ValueForm == Form::Nested)
        store.SetNested(index, i,
                        std::make_shared<RecordStore>(static_cast<size_t>((*rows.Defs)[static_cast<int>(i)].ChildDefs.Count())));
    RecordRef r = store[index];
    // Attributes come in field order: the field after the last one found is
    // tried before the names are looked up.
    size_t expected = 0;
    for (int a = 0; a < attrs.Count; ++a) {
      std::string_view name = attrs.Local(a);
      std::string qualified;
      if (attrs.HasPrefix(a)) name = qualified = attrs.Name(a);
      std::string_view text = attrs.Value(a);
      if (expected < layout.AttrNames.size() && layout.AttrNames[expected] == name) {
        const TypeCode& code = *layout.Codes[expected];
        if (code.ValueForm == Form::Nested || !DecodeValue(code, text, false, r.Values[expected]))
          Malformed(RowName(row) + ": \"" + std::string(text) + "\" is not a valid value of field '" +
                    (*rows.Defs)[static_cast<int>(expected)].Name + "' (" + code.FieldType + ")");
        ++expected;
        continue;
      }
      if (name == "RowState") {
        if (text == "4") *r.Status = TUpdateStatus::usInserted;
        else if (text == "8") *r.Status = TUpdateStatus::usModified;
        else if (text != "0" && !text.empty())
          Malformed(RowName(row) + " has the unknown RowState \"" + std::string(text) + "\"");
        continue;
      }
      auto it = layout.ByAttr.find(name);
      bool base64 = false;
      if (it == layout.ByAttr.end() && name.size() > kBase64Suffix.size() &&
          name.substr(name.size() - kBase64Suffix.size()) == kBase64Suffix) {
        base64 = true;
        it = layout.ByAttr.find(name.substr(0, name.size() - kBase64Suffix.size()));
      }
      if (it == layout.ByAttr.end()) continue;  // attributes of later format versions
      const TypeCode& code = *layout.Codes[static_cast<size_t>(it->second)];
      if (code.ValueForm == Form::Nested || !DecodeValue(code, text, base64, r.Values[it->second]))
        Malformed(RowName(row) + ": \"" + std::string(text) + "\" is not a valid value of field '" +
                  (*rows.Defs)[it->second].Name + "' (" + code.FieldType + ")");
      expected = static_cast<size_t>(it->second) + 1;
    }
    Push(std::move(row));
  }

  // Once the first rows are read, the rest of the packet tells how many
  // more to expect: the store takes room for them at once instead of
  // growing (and touching fresh memory) step by step. The estimate stays
  // inside the value budget.
  static constexpr size_t kRowsBeforeEstimate = 1024;
  static constexpr size_t kMaxReserveBytesPerByte = 4;

  void ReserveEstimate(RecordStore& store, const FieldLayout& layout) {
    const size_t consumed = Consumed();
    if (consumed <= FFirstRowAt || consumed >= FXml.size()) return;
    const double bytesPerRow = static_cast<double>(consumed - FFirstRowAt) / kRowsBeforeEstimate;
    size_t rows = store.size() + static_cast<size_t>(static_cast<double>(FXml.size() - consumed) / bytesPerRow * 1.02);
    // Never more room than four bytes of slots per byte of packet: rows
    // that turn out wider than the first ones grow the store as usual.
    if (layout.RowCost) rows = std::min(rows, kMaxReserveBytesPerByte * FXml.size() / layout.RowCost);
    store.reserve(rows);
  }

  std::string_view FXml;
  size_t FFed = 0;
  size_t FScanAt = 0;              // the scanner's position
  std::vector<AttrView> FAttrs;    // the attributes of the element being started
  size_t FFirstRowAt = 0;  // bytes consumed when the first top-level row started  // bytes of FXml handed to libxml2
  xmlParserCtxtPtr FCtxt = nullptr;
  PacketContent FContent;
  FieldLayout FLayout;
  std::vector<Frame> FFrames;
  bool FSawRoot = false;
  bool FHaveFields = false;
  int FFieldCount = 0;
  const size_t FValueBudget;
  size_t FValueBytes = 0;
  std::string FError;              // libxml2's first error
  std::exception_ptr FFailure;     // ours
};

}  // namespace

// ---------------------------------------------------------------------------
// The scanner of the writer's form

namespace {

// What the scanner takes on is a subset of XML that libxml2 reads alike:
// the writer's XML declaration (or none), elements with ASCII names without
// prefixes, attributes in single or double quotes whose values are valid
// UTF-8 of characters XML allows, with the predefined entities and
// character references, and white space between elements. It gives up
// (and libxml2 reads the packet) on anything else: comments, processing
// instructions, CDATA, a document type declaration, a byte-order mark, a
// raw tab or line break inside a value (XML turns it into a blank), an
// attribute given twice, text, and every error.
struct GiveUp {};

// Up to this many attributes an element's names are compared one by one;
// a wider element's are put in a hash set.
constexpr size_t kFewAttributes = 16;

bool IsXmlBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

constexpr bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

constexpr std::array<bool, 256> NameBytes() {
  std::array<bool, 256> name{};
  for (int c = 0; c < 256; ++c)
    name[static_cast<size_t>(c)] = IsNameStart(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  return name;
}
constexpr std::array<bool, 256> kNameByte = NameBytes();

bool IsNameChar(char c) { return kNameByte[static_cast<unsigned char>(c)]; }

// The code point of a character reference's digits; 0 when it is no
// character XML allows.
uint32_t ReferencedChar(std::string_view digits, bool hex) {
  if (digits.empty() || digits.size() > 8) return 0;
  uint32_t cp = 0;
  for (char c : digits) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return 0;
    cp = cp * (hex ? 16 : 10) + d;
  }
  const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                       (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
  return allowed ? cp : 0;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The bytes of a value that need no look: printable ASCII but the quotes,
// "&" and "<".
constexpr std::array<bool, 256> PlainBytes() {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = c != '"' && c != '\'' && c != '&' && c != '<';
  return plain;
}
constexpr std::array<bool, 256> kPlain = PlainBytes();

class Scanner {
public:
  Scanner(std::string_view xml, size_t& at) : FXml(xml), FAt(at) {}

  [[noreturn]] static void Fail() { throw GiveUp{}; }

  bool AtEnd() const { return FAt >= FXml.size(); }
  char Peek(size_t ahead = 0) const { return FAt + ahead < FXml.size() ? FXml[FAt + ahead] : '\0'; }
  bool StartsWith(std::string_view s) const { return FXml.substr(FAt, s.size()) == s; }
  void Skip(size_t n) { FAt += n; }
  void SkipBlanks() {
    while (FAt < FXml.size() && IsXmlBlank(FXml[FAt])) ++FAt;
  }
  std::string_view Name() {
    const size_t begin = FAt;
    if (AtEnd() || !IsNameStart(FXml[FAt])) Fail();
    ++FAt;
    while (FAt < FXml.size() && IsNameChar(FXml[FAt])) ++FAt;
    return FXml.substr(begin, FAt - begin);
  }
  void Expect(char c) {
    if (Peek() != c) Fail();
    ++FAt;
  }
  // An attribute's value after its opening quote, decoded: a view of the
  // packet when it holds no reference, else of `decoded`.
  std::string_view Value(char quote, std::string& decoded) {
    const auto* p = reinterpret_cast<const unsigned char*>(FXml.data()) + FAt;
    const auto* end = reinterpret_cast<const unsigned char*>(FXml.data()) + FXml.size();
    const auto* begin = p;
    bool references = false;
    for (;;) {
      while (p < end && kPlain[*p]) ++p;
      if (p >= end || *p == static_cast<unsigned char>(quote)) break;
      const unsigned char c = *p;
      if (c >= 0x80) {
        const size_t n = XmlCharLength(p, end);
        if (n == 0) Fail();
        p += n;
        continue;
      }
      if (c < 0x20 || c == '<') Fail();  // a raw tab or line break is turned into a blank by XML
      if (c == '&') references = true;
      ++p;
    }
    if (p >= end) Fail();
    const std::string_view raw(reinterpret_cast<const char*>(begin), static_cast<size_t>(p - begin));
    FAt += raw.size() + 1;
    if (!references) return raw;
    decoded.clear();
    for (size_t i = 0; i < raw.size();) {
      if (raw[i] != '&') {
        decoded.push_back(raw[i++]);
        continue;
      }
      const size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos) Fail();
      const std::string_view ref = raw.substr(i + 1, semi - i - 1);
      if (ref == "lt") decoded.push_back('<');
      else if (ref == "gt") decoded.push_back('>');
      else if (ref == "amp") decoded.push_back('&');
      else if (ref == "quot") decoded.push_back('"');
      else if (ref == "apos") decoded.push_back('\'');
      else if (ref.size() > 1 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const uint32_t cp = ReferencedChar(ref.substr(hex ? 2 : 1), hex);
        if (cp == 0) Fail();
        AppendUtf8(decoded, cp);
      } else {
        Fail();
      }
      i = semi + 1;
    }
    return decoded;
  }

private:
  std::string_view FXml;
  size_t& FAt;
};

}  // namespace

bool Reader::RunScanner() {
  FContent.Rows = std::make_shared<RecordStore>();
  FFrames.push_back(Frame{Ctx::Document});
  Scanner in(FXml, FScanAt);
  // One decoded value per attribute may be needed at a time: kept apart
  // (each in an allocation of its own, never moved) so that the views stay
  // valid until the element is handled.
  std::vector<std::unique_ptr<std::string>> decoded;
  std::unordered_set<std::string_view> names;  // the attributes of a wide element
  std::vector<std::string_view> open;  // the names of the open elements
  try {
    static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    if (in.StartsWith(kDeclaration)) in.Skip(kDeclaration.size());
    bool rootDone = false;
    for (;;) {
      in.SkipBlanks();
      if (in.AtEnd()) break;
      if (in.Peek() != '<' || rootDone) Scanner::Fail();  // text, or anything after the root element
      if (in.Peek(1) == '/') {
        in.Skip(2);
        const std::string_view name = in.Name();
        in.SkipBlanks();
        in.Expect('>');
        if (open.empty() || open.back() != name) Scanner::Fail();
        open.pop_back();
        End();
        rootDone = open.empty();
        continue;
      }
      in.Skip(1);
      const std::string_view name = in.Name();  // "<!", "<?" and prefixed names give up here or below
      FAttrs.clear();
      size_t used = 0;
      for (;;) {
        const bool blank = IsXmlBlank(in.Peek());
        in.SkipBlanks();
        const char c = in.Peek();
        if (c == '>' || c == '/') break;
        if (!blank) Scanner::Fail();  // attributes are apart from the name and one another
        const std::string_view attr = in.Name();
        // A namespace declaration is no attribute to libxml2; a name given twice is an error.
        if (attr.substr(0, 5) == "xmlns") Scanner::Fail();
        if (FAttrs.size() < kFewAttributes) {
          for (const AttrView& seen : FAttrs)
            if (seen.LocalName == attr) Scanner::Fail();
        } else {
          if (FAttrs.size() == kFewAttributes) {
            names.clear();
            for (const AttrView& seen : FAttrs) names.insert(seen.LocalName);
          }
          if (!names.insert(attr).second) Scanner::Fail();
        }
        in.SkipBlanks();
        in.Expect('=');
        in.SkipBlanks();
        const char quote = in.Peek();
        if (quote != '"' && quote != '\'') Scanner::Fail();
        in.Skip(1);
        if (used == decoded.size()) decoded.push_back(std::make_unique<std::string>());
        const std::string_view value = in.Value(quote, *decoded[used]);
        if (value.data() == decoded[used]->data()) ++used;
        FAttrs.push_back(AttrView{{}, attr, value});
      }
      if (in.Peek() == '/') {
        in.Skip(1);
        in.Expect('>');
        Start(name, Attrs{FAttrs.data(), static_cast<int>(FAttrs.size())});
        End();
        rootDone = open.empty();
        continue;
      }
      in.Expect('>');
      Start(name, Attrs{FAttrs.data(), static_cast<int>(FAttrs.size())});
      open.push_back(name);
    }
    if (!open.empty() || !FSawRoot) Scanner::Fail();
  } catch (const GiveUp&) {
    return false;
  } catch (const Exception&) {
    return false;  // libxml2's reading gives the message, with its line where it has one
  }
  return true;
}

PacketContent ReadDataPacket(std::string_view xml) {
  if (xml.size() > kMaxPacketBytes) Malformed("the packet is larger than " + std::to_string(kMaxPacketBytes) + " bytes");
  if (xml.empty()) Malformed("not well-formed XML: the packet is empty");
  {
    Reader scanned(xml);
    if (scanned.RunScanner()) return scanned.Content();
  }
  return ReadDataPacketThroughLibxml2(xml);
}

PacketContent ReadDataPacketThroughLibxml2(std::string_view xml) {
  if (xml.size() > kMaxPacketBytes) Malformed("the packet is larger than " + std::to_string(kMaxPacketBytes) + " bytes");
  if (xml.empty()) Malformed("not well-formed XML: the packet is empty");
  xmlInitParser();
  return Reader(xml).Run();
}

}  // namespace qen::dataset_detail
