#include "common/xml/XmlObject.h"

#include "core/Streams.h"

namespace qen {

// ---- TXmlNode ---------------------------------------------------------------

TXmlObject& TXmlNode::Owner() const {
  if (XmlObject == nullptr)
    throw EXmlException(
        "The XML node belongs to no document object; a copied node must be added to a "
        "document before it is used");
  return *XmlObject;
}

TXmlNode TXmlNode::Add(const TXmlNode& AXmlNode) const { return Owner().NodeAdd(PtrNode, AXmlNode); }

TXmlNode TXmlNode::AddPrev(const TXmlNode& AXmlNode, const TXmlNode& AXmlNodePrev) const {
  return Owner().NodeAddPrev(AXmlNodePrev.PtrNode, AXmlNode);
}

TXmlNode TXmlNode::Copy() const { return Owner().NodeCopy(PtrNode); }

std::string TXmlNode::GetAttribute(const std::string& AAttrName) const {
  return Owner().NodeGetAttribute(PtrNode, AAttrName);
}

std::vector<TXmlAttribute> TXmlNode::GetAttributes() const { return Owner().NodeGetAttributes(PtrNode); }

std::string TXmlNode::GetContent() const { return Owner().NodeGetContent(PtrNode); }

std::string TXmlNode::GetName() const { return Owner().NodeGetName(PtrNode); }

bool TXmlNode::HasAttribute(const std::string& AAttrName) const {
  return Owner().NodeHasAttribute(PtrNode, AAttrName);
}

bool TXmlNode::HasNamespaceDeclarated(const std::string& ANameSpaceURI) const {
  return Owner().NodeHasNamespaceDeclarated(PtrNode, ANameSpaceURI);
}

std::string TXmlNode::Xml() const { return Owner().NodeXml(PtrNode); }

void TXmlNode::DeclareNamespace(const std::string& APrefix, const std::string& ANameSpaceURI) const {
  Owner().NodeDeclareNamespace(PtrNode, APrefix, ANameSpaceURI);
}

void TXmlNode::Delete() const { Owner().NodeDelete(PtrNode); }

PXmlNodeList TXmlNode::SelectNodes(const std::string& AXPath, PXmlNodeList ANodeList) const {
  TXmlNodeList list = Owner().NodeSelectNodes(PtrNode, AXPath);
  if (ANodeList != nullptr) *ANodeList = std::move(list);
  return ANodeList;
}

TXmlNodeList TXmlNode::SelectNodes(const std::string& AXPath) const {
  return Owner().NodeSelectNodes(PtrNode, AXPath);
}

void TXmlNode::SetAttribute(const std::string& AAttrName, const std::string& AValue) const {
  Owner().NodeSetAttribute(PtrNode, AAttrName, AValue);
}

void TXmlNode::SetContent(const std::string& AValue) const { Owner().NodeSetContent(PtrNode, AValue); }

// ---- TXmlObject -------------------------------------------------------------

void TXmlObject::Clear() { Load(std::vector<std::uint8_t>{}); }

void TXmlObject::Load(const std::string& AValue) {
  Load(std::vector<std::uint8_t>(AValue.begin(), AValue.end()));
}

void TXmlObject::LoadFromFile(const std::string& AFileName) {
  TFileStream stream(AFileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TXmlObject::LoadFromStream(TStream& AStream) {
  const int64_t size = AStream.Size();
  std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
  AStream.SetPosition(0);
  if (size > 0) AStream.ReadBuffer(bytes.data(), size);
  Load(bytes);
}

void TXmlObject::SaveToStream(TStream& AStream) {
  std::vector<std::uint8_t> bytes = GetBytes();
  if (!bytes.empty()) AStream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TXmlNode TXmlObject::NewNodeElement(const std::string& AName) { return NewNodeElement("", AName, ""); }

bool TXmlObject::NodeHasNamespaceDeclarated(void* APtrNode, const std::string& ANameSpaceURI) {
  return NodeFindNamespace(APtrNode, ANameSpaceURI) != nullptr;
}

TXmlNode TXmlObject::GetRoot() { return TXmlNode{this, GetInterfaceNode()}; }

}  // namespace qen
