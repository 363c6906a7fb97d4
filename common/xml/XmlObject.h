// The XML document model: an abstract document object that owns one parsed
// document (load, XPath selection, tree editing, schema validation,
// transformation, saving), the light node handle that pairs a node with the
// document object owning it, and the node list. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Exception.h"

namespace qen {

QEN_DECLARE_EXCEPTION(EXmlException, Exception)

class TXmlObject;
class TStream;
struct TXmlNodeList;
using PXmlNodeList = TXmlNodeList*;

// One attribute of an element, as written in the document.
struct TXmlAttribute {
  std::string Name;  // qualified name ("prefix:name" when prefixed)
  std::string Value;
};

// A node of a document and the document object that owns it. Owns nothing;
// valid while the owner lives and the node stays in its document. A record
// made by Copy has no owner until it is added to a document.
struct TXmlNode {
  TXmlObject* XmlObject = nullptr;
  void* PtrNode = nullptr;

  // Appends AXmlNode as the last child of this node.
  TXmlNode Add(const TXmlNode& AXmlNode) const;
  // Inserts AXmlNode before AXmlNodePrev; this node only supplies the owner.
  TXmlNode AddPrev(const TXmlNode& AXmlNode, const TXmlNode& AXmlNodePrev) const;
  // A deep copy that belongs to no document object yet.
  TXmlNode Copy() const;
  std::string GetAttribute(const std::string& AAttrName) const;
  // The element's attributes in document order.
  std::vector<TXmlAttribute> GetAttributes() const;
  std::string GetContent() const;
  std::string GetName() const;
  bool HasAttribute(const std::string& AAttrName) const;
  bool HasNamespaceDeclarated(const std::string& ANameSpaceURI) const;
  std::string Xml() const;
  void DeclareNamespace(const std::string& APrefix, const std::string& ANameSpaceURI) const;
  void Delete() const;
  // Selects relative to this node, copies the list into *ANodeList and
  // answers ANodeList.
  PXmlNodeList SelectNodes(const std::string& AXPath, PXmlNodeList ANodeList) const;
  TXmlNodeList SelectNodes(const std::string& AXPath) const;
  void SetAttribute(const std::string& AAttrName, const std::string& AValue) const;
  void SetContent(const std::string& AValue) const;

  bool operator==(const TXmlNode&) const = default;

private:
  TXmlObject& Owner() const;
};

struct TXmlNodeList {
  std::int32_t Length = 0;
  std::vector<TXmlNode> Item;
};

// A schema that the schema being validated refers to.
struct TXsdRef {
  std::string ResourceID;
  std::string NamespaceURI;
};

class TXmlObject {
public:
  TXmlObject() = default;
  virtual ~TXmlObject() = default;
  TXmlObject(const TXmlObject&) = delete;
  TXmlObject& operator=(const TXmlObject&) = delete;

  virtual bool ExistsNode(const std::string& AXPath) = 0;
  virtual std::vector<std::uint8_t> GetBytes() = 0;
  // The root element, or null when there is none.
  virtual void* GetInterfaceNode() = 0;
  virtual std::string GetDefaultNameSpace() = 0;
  virtual std::string GetText() = 0;
  virtual std::string GetNodeValue(const std::string& AXPath) = 0;
  virtual TXmlNode NewCDATABlock(const std::string& AContent) = 0;
  virtual TXmlNode NewNodeElement(const std::string& APrefix, const std::string& AName,
                                  const std::string& ANameSpaceURI) = 0;
  virtual TXmlNodeList SelectNodes(const std::string& AXPath) = 0;
  virtual std::string Transform(const std::string& AXmlInput, const std::string& AXsltText) = 0;
  virtual void Add(const TXmlNode& AXmlNode) = 0;
  virtual void Load(const std::vector<std::uint8_t>& AValue) = 0;
  virtual void SetNodeValue(const std::string& AXPath, const std::string& Value) = 0;
  virtual void SaveToFile(const std::string& AFileName) = 0;
  virtual void SetText(const std::string& Value) = 0;
  virtual void SchemaValidate(const std::string& ASchemaContent,
                              const std::vector<TXsdRef>& AXsdRefs) = 0;
  virtual void XPathRegisterNameSpace(const std::string& APrefix,
                                      const std::string& ANameSpaceURI) = 0;
  virtual void XPathInit() = 0;

  // Empties the document.
  void Clear();
  // Loads the UTF-8 text.
  void Load(const std::string& AValue);
  void LoadFromFile(const std::string& AFileName);
  // Reads the whole stream from position 0, whatever its position was.
  void LoadFromStream(TStream& AStream);
  // Writes the serialised document at the stream's current position.
  void SaveToStream(TStream& AStream);
  TXmlNode NewNodeElement(const std::string& AName);
  bool NodeHasNamespaceDeclarated(void* APtrNode, const std::string& ANameSpaceURI);
  TXmlNode GetRoot();

  std::string Text() { return GetText(); }
  TXmlNode Root() { return GetRoot(); }
  // True when the document has a root element.
  bool IsEmpty() { return GetIsEmpty(); }

protected:
  friend struct TXmlNode;

  virtual bool GetIsEmpty() = 0;
  virtual TXmlNode NodeAdd(void* APtrNode, const TXmlNode& AXmlNode) = 0;
  virtual TXmlNode NodeAddPrev(void* APtrNode, const TXmlNode& AXmlNode) = 0;
  virtual std::string NodeGetAttribute(void* APtrNode, const std::string& AAttrName) = 0;
  virtual std::vector<TXmlAttribute> NodeGetAttributes(void* APtrNode) = 0;
  virtual TXmlNode NodeCopy(void* APtrNode) = 0;
  // The namespace in scope of the node with that URI, or null.
  virtual void* NodeFindNamespace(void* APtrNode, const std::string& ANameSpaceURI) = 0;
  virtual std::string NodeGetContent(void* APtrNode) = 0;
  virtual std::string NodeGetName(void* APtrNode) = 0;
  virtual std::string NodeXml(void* APtrNode) = 0;
  virtual bool NodeHasAttribute(void* APtrNode, const std::string& AAttrName) = 0;
  virtual TXmlNodeList NodeSelectNodes(void* APtrNode, const std::string& AXPath) = 0;
  virtual void NodeDeclareNamespace(void* APtrNode, const std::string& APrefix,
                                    const std::string& ANameSpaceURI) = 0;
  virtual void NodeDelete(void* APtrNode) = 0;
  virtual void NodeSetContent(void* APtrNode, const std::string& AValue) = 0;
  virtual void NodeSetAttribute(void* APtrNode, const std::string& AAttrName,
                                const std::string& AValue) = 0;
};

}  // namespace qen
