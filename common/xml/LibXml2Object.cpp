/*
 * Keeps one libxml2 document behind the opaque FDoc pointer and runs the document, node, XPath,
 * schema and XSLT operations on it. Nodes created or copied but not yet placed are registered as
 * orphans of this object and freed together with the document in FreeDocument. XPath needs
 * XPathInit after each load, because loading drops FXPathCtxt; each evaluation keeps its result in
 * FXPathObj until the next evaluation or until the reading method frees it. Errors that libxml2
 * reports while an XmlErrorScope lives are collected there and raised as EXmlException or
 * ELibXml2Error.
 */
#include "common/xml/LibXml2Object.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/Globals.h"
#include "core/TempFile.h"
#include "common/xml/LibXml2Support.h"

namespace qen {

using namespace libxml2;

namespace {

// ---- Conversions --------------------------------------------------------------

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A null libxml2 string becomes empty, so callers cannot tell a missing value from an empty one.
std::string XmlCharToString(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Takes a string libxml2 allocated for us.
std::string TakeXmlString(xmlChar* s) {
  std::string text = XmlCharToString(s);
  // The copy is taken before the free; a null string is accepted and gives "".
  if (s) xmlFree(s);
  return text;
}

// These casts turn the opaque void* fields and node handles back into libxml2 types.
xmlDocPtr Doc(void* p) { return static_cast<xmlDocPtr>(p); }
xmlNodePtr Node(void* p) { return static_cast<xmlNodePtr>(p); }
xmlXPathContextPtr Ctxt(void* p) { return static_cast<xmlXPathContextPtr>(p); }
xmlXPathObjectPtr XObj(void* p) { return static_cast<xmlXPathObjectPtr>(p); }

// Rejects a null handle with a message naming the operation, e.g. "Cannot delete a node: the XML
// node is null".
xmlNodePtr RequireNode(void* p, const char* operation) {
  if (p == nullptr) throw EXmlException(std::string("Cannot ") + operation + ": the XML node is null");
  return Node(p);
}

std::string NodeLabel(xmlNodePtr node) {
  // A named node shows as "<name>"; a null or nameless node shows as "the node".
  return node && node->name ? "<" + XmlCharToString(node->name) + ">" : "the node";
}

// Walks up from node through its parents; true when candidate is node itself or any ancestor of
// it.
bool IsAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
  for (xmlNodePtr n = node; n != nullptr; n = n->parent)
    if (n == candidate) return true;
  return false;
}

bool IsDocumentNode(xmlNodePtr node) {
  return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

// Placing newNode under target when newNode is target or one of its ancestors would make a loop in
// the tree. A document node cannot be placed anywhere.
void CheckNoCycle(xmlNodePtr newNode, xmlNodePtr target, const char* operation) {
  if (IsDocumentNode(newNode))
    throw EXmlException(std::string("Cannot ") + operation + ": a whole document is not a node to place");
  if (IsAncestorOrSelf(newNode, target))
    throw EXmlException(std::string("Cannot ") + operation + ": the node " + NodeLabel(newNode) +
                        " would become its own descendant");
}

// Replaces the five XML special characters with entity references; e.g. a<b & "c" becomes a&lt;b
// &amp; &quot;c&quot;.
std::string EscapeContent(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// ---- Construction -------------------------------------------------------------

TLibXml2Object::TLibXml2Object() {
  // The library is initialised before any other libxml2 call.
  InitLibXml2();
  LogTracking("TLibXml2Object.Create [Begin]");
  // The holder frees the new document if the logging call below throws before release.
  DocHolder doc(xmlNewDoc(BAD_CAST "1.0"));
  if (!doc) throw EXmlException("Out of memory creating an XML document");
  LogTracking("TLibXml2Object.Create [End]");
  FDoc = doc.release();
}

TLibXml2Object::~TLibXml2Object() {
  // Logging failures are swallowed so the destructor never throws and always reaches FreeDocument.
  try {
    LogTracking("TLibXml2Object.Destroy [Begin]");
  } catch (...) {
  }
  FreeDocument();
  try {
    LogTracking("TLibXml2Object.Destroy [End]");
  } catch (...) {
  }
}

void TLibXml2Object::FreeXPathObject() {
  if (FXPathObj) xmlXPathFreeObject(XObj(FXPathObj));
  // Nulling the pointer makes a second call harmless.
  FXPathObj = nullptr;
}

void TLibXml2Object::FreeDocument() {
  // The XPath result and context point into the document, so they go before it. FFirstNodeCreated
  // is cleared because its node is freed with the orphans.
  FreeXPathObject();
  if (FXPathCtxt) xmlXPathFreeContext(Ctxt(FXPathCtxt));
  FXPathCtxt = nullptr;
  // Unattached nodes made for the former document go with it.
  FreeOrphansOf(this);
  if (FDoc) xmlFreeDoc(Doc(FDoc));
  FDoc = nullptr;
  FFirstNodeCreated = nullptr;
}

// ---- Document ---------------------------------------------------------------

bool TLibXml2Object::GetIsEmpty() { return xmlDocGetRootElement(Doc(FDoc)) == nullptr; }

// An empty byte vector gives a fresh empty document; otherwise the bytes are parsed and any
// reported error is raised. The old document is freed only once the new one exists, so a failed
// load leaves the object as it was. XPathInit must then be called again.
void TLibXml2Object::Load(const std::vector<std::uint8_t>& AValue) {
  DocHolder doc;
  if (AValue.empty()) {
    doc.reset(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc) throw EXmlException("Out of memory creating an XML document");
  } else {
    XmlErrorScope scope;
    doc = ParseSafely(reinterpret_cast<const char*>(AValue.data()), AValue.size(), scope);
    scope.RaiseIfErrors();
  }
  // The former document's nodes, XPath context and result go with it.
  FreeDocument();
  FDoc = doc.release();
}

// Routed through the base Load.
void TLibXml2Object::SetText(const std::string& Value) { TXmlObject::Load(Value); }

std::vector<std::uint8_t> TLibXml2Object::GetBytes() {
  XmlErrorScope scope;
  xmlChar* mem = nullptr;
  int size = 0;
  // Serialises the whole document as indented UTF-8. The holder frees the buffer on every path,
  // including both throws below.
  xmlDocDumpFormatMemoryEnc(Doc(FDoc), &mem, &size, "UTF-8", 1);
  struct XmlFreeDeleter {
    void operator()(xmlChar* p) const { xmlFree(p); }
  };
  std::unique_ptr<xmlChar, XmlFreeDeleter> holder(mem);
  scope.RaiseIfErrors("serialising the XML document");
  // A null buffer counts as a failure even when no error was reported.
  if (mem == nullptr) throw EXmlException("Cannot serialise the XML document");
  return std::vector<std::uint8_t>(mem, mem + size);
}

std::string TLibXml2Object::GetText() {
  std::vector<std::uint8_t> bytes = GetBytes();
  return std::string(bytes.begin(), bytes.end());
}

void* TLibXml2Object::GetInterfaceNode() { return xmlDocGetRootElement(Doc(FDoc)); }

// Returns the href of the first namespace in xmlGetNsList's in-scope list at the root; it is empty
// when there is no root or no namespace. Only the array is freed, because its entries belong to
// the tree.
std::string TLibXml2Object::GetDefaultNameSpace() {
  xmlNodePtr root = xmlDocGetRootElement(Doc(FDoc));
  if (root == nullptr) return {};
  xmlNsPtr* list = xmlGetNsList(Doc(FDoc), root);
  if (list == nullptr) return {};
  std::string uri = list[0] ? XmlCharToString(list[0]->href) : std::string();
  xmlFree(list);
  return uri;
}

void TLibXml2Object::Add(const TXmlNode& AXmlNode) {
  xmlNodePtr node = RequireNode(AXmlNode.PtrNode, "make the node the document's root");
  // Does nothing at all when the document already has a root.
  if (xmlDocGetRootElement(Doc(FDoc)) != nullptr) return;
  if (node->type != XML_ELEMENT_NODE)
    throw EXmlException("Cannot make " + NodeLabel(node) + " the document's root: it is not an element");
  // Detached from any former parent and dropped from the orphans, since the document owns it from
  // here on.
  if (node->parent != nullptr) xmlUnlinkNode(node);
  ReleaseOrphan(node);
  xmlDocSetRootElement(Doc(FDoc), node);
  // The root is the namespace anchor from now on.
  FFirstNodeCreated = nullptr;
}

void TLibXml2Object::SaveToFile(const std::string& AFileName) {
  // Written to a temporary file beside the target and renamed over it, so a
  // failed save leaves the former file whole.
  std::unique_ptr<TempFile> temp;
  try {
    temp = std::make_unique<TempFile>(AFileName);
    temp->Close();  // libxml2 writes the temporary through a path of its own
  } catch (const ETempFileError& e) {
    throw EXmlException("Cannot save the XML document to \"" + AFileName + "\": " + e.what());
  }
  XmlErrorScope scope;
  // errno is cleared so that a failure libxml2 did not report names the real system error, or EIO
  // when none was set.
  errno = 0;
  int written = xmlSaveFormatFileEnc(temp->Path().c_str(), Doc(FDoc), "UTF-8", 1);
  if (written < 0 || scope.HasErrors()) {
    std::string reason = scope.HasErrors() ? scope.Detail() : std::strerror(errno ? errno : EIO);
    throw EXmlException("Cannot save the XML document to \"" + AFileName + "\": " + reason);
  }
  try {
    // Reached only after a complete, error-free write.
    temp->Keep();
  } catch (const ETempFileError& e) {
    throw EXmlException("Cannot save the XML document to \"" + AFileName + "\": " + e.what());
  }
}

// ---- Nodes --------------------------------------------------------------------

TXmlNode TLibXml2Object::NodeAdd(void* APtrNode, const TXmlNode& AXmlNode) {
  // Attaches child as the last child of parent, moving it if it already sits in a tree.
  xmlNodePtr parent = RequireNode(APtrNode, "add a child node");
  xmlNodePtr child = RequireNode(AXmlNode.PtrNode, "add a child node");
  CheckNoCycle(child, parent, "add a child node");
  // Once a document has a root, no element, text or CDATA may go directly under the document node.
  if (IsDocumentNode(parent) && (child->type == XML_ELEMENT_NODE || child->type == XML_TEXT_NODE ||
                                 child->type == XML_CDATA_SECTION_NODE) &&
      xmlDocGetRootElement(Doc(parent)) != nullptr)
    throw EXmlException("Cannot add " + NodeLabel(child) +
                        " to the document node: the document already has its root element");
  // A node already in a tree is moved, not linked twice.
  if (child->parent != nullptr) xmlUnlinkNode(child);
  ReleaseOrphan(child);
  XmlErrorScope scope;
  // libxml2 may merge a text child into an adjacent text node and free child, so the returned
  // pointer is handed back rather than child.
  xmlNodePtr added = xmlAddChild(parent, child);
  scope.RaiseIfErrors("adding a child to " + NodeLabel(parent));
  if (added == nullptr) throw EXmlException("Cannot add a child node to " + NodeLabel(parent));
  return TXmlNode{this, added};
}

TXmlNode TLibXml2Object::NodeAddPrev(void* APtrNode, const TXmlNode& AXmlNode) {
  xmlNodePtr next = RequireNode(APtrNode, "insert a node before another");
  xmlNodePtr node = RequireNode(AXmlNode.PtrNode, "insert a node before another");
  CheckNoCycle(node, next, "insert a node before another");
  if (IsDocumentNode(next))
    throw EXmlException("Cannot insert a node before the document node: it has no siblings");
  // Beside the root only comments and processing instructions may stand: a
  // second element there would make a document with two roots.
  if (next->parent != nullptr && IsDocumentNode(next->parent) && node->type != XML_COMMENT_NODE &&
      node->type != XML_PI_NODE)
    throw EXmlException("Cannot insert " + NodeLabel(node) + " before " + NodeLabel(next) +
                        ": a document has one root element, and only comments and processing "
                        "instructions may stand beside it");
  // Dropped from the orphans because it now belongs to a tree.
  ReleaseOrphan(node);
  XmlErrorScope scope;
  // This can also merge text nodes, hence returning added.
  xmlNodePtr added = xmlAddPrevSibling(next, node);
  scope.RaiseIfErrors("inserting a node before " + NodeLabel(next));
  if (added == nullptr) throw EXmlException("Cannot insert a node before " + NodeLabel(next));
  return TXmlNode{this, added};
}

std::string TLibXml2Object::NodeGetAttribute(void* APtrNode, const std::string& AAttrName) {
  xmlNodePtr node = RequireNode(APtrNode, "read an attribute");
  // A missing attribute and an empty one both give "".
  return TakeXmlString(xmlGetProp(node, X(AAttrName)));
}

std::vector<TXmlAttribute> TLibXml2Object::NodeGetAttributes(void* APtrNode) {
  xmlNodePtr node = RequireNode(APtrNode, "list the attributes");
  std::vector<TXmlAttribute> result;
  // A node that is not an element gives an empty list.
  if (node->type != XML_ELEMENT_NODE) return result;
  for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
    std::string name = XmlCharToString(attr->name);
    // Namespaced attributes carry their prefix, e.g. "xml:lang".
    if (attr->ns != nullptr && attr->ns->prefix != nullptr)
      name = XmlCharToString(attr->ns->prefix) + ":" + name;
    result.push_back(TXmlAttribute{std::move(name),
                                   TakeXmlString(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr)))});
  }
  return result;
}

TXmlNode TLibXml2Object::NodeCopy(void* APtrNode) {
  xmlNodePtr node = RequireNode(APtrNode, "copy a node");
  XmlErrorScope scope;
  // A deep copy (1 = recursive) that has no parent. It is registered as an orphan so it is freed
  // with the document if it is never placed, and it is handed back with a null owner.
  xmlNodePtr copy = xmlCopyNode(node, 1);
  // A partial copy is freed before the reported error is raised.
  if (scope.HasErrors() && copy != nullptr) xmlFreeNode(copy);
  scope.RaiseIfErrors("copying " + NodeLabel(node));
  if (copy == nullptr) throw EXmlException("Cannot copy " + NodeLabel(node));
  AdoptOrphan(copy, this);
  return TXmlNode{nullptr, copy};
}

void* TLibXml2Object::NodeFindNamespace(void* APtrNode, const std::string& ANameSpaceURI) {
  xmlNodePtr node = RequireNode(APtrNode, "look up a namespace");
  // A node with no document is looked up against this object's document. The first in-scope
  // namespace whose URI matches exactly is returned, or null; the array is freed, the namespace is
  // not.
  xmlNsPtr* list = xmlGetNsList(node->doc ? node->doc : Doc(FDoc), node);
  if (list == nullptr) return nullptr;
  xmlNsPtr found = nullptr;
  for (xmlNsPtr* ns = list; *ns != nullptr; ++ns) {
    if ((*ns)->href != nullptr && ANameSpaceURI == reinterpret_cast<const char*>((*ns)->href)) {
      found = *ns;
      break;
    }
  }
  xmlFree(list);
  return found;
}

std::string TLibXml2Object::NodeGetContent(void* APtrNode) {
  return TakeXmlString(xmlNodeGetContent(RequireNode(APtrNode, "read a node's content")));
}

std::string TLibXml2Object::NodeGetName(void* APtrNode) {
  return XmlCharToString(RequireNode(APtrNode, "read a node's name")->name);
}

std::string TLibXml2Object::NodeXml(void* APtrNode) {
  xmlNodePtr node = RequireNode(APtrNode, "serialise a node");
  XmlErrorScope scope;
  // Output goes to a growable memory buffer. The node and its subtree are written indented, and
  // the content is copied out before Close frees the buffer.
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  if (out == nullptr) throw EXmlException("Out of memory serialising " + NodeLabel(node));
  xmlNodeDumpOutput(out, node->doc ? node->doc : Doc(FDoc), node, 1, 0, nullptr);
  xmlOutputBufferFlush(out);
  const xmlChar* content = xmlOutputBufferGetContent(out);
  std::string text = content ? std::string(reinterpret_cast<const char*>(content), xmlOutputBufferGetSize(out))
                             : std::string();
  xmlOutputBufferClose(out);
  scope.RaiseIfErrors("serialising " + NodeLabel(node));
  return text;
}

bool TLibXml2Object::NodeHasAttribute(void* APtrNode, const std::string& AAttrName) {
  return xmlHasProp(RequireNode(APtrNode, "look up an attribute"), X(AAttrName)) != nullptr;
}

TXmlNodeList TLibXml2Object::NodeSelectNodes(void* APtrNode, const std::string& AXPath) {
  xmlNodePtr node = RequireNode(APtrNode, "select nodes");
  if (FXPathCtxt == nullptr) return SelectNodes(AXPath);  // raises the missing-context error
  // The context node is moved to the given node so that relative expressions start there. The
  // guard puts it back on the root on every exit, including a throw.
  struct RestoreRoot {
    TLibXml2Object* Self;
    ~RestoreRoot() {
      if (Self->FXPathCtxt) Ctxt(Self->FXPathCtxt)->node = xmlDocGetRootElement(Doc(Self->FDoc));
    }
  } restore{this};
  Ctxt(FXPathCtxt)->node = node;
  return SelectNodes(AXPath);
}

void TLibXml2Object::NodeDeclareNamespace(void* APtrNode, const std::string& APrefix,
                                          const std::string& ANameSpaceURI) {
  xmlNodePtr node = RequireNode(APtrNode, "declare a namespace");
  // An empty prefix declares the default namespace.
  const xmlChar* prefix = APrefix.empty() ? nullptr : X(APrefix);
  XmlErrorScope scope;
  xmlNsPtr ns = xmlNewNs(node, X(ANameSpaceURI), prefix);
  scope.RaiseIfErrors("declaring a namespace on " + NodeLabel(node));
  if (ns == nullptr) {
    // libxml2 refuses a prefix the element already declares; the same
    // declaration again is harmless, another URI for it is not.
    for (xmlNsPtr d = node->nsDef; d != nullptr; d = d->next) {
      bool samePrefix = (d->prefix == nullptr && prefix == nullptr) ||
                        (d->prefix != nullptr && prefix != nullptr && xmlStrEqual(d->prefix, prefix));
      if (samePrefix && xmlStrEqual(d->href, X(ANameSpaceURI))) {
        ns = d;
        break;
      }
    }
    if (ns == nullptr)
      throw EXmlException("Cannot declare the namespace prefix \"" + APrefix + "\" as \"" + ANameSpaceURI +
                          "\" on " + NodeLabel(node) + ": the element already declares that prefix");
  }
  // The node takes the namespace as its own only when it has none yet.
  if (node->ns == nullptr) xmlSetNs(node, ns);
}

// Before a subtree is freed, every reference this object keeps into it is cleared: the XPath
// result, the namespace anchor and the XPath context node.
void TLibXml2Object::ForgetNodesUnder(void* APtrNode) {
  // The last XPath result may hold nodes of the subtree; so may the XPath
  // context and the namespace anchor.
  FreeXPathObject();
  xmlNodePtr top = Node(APtrNode);
  xmlNodePtr contextNode = FXPathCtxt ? Ctxt(FXPathCtxt)->node : nullptr;
  bool contextLost = false;
  // An iterative pre-order walk that descends only into element children; attributes are not
  // visited.
  for (xmlNodePtr n = top; n != nullptr;) {
    if (n == FFirstNodeCreated) FFirstNodeCreated = nullptr;
    if (n == contextNode) contextLost = true;
    if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
      n = n->children;
      continue;
    }
    while (n != top && n->next == nullptr) n = n->parent;
    n = n == top ? nullptr : n->next;
  }
  if (contextLost) Ctxt(FXPathCtxt)->node = nullptr;
}

