/*
 * Handles libxml2 and libxslt for the XML layer: it collects their error reports on the calling
 * thread, sets up both libraries once per process, parses memory safely and tracks nodes that no
 * tree owns yet. Every error callback writes into the thread's innermost XmlErrorScope, so a scope
 * has to be open around a libxml2 call for its refusals to be recorded. InitLibXml2 runs during
 * static initialisation and again from readers. It installs input callbacks that serve embedded
 * documents only, an external loader that refuses everything else, and forbidding XSLT security
 * preferences. The orphan registry is shared by all threads behind one mutex and maps each node to
 * the object that owns it.
 */
#include "common/xml/LibXml2Support.h"

#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "common/xml/LibXml2Object.h"
#include "common/xml/XmlResources.h"

namespace qen::libxml2 {

namespace {

// The innermost scope on this thread. Nested scopes form a stack through FOuter, and each
// destructor pops exactly the scope its constructor pushed.
thread_local XmlErrorScope* CurrentScope = nullptr;

}  // namespace

// Saves the handlers already in effect, then installs its own with itself as context. Reports then
// land only in this scope, and the outer scope's handlers return when it closes.
XmlErrorScope::XmlErrorScope()
    : FOuter(CurrentScope),
      FSavedStructured(xmlStructuredError),
      FSavedStructuredCtx(xmlStructuredErrorContext),
      FSavedGeneric(xmlGenericError),
      FSavedGenericCtx(xmlGenericErrorContext) {
  CurrentScope = this;
  xmlSetStructuredErrorFunc(this, &XmlErrorScope::OnStructured);
  xmlSetGenericErrorFunc(this, &XmlErrorScope::OnGeneric);
}

// Scopes have to close in reverse order of opening, as stack objects do; otherwise an outer
// scope's handlers would be lost.
XmlErrorScope::~XmlErrorScope() {
  xmlSetStructuredErrorFunc(FSavedStructuredCtx, FSavedStructured);
  xmlSetGenericErrorFunc(FSavedGenericCtx, FSavedGeneric);
  CurrentScope = FOuter;
}

XmlErrorScope* XmlErrorScope::Current() { return CurrentScope; }

void XMLCALL XmlErrorScope::OnStructured(void* ctx, xmlErrorPtr error) {
  if (ctx == nullptr || error == nullptr) return;
  // Warnings do not fail an operation.
  if (error->level < XML_ERR_ERROR) return;
  // For parser errors libxml2 puts the column in int2; FirstError leaves out a column that is not
  // positive.
  static_cast<XmlErrorScope*>(ctx)->AddError(TrimMessage(error->message), error->line, error->int2);
}

void XMLCDECL XmlErrorScope::OnGeneric(void* ctx, const char* format, ...) {
  if (ctx == nullptr || format == nullptr) return;
  // vsnprintf truncates a longer message to fit and always terminates it. Fragments are appended
  // because generic reports may arrive in pieces.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  static_cast<XmlErrorScope*>(ctx)->FGeneric += buffer;
}

void XmlErrorScope::AddError(std::string message, int line, int column) {
  FErrors.push_back(Record{std::move(message), line, column});
}

std::string XmlErrorScope::FirstError(bool withPlace) const {
  if (FErrors.empty()) return {};
  const Record& e = FErrors.front();
  std::string text = e.Message;
  if (withPlace && e.Line > 0)
    text += " (line " + std::to_string(e.Line) +
            (e.Column > 0 ? ", column " + std::to_string(e.Column) : std::string()) + ")";
  return text;
}

std::string XmlErrorScope::Detail() const {
  if (!FErrors.empty()) return FirstError(true);
  // Example: generic text "a\nb\n" trims to "a\nb" and becomes "a; b".
  std::string text = TrimMessage(FGeneric.c_str());
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
    text.replace(at, 1, "; ");
  return text;
}

// Meant to be called after the libxml2 call has returned, so the exception never crosses its C
// frames.
void XmlErrorScope::RaiseIfErrors(const std::string& context) const {
  if (!HasErrors()) return;
  std::string text = FirstError(true);
  if (!context.empty()) text += " (" + context + ")";
  throw EXmlException(text);
}

std::string TrimMessage(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

namespace {

// libxslt's error function is process-wide; it forwards to the calling
// thread's scope, so each thread keeps its own reports.
void XMLCDECL OnXsltGeneric(void*, const char* format, ...) {
  // Registered with a null context for the whole process, so the scope is looked up on the calling
  // thread instead.
  XmlErrorScope* scope = XmlErrorScope::Current();
  if (scope == nullptr || format == nullptr) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  scope->AddGeneric(buffer);
}

// ---- Embedded documents as libxml2 input -----------------------------------

struct ResourceHandle {
  // The resource text; Position counts the bytes already handed to libxml2.
  std::shared_ptr<const std::string> Data;
  size_t Position = 0;
};

int XMLCALL ResourceInputMatch(const char* uri) {
  return uri != nullptr && FindXmlResource(XmlResourceNameOfUri(uri)) != nullptr;
}

void* XMLCALL ResourceInputOpen(const char* uri) {
  if (uri == nullptr) return nullptr;
  auto data = FindXmlResource(XmlResourceNameOfUri(uri));
  if (!data) return nullptr;
  return new ResourceHandle{std::move(data), 0};
}

int XMLCALL ResourceInputRead(void* context, char* buffer, int len) {
  if (context == nullptr || buffer == nullptr || len < 0) return -1;
  auto* handle = static_cast<ResourceHandle*>(context);
  // A 10-byte resource read with len 4 returns 4, 4, 2 and then 0, which libxml2 takes as the end
  // of input.
  size_t left = handle->Data->size() - handle->Position;
  size_t count = std::min(left, static_cast<size_t>(len));
  std::memcpy(buffer, handle->Data->data() + handle->Position, count);
  handle->Position += count;
  return static_cast<int>(count);
}

int XMLCALL ResourceInputClose(void* context) {
  // Frees the handle that ResourceInputOpen allocated.
  delete static_cast<ResourceHandle*>(context);
  return 0;
}

// Every external load (DTD, entity, schema import or include, stylesheet
// import, document()) comes here: only embedded documents are served, never a
// file or the network.
xmlParserInputPtr RefuseExternalLoad(const char* url, const char* /*id*/, xmlParserCtxtPtr ctxt) {
  // Embedded names are opened through xmlNewInputFromFile, which reaches ResourceInputOpen through
  // the matching callback. Any other URL is recorded and answered with null, so libxml2 fails the
  // load.
  if (url != nullptr && FindXmlResource(XmlResourceNameOfUri(url)) != nullptr)
    return xmlNewInputFromFile(ctxt, url);
  if (XmlErrorScope* scope = XmlErrorScope::Current())
    scope->AddError(std::string("Refused to load the external resource \"") + (url ? url : "") +
                    "\": only documents embedded in the program are read");
  return nullptr;
}

// ---- Safe parsing -----------------------------------------------------------

// libxml2 lifts its own depth limit together with its size limits
// (XML_PARSE_HUGE); this check keeps a depth limit in every case.
void StartElementWithinDepth(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                             int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                             int nb_defaulted, const xmlChar** attributes) {
  // The depth check runs before the SAX2 default, so an element that is too deep never enters the
  // tree.
  if (StopWhenTooDeep(static_cast<xmlParserCtxtPtr>(ctx))) return;
  xmlSAX2StartElementNs(ctx, localname, prefix, URI, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                        attributes);
}

// Process-wide, and locked because document objects on any thread adopt and release nodes.
struct OrphanRegistry {
  std::mutex Lock;
  std::unordered_map<xmlNodePtr, const void*> Owners;
};

OrphanRegistry& Orphans() {
  static OrphanRegistry registry;
  return registry;
}

}  // namespace

// Entity declarations are refused outright: no external entity is ever
// resolved and no expansion can blow up.
void RefuseEntityDecl(void* ctx, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
  if (XmlErrorScope* scope = XmlErrorScope::Current())
    scope->AddError(std::string("Entity declarations are not allowed (entity \"") +
                    reinterpret_cast<const char*>(name ? name : BAD_CAST "") + "\")");
  // Recording needs an open scope; stopping the parser happens either way, so no declaration is
  // ever processed.
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

void RefuseUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*,
                              const xmlChar*) {
  // Unparsed entity declarations take the same refusal path.
  RefuseEntityDecl(ctx, name, 0, nullptr, nullptr, nullptr);
}

bool StopWhenTooDeep(xmlParserCtxtPtr ctxt) {
  // nameNr counts the open elements around the one starting.
  if (ctxt->nameNr < kXmlMaxDepth) return false;
  if (XmlErrorScope* scope = XmlErrorScope::Current())
    scope->AddError("The XML document nests elements deeper than " + std::to_string(kXmlMaxDepth) + " levels",
                    ctxt->input ? ctxt->input->line : 0);
  xmlStopParser(ctxt);
  return true;
}

void InitLibXml2() {
  static std::once_flag once;
  // call_once lets both static initialisation and each stream read call this without repeating the
  // set-up.
  std::call_once(once, [] {
    xmlInitParser();
    xmlRegisterInputCallbacks(ResourceInputMatch, ResourceInputOpen, ResourceInputRead, ResourceInputClose);
    xmlSetExternalEntityLoader(RefuseExternalLoad);
    xsltInit();
    xsltSetGenericErrorFunc(nullptr, OnXsltGeneric);
    // Transforms neither read nor write files nor reach the network.
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    // The preferences object is never freed; it stays the default for every later transform.
    xsltSetDefaultSecurityPrefs(prefs);
  });
}

// At start-up, before any thread parses: libxml2 wants its global set-up done
// once, from one thread.
const bool kLibXml2Ready = (InitLibXml2(), true);

DocHolder ParseSafely(const char* data, size_t size, XmlErrorScope& scope) {
  // xmlCtxtReadMemory takes an int length, so a larger size would be truncated.
  if (size > static_cast<size_t>(INT_MAX)) {
    scope.AddError("The XML document is too large (" + std::to_string(size) + " bytes)");
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) {
    scope.AddError("Out of memory creating the XML parser");
    return nullptr;
  }
  // The handlers are replaced before reading so that the read uses them.
  ctxt->sax->entityDecl = RefuseEntityDecl;
  ctxt->sax->unparsedEntityDecl = RefuseUnparsedEntityDecl;
  ctxt->sax->startElementNs = StartElementWithinDepth;
  // Without a dictionary, nodes own their names and may move between
  // documents. Long texts (Base64 blobs) need the parser's size limits
  // lifted, which only a large document can reach; with entities refused
  // that opens no expansion attack, and the depth check above stays.
  int options = XML_PARSE_NONET | XML_PARSE_NODICT;
  // The comparison is strict: 12,000,000 bytes gets XML_PARSE_HUGE, while exactly 10,000,000 does
  // not.
  if (size > kXmlHugeDocumentSize) options |= XML_PARSE_HUGE;
  DocHolder doc(xmlCtxtReadMemory(ctxt, data, static_cast<int>(size), nullptr, nullptr, options));
  // Read before the next line frees the context.
  const bool wellFormed = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  // Returning null lets DocHolder's deleter free any partial tree.
  if (!wellFormed || scope.HasErrors()) {
    if (!scope.HasErrors()) scope.AddError("The text is not a well-formed XML document");
    return nullptr;
  }
  // A null document is reported even when libxml2 said nothing.
  if (!doc) scope.AddError("The text is not a well-formed XML document");
  return doc;
}

void AdoptOrphan(xmlNodePtr node, const void* owner) {
  std::lock_guard<std::mutex> lock(Orphans().Lock);
  // Adopting a node again replaces its owner.
  Orphans().Owners[node] = owner;
}

void ReleaseOrphan(xmlNodePtr node) {
  std::lock_guard<std::mutex> lock(Orphans().Lock);
  // Called once a node is linked into a tree, so FreeOrphansOf leaves it to that tree.
  Orphans().Owners.erase(node);
}

void FreeOrphansOf(const void* owner) {
  // Nodes are gathered under the lock and freed after it is released. A node that has gained a
  // parent is skipped, because its tree frees it.
  std::vector<xmlNodePtr> mine;
  {
    std::lock_guard<std::mutex> lock(Orphans().Lock);
    for (auto it = Orphans().Owners.begin(); it != Orphans().Owners.end();) {
      if (it->second == owner) {
        mine.push_back(it->first);
        it = Orphans().Owners.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (xmlNodePtr node : mine)
    if (node->parent == nullptr) xmlFreeNode(node);
}

}  // namespace qen::libxml2
