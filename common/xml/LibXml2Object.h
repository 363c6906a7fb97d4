// The XML document object over libxml2, with libxslt for transformations.
// libxml2 reports errors through callbacks during its own calls; every
// operation records them and raises EXmlException once the call is over.
// Parsing never loads external entities or DTDs and never reaches the
// network: documents that declare entities are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/xml/XmlObject.h"

namespace qen {

// The deepest nesting of elements a parsed document may have (libxml2's own
// default). Code that walks a tree recursively, in libxml2 and in ours, then
// stays far from the end of the stack.
inline constexpr int kXmlMaxDepth = 256;
// Documents larger than this are parsed with libxml2's size limits lifted
// (a text node or attribute over 10,000,000 bytes, as a long Base64 blob in a
// data packet); smaller ones cannot reach those limits. The depth limit
// above holds for every document.
inline constexpr size_t kXmlHugeDocumentSize = 10'000'000;

// Raised for XPath and stylesheet failures.
QEN_DECLARE_EXCEPTION(ELibXml2Error, EXmlException)

enum TSchemaValiditySeverity { svsWarning = 0, svsError = 1 };

struct TSchemaValidityMessage {
  TSchemaValiditySeverity Severity = svsError;
  std::string Message;
};

class TLibXml2Object : public TXmlObject {
public:
  TLibXml2Object();
  ~TLibXml2Object() override;

  using TXmlObject::Load;
  using TXmlObject::NewNodeElement;

  bool ExistsNode(const std::string& AXPath) override;
  std::vector<std::uint8_t> GetBytes() override;
  void* GetInterfaceNode() override;
  std::string GetDefaultNameSpace() override;
  std::string GetText() override;
  std::string GetNodeValue(const std::string& AXPath) override;
  TXmlNode NewCDATABlock(const std::string& AContent) override;
  TXmlNode NewNodeElement(const std::string& APrefix, const std::string& AName,
                          const std::string& ANameSpaceURI) override;
  TXmlNodeList SelectNodes(const std::string& AXPath) override;
  std::string Transform(const std::string& AXmlInput, const std::string& AXsltText) override;
  void Add(const TXmlNode& AXmlNode) override;
  // Replaces the document; on a parse error the previous document stays.
  void Load(const std::vector<std::uint8_t>& AValue) override;
  void SetNodeValue(const std::string& AXPath, const std::string& Value) override;
  void SaveToFile(const std::string& AFileName) override;
  void SetText(const std::string& Value) override;
  void SchemaValidate(const std::string& ASchemaContent, const std::vector<TXsdRef>& AXsdRefs) override;
  void XPathRegisterNameSpace(const std::string& APrefix, const std::string& ANameSpaceURI) override;
  void XPathInit() override;

  // The messages of the last SchemaValidate.
  const std::vector<TSchemaValidityMessage>& SchemaValidityMessages() const {
    return FSchemaValidityMessages;
  }

protected:
  bool GetIsEmpty() override;
  TXmlNode NodeAdd(void* APtrNode, const TXmlNode& AXmlNode) override;
  TXmlNode NodeAddPrev(void* APtrNode, const TXmlNode& AXmlNode) override;
  std::string NodeGetAttribute(void* APtrNode, const std::string& AAttrName) override;
  std::vector<TXmlAttribute> NodeGetAttributes(void* APtrNode) override;
  TXmlNode NodeCopy(void* APtrNode) override;
  void* NodeFindNamespace(void* APtrNode, const std::string& ANameSpaceURI) override;
  std::string NodeGetContent(void* APtrNode) override;
  std::string NodeGetName(void* APtrNode) override;
  std::string NodeXml(void* APtrNode) override;
  bool NodeHasAttribute(void* APtrNode, const std::string& AAttrName) override;
  TXmlNodeList NodeSelectNodes(void* APtrNode, const std::string& AXPath) override;
  void NodeDeclareNamespace(void* APtrNode, const std::string& APrefix,
                            const std::string& ANameSpaceURI) override;
  void NodeDelete(void* APtrNode) override;
  void NodeSetContent(void* APtrNode, const std::string& AValue) override;
  void NodeSetAttribute(void* APtrNode, const std::string& AAttrName, const std::string& AValue) override;

private:
  // libxml2 types are kept out of this header.
  void* FDoc = nullptr;             // xmlDocPtr, owned
  void* FXPathCtxt = nullptr;       // xmlXPathContextPtr, owned, null until XPathInit
  void* FXPathObj = nullptr;        // xmlXPathObjectPtr, owned, the last XPath result
  void* FFirstNodeCreated = nullptr;  // first element made while there was no root
  std::vector<TSchemaValidityMessage> FSchemaValidityMessages;

  // Evaluates into FXPathObj; raises when the expression cannot be evaluated
  // or, with ANodesRequired, when it selects no node.
  void EvaluateXPath(const std::string& AXPath, bool ANodesRequired);
  void FreeXPathObject();
  void FreeDocument();
  void ForgetNodesUnder(void* APtrNode);
};

}  // namespace qen