void TLibXml2Object::NodeDelete(void* APtrNode) {
  xmlNodePtr node = RequireNode(APtrNode, "delete a node");
  if (IsDocumentNode(node)) throw EXmlException("Cannot delete the document node; Clear empties the document");
  ForgetNodesUnder(node);
  ReleaseOrphan(node);
  xmlUnlinkNode(node);
  xmlFreeNode(node);
  // If the context node lay in the deleted subtree it returns to the root, which is null when the
  // root itself was deleted.
  if (FXPathCtxt && Ctxt(FXPathCtxt)->node == nullptr)
    Ctxt(FXPathCtxt)->node = xmlDocGetRootElement(Doc(FDoc));
}

void TLibXml2Object::NodeSetContent(void* APtrNode, const std::string& AValue) {
  xmlNodePtr node = RequireNode(APtrNode, "set a node's content");
  XmlErrorScope scope;
  if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) {
    // libxml2 reads entity references in the value and, on a bad one, has
    // already dropped the old content when it reports: check first.
    xmlFreeNodeList(xmlStringGetNodeList(node->doc ? node->doc : Doc(FDoc), X(AValue)));
    scope.RaiseIfErrors("setting the content of " + NodeLabel(node));
  }
  xmlNodeSetContent(node, X(AValue));
  scope.RaiseIfErrors("setting the content of " + NodeLabel(node));
}

