// XML documents as they arrive: loaded, searched with XPath, walked, copied
// and serialised; a document that loads serialises to one that loads again.
#include "common/xml/LibXml2Object.h"
#include "fuzz/FuzzSupport.h"

using namespace qen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TLibXml2Object xml;
  try {
    xml.Load(std::vector<uint8_t>(data, data + size));
  } catch (const EXmlException&) {
    return 0;
  }
  xml.XPathInit();
  for (const char* xpath : {"//*", "//@*", "//text()", "//comment()", "/*/*[last()]", "//namespace::*"}) {
    const TXmlNodeList nodes = xml.SelectNodes(xpath);
    for (const TXmlNode& node : nodes.Item) {
      (void)node.GetName();
      (void)node.GetContent();
      (void)node.Xml();
    }
  }
  if (xml.ExistsNode("/*")) {
    TXmlNode root = xml.Root();
    (void)root.GetAttributes();
    TXmlNode copy = root.Copy();
    root.Add(copy);
    try {
      xml.SetNodeValue("/*/*[1]", "<valor & 'texto'>");
    } catch (const EXmlException&) {
    }
  }
  // An empty document serialises to the declaration alone, which is no
  // document to load.
  if (xml.IsEmpty()) return 0;
  const std::string text = xml.GetText();
  TLibXml2Object again;
  try {
    again.Load(text);
  } catch (const EXmlException& e) {
    // A copy of the root one level deeper may pass the depth limit; any other
    // refusal means the serialised text is not what was loaded.
    fuzz::Require(std::string(e.what()).find("deeper than") != std::string::npos,
            "a loaded document serialises to a text that does not load");
  }
  return 0;
}
