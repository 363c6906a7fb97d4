// Reading data packets: one streaming pass of libxml2's SAX2 parser over
// the packet's bytes (never copied, never a document tree), filling the
// field definitions and the record store as the elements go by.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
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
  std::string Where;               // Rows and Row: for messages; Field: the field's name
  bool HaveSub = false;            // Field: its FIELDS were read
  std::unordered_set<std::string> AttrNamesSeen;  // Fields
};

// The attributes libxml2 hands to a start-element callback: five pointers
// each (local name, prefix, URI, value, value end).
struct Attrs {
  const xmlChar** P;
  int Count;
  std::string_view Local(int i) const { return reinterpret_cast<const char*>(P[i * 5]); }
  const xmlChar* Prefix(int i) const { return P[i * 5 + 1]; }
  std::string_view Value(int i) const {
    const auto* begin = reinterpret_cast<const char*>(P[i * 5 + 3]);
    const auto* end = reinterpret_cast<const char*>(P[i * 5 + 4]);
    return {begin, static_cast<size_t>(end - begin)};
  }
  std::string Name(int i) const {
    if (!Prefix(i)) return std::string(Local(i));
    return std::string(reinterpret_cast<const char*>(Prefix(i))) + ":" + std::string(Local(i));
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

  static void OnStart(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                      int attrCount, int, const xmlChar** attrs) {
    auto* self = static_cast<Reader*>(ctx);
    self->Guard([&] {
      std::string name = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : std::string();
      name += reinterpret_cast<const char*>(local);
      self->Start(name, Attrs{attrs, attrCount});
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

  static std::string RowName(const Frame& row) { return row.Where + " row " + std::to_string(row.RowIndex + 1); }

  void UnexpectedText() {
    const Frame& top = FFrames.back();
    if (top.Kind == Ctx::Skip) return;
    Malformed("unexpected text inside " + WhereOf(top));
  }

  void Start(const std::string& name, const Attrs& attrs) {
    if (static_cast<int>(FFrames.size()) - 1 > kMaxPacketDepth)
      Malformed("the packet is nested deeper than " + std::to_string(kMaxPacketDepth) + " elements (line " +
                std::to_string(xmlSAX2GetLineNumber(FCtxt)) + ")");
    Frame& top = FFrames.back();
    switch (top.Kind) {
      case Ctx::Document:
        if (name != "DATAPACKET") Malformed("the root element is <" + name + ">, not <DATAPACKET>");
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
          return Push(Frame{Ctx::Fields, &FContent.Defs, &FLayout});
        }
        return Push(Frame{Ctx::Skip});
      case Ctx::Fields:
        if (name != "FIELD") Malformed("unexpected element <" + name + "> inside FIELDS");
        return StartField(top, attrs);
      case Ctx::Field:
        if (name == "FIELDS" && !top.HaveSub) {
          top.HaveSub = true;
          return Push(Frame{Ctx::Fields, top.Defs, top.Layout});
        }
        return Push(Frame{Ctx::Skip});
      case Ctx::Rows:
        if (name != "ROW") Malformed("unexpected element <" + name + "> in " + top.Where);
        return StartRow(top, attrs);
      case Ctx::Row: {
        auto it = top.Layout->ByAttr.find(name);
        if (it == top.Layout->ByAttr.end() ||
            top.Layout->Codes[static_cast<size_t>(it->second)]->ValueForm != Form::Nested)
          Malformed("unexpected element <" + name + "> in " + RowName(top));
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
    Frame done = std::move(FFrames.back());
    FFrames.pop_back();
    if (done.Kind == Ctx::DataPacket && !FHaveFields) Malformed("<METADATA> with <FIELDS> is missing");
    if (done.Kind == Ctx::Field) {
      if (!done.HaveSub) Malformed("nested field '" + done.Where + "' has no FIELDS");
      if (done.Defs->Count() == 0) Malformed("nested field '" + done.Where + "' has no fields");
    }
  }

  void Push(Frame frame) { FFrames.push_back(std::move(frame)); }

  // The FIELD element's attributes by lower-case name: other producers
  // write "subtype" or "WIDTH" in either case.
  static std::map<std::string, std::string, std::less<>> FieldAttributes(const Attrs& attrs) {
    std::map<std::string, std::string, std::less<>> out;
    for (int i = 0; i < attrs.Count; ++i) out.emplace(AsciiLowerCase(attrs.Name(i)), std::string(attrs.Value(i)));
    return out;
  }

  static int SizeAttr(const std::map<std::string, std::string, std::less<>>& attrs, const char* name,
                      const std::string& field) {
    auto it = attrs.find(AsciiLowerCase(name));
    if (it == attrs.end()) return 0;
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
    if (!fields.AttrNamesSeen.insert(*attr).second) Malformed("the attrname \"" + *attr + "\" appears twice");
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
      def.Precision = SizeAttr(attrs, "PRECISION", name);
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
    row.Where = rows.Where;
    FValueBytes += layout.RowCost;
    if (FValueBytes > FValueBudget)
      Malformed(RowName(row) + ": the rows of " + std::to_string(layout.Codes.size()) +
                " fields take more memory than a packet of " + std::to_string(FXml.size()) + " bytes may (" +
                std::to_string(FValueBudget >> 20) + " MiB)");
    if (store.empty() && store.FieldCount() != layout.Codes.size()) store = RecordStore(layout.Codes.size());
    if (&store == FContent.Rows.get()) {
      if (store.empty()) FFirstRowAt = static_cast<size_t>(std::max<long>(xmlByteConsumed(FCtxt), 0));
      if (store.size() == kRowsBeforeEstimate) ReserveEstimate(store, layout);
    }
    store.AppendEmpty(TUpdateStatus::usUnmodified);
    const size_t index = row.RowIndex;
    for (size_t i = 0; i < layout.Codes.size(); ++i)
      if (layout.Codes[i]->ValueForm == Form::Nested)
        store.SetNested(index, i,
                        std::make_shared<RecordStore>(static_cast<size_t>((*rows.Defs)[static_cast<int>(i)].ChildDefs.Count())));
    RecordRef r = store[index];
    for (int a = 0; a < attrs.Count; ++a) {
      std::string_view name = attrs.Local(a);
      std::string qualified;
      if (attrs.Prefix(a)) name = qualified = attrs.Name(a);
      std::string_view text = attrs.Value(a);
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
    const size_t consumed = static_cast<size_t>(std::max<long>(xmlByteConsumed(FCtxt), 0));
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

PacketContent ReadDataPacket(std::string_view xml) {
  xmlInitParser();
  if (xml.size() > kMaxPacketBytes) Malformed("the packet is larger than " + std::to_string(kMaxPacketBytes) + " bytes");
  if (xml.empty()) Malformed("not well-formed XML: the packet is empty");
  return Reader(xml).Run();
}

}  // namespace qen::dataset_detail