void TLibXml2Object::NodeSetAttribute(void* APtrNode, const std::string& AAttrName, const std::string& AValue) {
  xmlNodePtr node = RequireNode(APtrNode, "set an attribute");
  XmlErrorScope scope;
  xmlAttrPtr attr = xmlSetProp(node, X(AAttrName), X(AValue));
  scope.RaiseIfErrors("setting the attribute \"" + AAttrName + "\" of " + NodeLabel(node));
  // xmlSetProp returns null for a node that is not an element, which is the case reported here.
  if (attr == nullptr)
    throw EXmlException("Cannot set the attribute \"" + AAttrName + "\" of " + NodeLabel(node) +
                        ": only elements carry attributes");
}

TXmlNode TLibXml2Object::NewCDATABlock(const std::string& AContent) {
  // libxml2 takes the length as an int, so anything above INT_MAX is refused before the cast.
  if (AContent.size() > static_cast<size_t>(INT_MAX))
    throw EXmlException("The CDATA content is too large (" + std::to_string(AContent.size()) + " bytes)");
  XmlErrorScope scope;
  xmlNodePtr node = xmlNewCDataBlock(Doc(FDoc), X(AContent), static_cast<int>(AContent.size()));
  scope.RaiseIfErrors("creating a CDATA section");
  if (node == nullptr) throw EXmlException("Out of memory creating a CDATA section");
  AdoptOrphan(node, this);
  return TXmlNode{this, node};
}

