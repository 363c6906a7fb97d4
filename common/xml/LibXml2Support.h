// libxml2 plumbing of the XML document object: error capture, process-wide
// set-up, safe parsing and the ownership of nodes that are in no tree yet.
// Internal to the XML layer.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>
#include <vector>

#include "common/xml/XmlObject.h"

namespace qen::libxml2 {

// libxml2 reports errors through per-thread callbacks while its own functions
// run. An exception must not cross libxml2's C frames, so every operation opens
// a scope that records the reports on the calling thread and raises once the
// libxml2 call is over. Scopes nest; the former handlers come back on exit.
class XmlErrorScope {
public:
  XmlErrorScope();
  ~XmlErrorScope();
  XmlErrorScope(const XmlErrorScope&) = delete;
  XmlErrorScope& operator=(const XmlErrorScope&) = delete;

  // The innermost scope of the calling thread, or null.
  static XmlErrorScope* Current();
  // A structured error handler that records into the scope given as context.
  static void XMLCALL OnStructured(void* ctx, xmlErrorPtr error);

  void AddError(std::string message, int line = 0, int column = 0);
  void AddGeneric(const std::string& text) { FGeneric += text; }
  bool HasErrors() const { return !FErrors.empty(); }
  // The first error, with its line and column in the parsed text when known.
  std::string FirstError(bool withPlace) const;
  // Whatever libxml2 or libxslt said, for the detail of a fixed message.
  std::string Detail() const;
  // Raises EXmlException with the first error and the context, if any.
  void RaiseIfErrors(const std::string& context = {}) const;

private:
  struct Record {
    std::string Message;
    int Line = 0;
    int Column = 0;
  };
  static void XMLCDECL OnGeneric(void* ctx, const char* format, ...);

  XmlErrorScope* FOuter;
  xmlStructuredErrorFunc FSavedStructured;
  void* FSavedStructuredCtx;
  xmlGenericErrorFunc FSavedGeneric;
  void* FSavedGenericCtx;
  std::vector<Record> FErrors;
  std::string FGeneric;
};

// libxml2's message without its trailing line break.
std::string TrimMessage(const char* text);

// Prepares libxml2 and libxslt for the process, once: input from embedded
// documents only, and transforms that touch no file and no network.
void InitLibXml2();

struct DocDeleter {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocHolder = std::unique_ptr<xmlDoc, DocDeleter>;

// The safe parse's SAX handlers, for parsers of our own (ctx is the parser
// context): entity declarations stop the parse with an error.
void RefuseEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                      xmlChar* content);
void RefuseUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId,
                              const xmlChar* notationName);
// Called as an element starts: when it would nest deeper than kXmlMaxDepth,
// records the error, stops the parser and answers true.
bool StopWhenTooDeep(xmlParserCtxtPtr ctxt);

// Parses in memory, refusing entity declarations, with the scope collecting
// the reports; answers null (and the scope holds an error) when the text is
// not a well-formed document.
DocHolder ParseSafely(const char* data, size_t size, XmlErrorScope& scope);

// Nodes made by a document object (new elements, CDATA sections, copies) that
// are in no tree yet belong to that object until they are linked into a tree,
// so a node that is never added is still freed.
void AdoptOrphan(xmlNodePtr node, const void* owner);
void ReleaseOrphan(xmlNodePtr node);
void FreeOrphansOf(const void* owner);

}  // namespace qen::libxml2
