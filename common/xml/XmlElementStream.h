// Reads an XML file as a stream and hands over the elements of one kind,
// with their attributes, in document order, without building a document:
// what is held at a time is one chunk of the file and the elements it
// completed, whatever the file's size. Parsing follows the rules of the
// document object: no entity declarations, no external DTD or entity
// loads, elements no deeper than kXmlMaxDepth.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/XmlObject.h"

namespace qen {

// The bytes read from the file at a time.
inline constexpr size_t kXmlStreamChunkSize = 256 * 1024;

// One element handed over by TXmlElementStream.
struct TXmlStreamElement {
  // In document order; names as TXmlNode::GetAttributes gives them.
  std::vector<TXmlAttribute> Attributes;
  // The value of the attribute of that name, whatever its namespace (as
  // TXmlNode::GetAttribute finds it), or null when there is none.
  const std::string* Find(std::string_view AName) const;
};

class TXmlElementStream {
public:
  // The elements named AName whose parent is named AParentName, both in no
  // namespace: what the XPath "//AParentName/AName" selects.
  TXmlElementStream(std::string AFileName, std::string AParentName, std::string AName);

  // Reads the file from its start, calling AOnElement for every such
  // element in document order, until the end or until AOnElement answers
  // false. Raises EXmlException, in Spanish and naming the file, when the
  // file cannot be read, is not a well-formed XML document or breaks the
  // parsing rules; the elements of the chunk where the fault was found are
  // not handed over. Exceptions of AOnElement pass through unchanged.
  void Read(const std::function<bool(const TXmlStreamElement&)>& AOnElement);

  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
  std::string FParentName;
  std::string FName;
};

}  // namespace qen