TXmlNode TLibXml2Object::NewNodeElement(const std::string& /*APrefix*/, const std::string& AName,
                                        const std::string& ANameSpaceURI) {
  // The namespace is looked up at the root element or, while there is none, at the first element
  // created. The prefix argument is ignored, and a URI with no declaration in scope gives an
  // element without a namespace. Example: before any root exists, a second element for "urn:x"
  // gets that namespace only if "urn:x" was declared on the first element.
  void* anchor = xmlDocGetRootElement(Doc(FDoc));
  if (anchor == nullptr) anchor = FFirstNodeCreated;
  xmlNsPtr ns = anchor ? static_cast<xmlNsPtr>(NodeFindNamespace(anchor, ANameSpaceURI)) : nullptr;
  XmlErrorScope scope;
  xmlNodePtr node = xmlNewNode(ns, X(AName));
  scope.RaiseIfErrors("creating the element <" + AName + ">");
  if (node == nullptr) throw EXmlException("Cannot create the element <" + AName + ">");
  AdoptOrphan(node, this);
  // The first element made while this is null becomes the namespace anchor until Add sets a root.
  if (FFirstNodeCreated == nullptr) FFirstNodeCreated = node;
  return TXmlNode{this, node};
}

// ---- XPath --------------------------------------------------------------------

