#include "common/xml/XmlElementStream.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "common/xml/LibXml2Object.h"
#include "common/xml/LibXml2Support.h"

namespace qen {

using namespace libxml2;

const std::string* TXmlStreamElement::Find(std::string_view AName) const {
  for (const TXmlAttribute& a : Attributes) {
    const size_t colon = a.Name.find(':');
    const std::string_view local =
        colon == std::string::npos ? std::string_view(a.Name) : std::string_view(a.Name).substr(colon + 1);
    if (local == AName) return &a.Value;
  }
  return nullptr;
}

namespace {

// What the SAX handlers share with the reading loop, through the parser
// context's _private.
struct StreamState {
  const std::string* Parent;
  const std::string* Name;
  // For each open element: whether it is a parent of the wanted elements.
  std::vector<char> Open;
  // The elements completed in the current chunk; the first Ready of them
  // hold data (the others keep their memory for the next ones).
  std::vector<TXmlStreamElement> Elements;
  size_t Ready = 0;
  bool OutOfMemory = false;
};

StreamState& State(void* ctx) { return *static_cast<StreamState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

bool Equals(const xmlChar* name, const std::string& text) {
  return name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), text.c_str()) == 0;
}

const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

void TakeElement(StreamState& state, int count, int defaulted, const xmlChar** attributes) {
  if (state.Ready == state.Elements.size()) state.Elements.emplace_back();
  TXmlStreamElement& element = state.Elements[state.Ready++];
  // Attributes filled in from the document's DTD are left out, as the
  // document object leaves them out.
  const size_t given = static_cast<size_t>(count - defaulted);
  element.Attributes.resize(given);
  for (size_t i = 0; i < given; ++i) {
    const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value, end of value
    TXmlAttribute& target = element.Attributes[i];
    if (a[1] != nullptr) target.Name.assign(C(a[1])).append(1, ':').append(C(a[0]));
    else target.Name.assign(C(a[0]));
    target.Value.assign(C(a[3]), static_cast<size_t>(a[4] - a[3]));
  }
}

void XMLCALL StartElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar* URI, int,
                          const xmlChar**, int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (StopWhenTooDeep(ctxt)) return;
  StreamState& state = State(ctx);
  try {
    const bool plain = URI == nullptr;
    if (plain && !state.Open.empty() && state.Open.back() && Equals(localname, *state.Name))
      TakeElement(state, nb_attributes, nb_defaulted, attributes);
    state.Open.push_back(plain && Equals(localname, *state.Parent));
  } catch (const std::bad_alloc&) {
    state.OutOfMemory = true;
    xmlStopParser(ctxt);
  }
}

void XMLCALL EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  StreamState& state = State(ctx);
  if (!state.Open.empty()) state.Open.pop_back();
}

struct ParserDeleter {
  void operator()(xmlParserCtxtPtr ctxt) const {
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
  }
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

TXmlElementStream::TXmlElementStream(std::string AFileName, std::string AParentName, std::string AName)
    : FFileName(std::move(AFileName)), FParentName(std::move(AParentName)), FName(std::move(AName)) {}

void TXmlElementStream::Read(const std::function<bool(const TXmlStreamElement&)>& AOnElement) {
  InitLibXml2();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(FFileName.c_str(), "rb"));
  if (!file) throw EXmlException("No se pudo abrir el archivo XML " + FFileName + ": " + std::strerror(errno));
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(FFileName, sizeError);

  // Only the element handlers of our own: no tree is built, text and
  // comments are skipped, entity declarations refused.
  xmlSAXHandler sax;
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = StartElement;
  sax.endElementNs = EndElement;
  sax.characters = nullptr;
  sax.ignorableWhitespace = nullptr;
  sax.cdataBlock = nullptr;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.reference = nullptr;
  sax.entityDecl = RefuseEntityDecl;
  sax.unparsedEntityDecl = RefuseUnparsedEntityDecl;

  StreamState state{&FParentName, &FName, {}, {}, 0, false};
  const auto fault = [&](const std::string& detail) {
    return EXmlException("El archivo XML " + FFileName + " no es un documento válido: " + detail);
  };
  std::unique_ptr<xmlParserCtxt, ParserDeleter> ctxt;
  {
    XmlErrorScope scope;
    ctxt.reset(xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, FFileName.c_str()));
    if (!ctxt) throw fault(scope.HasErrors() ? scope.Detail() : "no se pudo preparar el analizador");
  }
  ctxt->_private = &state;
  // Entities are replaced as they are read: with declarations refused only
  // the predefined ones and character references remain, and values arrive
  // decoded. Long texts need the size limits lifted, as for a document.
  int options = XML_PARSE_NONET | XML_PARSE_NOENT;
  if (sizeError || size > kXmlHugeDocumentSize) options |= XML_PARSE_HUGE;
  xmlCtxtUseOptions(ctxt.get(), options);

  std::vector<char> buffer(kXmlStreamChunkSize);
  size_t total = 0;
  for (bool last = false; !last;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got < buffer.size() && std::ferror(file.get()))
      throw EXmlException("No se pudo leer el archivo XML " + FFileName + ": " + std::strerror(errno));
    // An empty file holds no element, as it loads as an empty document.
    if (got == 0 && total == 0) return;
    total += got;
    last = got == 0;
    {
      XmlErrorScope scope;
      xmlParseChunk(ctxt.get(), buffer.data(), static_cast<int>(got), last ? 1 : 0);
      if (state.OutOfMemory) throw std::bad_alloc();
      if (scope.HasErrors() || !ctxt->wellFormed)
        throw fault(scope.HasErrors() ? scope.FirstError(true) : "el texto no es XML bien formado");
    }
    const size_t ready = state.Ready;
    state.Ready = 0;
    for (size_t i = 0; i < ready; ++i)
      if (!AOnElement(state.Elements[i])) return;
  }
}

}  // namespace qen