void TLibXml2Object::XPathInit() {
  // Any old context and result are replaced. Registered prefixes live on the context, so they must
  // be registered again after each XPathInit. The context node starts at the root, which is null
  // for an empty document.
  FreeXPathObject();
  if (FXPathCtxt) xmlXPathFreeContext(Ctxt(FXPathCtxt));
  FXPathCtxt = nullptr;
  XmlErrorScope scope;
  xmlXPathContextPtr ctxt = xmlXPathNewContext(Doc(FDoc));
  scope.RaiseIfErrors("creating the XPath context");
  if (ctxt == nullptr) throw ELibXml2Error("Error: unable to create new XPath context");
  ctxt->node = xmlDocGetRootElement(Doc(FDoc));
  FXPathCtxt = ctxt;
}

void TLibXml2Object::XPathRegisterNameSpace(const std::string& APrefix, const std::string& ANameSpaceURI) {
  const std::string failure =
      "Error: unable to register NS with prefix=\"" + APrefix + "\" and href=\"" + ANameSpaceURI + "\"";
  if (FXPathCtxt == nullptr)
    throw EXmlException(failure + " (XPathInit was not called after the document was loaded)");
  XmlErrorScope scope;
  int rc = xmlXPathRegisterNs(Ctxt(FXPathCtxt), X(APrefix), X(ANameSpaceURI));
  // A nonzero return code and a reported error both count as failure.
  if (rc != 0 || scope.HasErrors()) throw EXmlException(failure);
}

void TLibXml2Object::EvaluateXPath(const std::string& AXPath, bool ANodesRequired) {
  // The previous result is freed first; the new one stays in FXPathObj for the caller. With
  // ANodesRequired, an empty node set, or a result that is not a node set (null nodesetval), is
  // freed and raises an error.
  FreeXPathObject();
  if (FXPathCtxt == nullptr)
    throw ELibXml2Error("Error: unable to evaluate XPath expression " + AXPath +
                        " (XPathInit was not called after the document was loaded)");
  XmlErrorScope scope;
  FXPathObj = xmlXPathEvalExpression(X(AXPath), Ctxt(FXPathCtxt));
  if (scope.HasErrors()) {
    FreeXPathObject();
    scope.RaiseIfErrors("XPath expression " + AXPath);
  }
  if (FXPathObj == nullptr) throw ELibXml2Error("Error: unable to evaluate XPath expression " + AXPath);
  xmlNodeSetPtr set = XObj(FXPathObj)->nodesetval;
  if (ANodesRequired && (set == nullptr || set->nodeNr == 0)) {
    FreeXPathObject();
    throw ELibXml2Error("Error: Empty result for XPath expression " + AXPath);
  }
}

// Evaluates like EvaluateXPath but gives false instead of throwing when there is no result. The
// result stays in FXPathObj until the next evaluation.
bool TLibXml2Object::ExistsNode(const std::string& AXPath) {
  FreeXPathObject();
  if (FXPathCtxt == nullptr) {
    EvaluateXPath(AXPath, false);  // raises the missing-context error
    return false;
  }
  XmlErrorScope scope;
  FXPathObj = xmlXPathEvalExpression(X(AXPath), Ctxt(FXPathCtxt));
  if (scope.HasErrors()) {
    FreeXPathObject();
    scope.RaiseIfErrors("XPath expression " + AXPath);
  }
  if (FXPathObj == nullptr) return false;
  xmlNodeSetPtr set = XObj(FXPathObj)->nodesetval;
  return set != nullptr && set->nodeNr > 0;
}

std::string TLibXml2Object::GetNodeValue(const std::string& AXPath) {
  EvaluateXPath(AXPath, true);
  // EvaluateXPath has guaranteed at least one node; the value is the first node's text content.
  std::string value = TakeXmlString(xmlNodeGetContent(XObj(FXPathObj)->nodesetval->nodeTab[0]));
  FreeXPathObject();
  return value;
}

void TLibXml2Object::SetNodeValue(const std::string& AXPath, const std::string& Value) {
  EvaluateXPath(AXPath, true);
  xmlNodePtr node = XObj(FXPathObj)->nodesetval->nodeTab[0];
  // A selected namespace node is a copy owned by the XPath result: its type
  // is read before the result goes.
  const bool isNamespace = node->type == XML_NAMESPACE_DECL;
  FreeXPathObject();
  if (isNamespace)
    throw ELibXml2Error("Error: cannot set the value of a namespace node selected by " + AXPath);
  // libxml2 reads entity references in the content of elements and
  // attributes, so escaping once makes their text exactly the value; text,
  // CDATA, comments and processing instructions take the content as it is.
  const bool readsReferences = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
  XmlErrorScope scope;
  // Example: the value a&b on an element is stored as a&amp;b, which libxml2 reads back as the
  // text a&b; on a text node, a&b is stored as it is. The node is still valid here because only
  // namespace nodes die with the result.
  xmlNodeSetContent(node, X(readsReferences ? EscapeContent(Value) : Value));
  scope.RaiseIfErrors("setting the value selected by " + AXPath);
}

TXmlNodeList TLibXml2Object::SelectNodes(const std::string& AXPath) {
  EvaluateXPath(AXPath, false);
  TXmlNodeList list;
  // A result that is not a node set gives an empty list.
  if (xmlNodeSetPtr set = XObj(FXPathObj)->nodesetval) {
    list.Item.reserve(set->nodeNr);
    for (int i = 0; i < set->nodeNr; ++i) {
      // Namespace nodes are copies that die with the result: not handed out.
      if (set->nodeTab[i]->type == XML_NAMESPACE_DECL) continue;
      list.Item.push_back(TXmlNode{this, set->nodeTab[i]});
    }
  }
  // Length counts only the handles kept, after namespace nodes are skipped.
  list.Length = static_cast<std::int32_t>(list.Item.size());
  FreeXPathObject();
  return list;
}

// ---- Schema validation --------------------------------------------------------

namespace {

struct ValidityCollector {
  std::vector<TSchemaValidityMessage>* Messages;
  // Warnings become svsWarning; every other level becomes svsError.
  static void XMLCALL OnReport(void* ctx, xmlErrorPtr error) {
    if (ctx == nullptr || error == nullptr) return;
    auto* self = static_cast<ValidityCollector*>(ctx);
    self->Messages->push_back(TSchemaValidityMessage{
        error->level == XML_ERR_WARNING ? svsWarning : svsError, TrimMessage(error->message)});
  }
};

}  // namespace

void TLibXml2Object::SchemaValidate(const std::string& ASchemaContent, const std::vector<TXsdRef>& /*AXsdRefs*/) {
  // Messages from earlier runs are cleared. When any message is produced, they stay in
  // FSchemaValidityMessages and are also sent out in a single exception. AXsdRefs is not used.
  FSchemaValidityMessages.clear();
  if (ASchemaContent.size() > static_cast<size_t>(INT_MAX))
    throw EXmlException("The XML schema is too large (" + std::to_string(ASchemaContent.size()) + " bytes)");

  std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)> schema(nullptr, xmlSchemaFree);
  {
    XmlErrorScope scope;
    // Schema parsing is serialised among all callers that take SchemaParseLock.
    std::lock_guard<std::mutex> lock(SchemaParseLock);
    xmlSchemaParserCtxtPtr pctxt =
        xmlSchemaNewMemParserCtxt(ASchemaContent.data(), static_cast<int>(ASchemaContent.size()));
    if (pctxt == nullptr) throw EXmlException("Cannot create the XML schema parser");
    xmlSchemaSetParserStructuredErrors(pctxt, &XmlErrorScope::OnStructured, &scope);
    schema.reset(xmlSchemaParse(pctxt));
    // The parser context is freed before any check, so neither throw below leaks it.
    xmlSchemaFreeParserCtxt(pctxt);
    scope.RaiseIfErrors("parsing the XML schema");
    if (!schema) throw EXmlException("Cannot parse the XML schema");
  }

  ValidityCollector collector{&FSchemaValidityMessages};
  int rc;
  {
    XmlErrorScope scope;  // keeps reports that bypass the context off other handlers
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema.get());
    if (vctxt == nullptr) throw EXmlException("Cannot create the XML schema validation context");
    xmlSchemaSetValidStructuredErrors(vctxt, &ValidityCollector::OnReport, &collector);
    rc = xmlSchemaValidateDoc(vctxt, Doc(FDoc));
    xmlSchemaFreeValidCtxt(vctxt);
    if (scope.HasErrors())
      FSchemaValidityMessages.push_back(TSchemaValidityMessage{svsError, scope.FirstError(true)});
  }
  // libxml2's own verdict counts even when it reported nothing.
  if (rc != 0 && FSchemaValidityMessages.empty())
    FSchemaValidityMessages.push_back(TSchemaValidityMessage{
        svsError, rc > 0 ? "The document does not satisfy the schema"
                         : "The schema validation failed (internal error " + std::to_string(rc) + ")"});
  if (FSchemaValidityMessages.empty()) return;

  std::string text = "XML no válido\r\n\r\n";
  for (const TSchemaValidityMessage& m : FSchemaValidityMessages)
    text += (m.Severity == svsWarning ? "[Warning] " : "[Error] ") + m.Message + "\r\n";
  throw EXmlException(text);
}

// ---- Transformation -----------------------------------------------------------

std::string TLibXml2Object::Transform(const std::string& AXmlInput, const std::string& AXsltText) {
  auto fail = [](const char* what, const XmlErrorScope& scope) -> ELibXml2Error {
    std::string detail = scope.Detail();
    return ELibXml2Error(detail.empty() ? std::string(what) : std::string(what) + ": " + detail);
  };

  // Parses the stylesheet text, applies it to AXmlInput or, when that is empty, to this document's
  // current text, and returns the serialised result. One scope collects errors across every step,
  // so the detail in a later failure can include reports from earlier steps.
  XmlErrorScope scope;
  std::unique_ptr<xsltStylesheet, decltype(&xsltFreeStylesheet)> style(nullptr, xsltFreeStylesheet);
  {
    DocHolder styleDoc = ParseSafely(AXsltText.data(), AXsltText.size(), scope);
    if (!styleDoc) throw fail("Error: Could not parse stylesheet", scope);
    // On success the stylesheet owns the document; on failure the caller does.
    style.reset(xsltParseStylesheetDoc(styleDoc.get()));
    if (style) styleDoc.release();
    if (!style || scope.HasErrors()) throw fail("Error: Could not parse stylesheet", scope);
  }

  const std::string input = AXmlInput.empty() ? GetText() : AXmlInput;
  DocHolder inputDoc = ParseSafely(input.data(), input.size(), scope);
  if (!inputDoc) throw fail("Error: Could not parse file", scope);

  DocHolder result(xsltApplyStylesheet(style.get(), inputDoc.get(), nullptr));
  if (!result || scope.HasErrors()) throw fail("Error: Could not apply stylesheet", scope);

  // This sets a process-wide libxml2 flag, which stays set after the call returns.
  xmlIndentTreeOutput = 1;
  xmlChar* text = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&text, &length, result.get(), style.get()) != 0) {
    // The buffer is freed on the failure path as well.
    if (text) xmlFree(text);
    throw fail("Error: Could not apply stylesheet", scope);
  }
  std::string output = text ? std::string(reinterpret_cast<const char*>(text), length) : std::string();
  if (text) xmlFree(text);
  return output;
}

}  // namespace qen
