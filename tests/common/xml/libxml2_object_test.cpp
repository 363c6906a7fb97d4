#include "common/xml/LibXml2Object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/Streams.h"
#include "common/xml/XmlResources.h"
#include "support/TestFiles.h"

namespace qen {
namespace {

const std::string kFixtures = std::string(QEN_TEST_DIR) + "/common/xml/fixtures/";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string ReadFixture(const std::string& name) { return test::ReadFile(kFixtures + name); }

// Runs f and answers the message of the exception of type E it raises.
template <class E, class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no exception raised";
  return {};
}

class LibXml2Test : public ::testing::Test {
protected:
  TLibXml2Object Xml;

  void LoadAndInit(const std::string& text) {
    Xml.Load(text);
    Xml.XPathInit();
  }
};

// ---- Loading ----------------------------------------------------------------

TEST_F(LibXml2Test, EmptyDocumentHasNoRootAndSerialisesToTheDeclaration) {
  EXPECT_TRUE(Xml.IsEmpty());
  LoadAndInit("<a/>");
  EXPECT_FALSE(Xml.IsEmpty());
  Xml.Clear();
  EXPECT_TRUE(Xml.IsEmpty());
  EXPECT_EQ(Xml.Root(), (TXmlNode{&Xml, nullptr}));
  EXPECT_EQ(Xml.GetText(), kDeclaration);
}

TEST_F(LibXml2Test, FailedLoadRaisesLibxml2MessageAndKeepsTheDocument) {
  LoadAndInit("<a><b>uno</b></a>");
  TXmlNode b = Xml.SelectNodes("/a/b").Item.at(0);
  std::string message = MessageOf<EXmlException>([&] { Xml.Load("<a><b></a>"); });
  EXPECT_NE(message.find("Opening and ending tag mismatch"), std::string::npos) << message;
  EXPECT_NE(message.find("line 1"), std::string::npos) << message;
  // The former document, its nodes and its XPath context are untouched.
  EXPECT_EQ(b.GetContent(), "uno");
  EXPECT_EQ(Xml.GetNodeValue("/a/b"), "uno");
}

TEST_F(LibXml2Test, DocumentsDeclaringEntitiesAreRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"external file entity", ReadFixture("xxe_file.xml")},
      {"external network entity",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]><a>&e;</a>"},
      {"external parameter entity",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/p.dtd\"> %p;]><a/>"},
      {"entity expansion", ReadFixture("entity_expansion.xml")},
  };
  LoadAndInit("<kept/>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty());
    std::string message = MessageOf<EXmlException>([&] { Xml.Load(c.text); });
    EXPECT_NE(message.find("Entity declarations are not allowed"), std::string::npos) << message;
    EXPECT_EQ(Xml.Root().GetName(), "kept");
  }
}

TEST_F(LibXml2Test, ExternalDtdIsNeitherLoadedNorRequired) {
  LoadAndInit("<!DOCTYPE a SYSTEM \"file:///nonexistent/a.dtd\"><a x=\"1\"/>");
  EXPECT_EQ(Xml.Root().GetAttribute("x"), "1");
}

TEST_F(LibXml2Test, HugeDocumentKeepsLongTextAndAttributeWhole) {
  const std::string text(11'000'000, 'T');
  const std::string blob(3'000'000, 'Q');  // a Base64 payload in an attribute
  LoadAndInit("<a><blob data=\"" + blob + "\"/><t>" + text + "</t></a>");
  EXPECT_EQ(Xml.GetNodeValue("/a/t").size(), text.size());
  EXPECT_EQ(Xml.GetNodeValue("/a/t"), text);
  EXPECT_EQ(Xml.SelectNodes("/a/blob").Item.at(0).GetAttribute("data"), blob);
}

TEST(LibXml2Threads, EachThreadGetsItsOwnParseError) {
  std::latch start(2);
  auto worker = [&start](std::string text, std::string expected, int* mismatches) {
    start.arrive_and_wait();
    for (int i = 0; i < 1000; ++i) {
      TLibXml2Object xml;
      try {
        xml.Load(text);
        ++*mismatches;
      } catch (const EXmlException& e) {
        if (e.Message().find(expected) == std::string::npos) ++*mismatches;
      }
    }
  };
  int mismatchesA = 0, mismatchesB = 0;
  std::thread a(worker, "<alpha></beta>", "alpha", &mismatchesA);
  std::thread b(worker, "<gamma a='1' a='2'/>", "Attribute a redefined", &mismatchesB);
  a.join();
  b.join();
  EXPECT_EQ(mismatchesA, 0);
  EXPECT_EQ(mismatchesB, 0);
}

TEST_F(LibXml2Test, LoadFromMissingFileNamesTheFile) {
  std::string message = MessageOf<EFOpenError>([&] { Xml.LoadFromFile("/nonexistent/data.xml"); });
  EXPECT_NE(message.find("/nonexistent/data.xml"), std::string::npos);
}

TEST_F(LibXml2Test, StreamsAreReadWholeAndWrittenAtTheirPosition) {
  TMemoryStream in;
  in.WriteString("<a>uno</a>");  // left positioned at its end
  Xml.LoadFromStream(in);
  EXPECT_EQ(Xml.Root().GetContent(), "uno");

  TMemoryStream out;
  out.WriteString("head:");
  Xml.SaveToStream(out);
  std::string written(static_cast<size_t>(out.Size()), '\0');
  out.SetPosition(0);
  out.ReadBuffer(written.data(), out.Size());
  EXPECT_EQ(written, "head:" + Xml.GetText());
}

// ---- XPath --------------------------------------------------------------------

TEST_F(LibXml2Test, XPathSelectionAndItsErrors) {
  LoadAndInit("<a><b>1</b><b>2</b><c/></a>");
  TXmlNodeList list = Xml.SelectNodes("/a/b");
  ASSERT_EQ(list.Length, 2);
  EXPECT_EQ(list.Item[1].GetContent(), "2");
  EXPECT_EQ(Xml.SelectNodes("//none").Length, 0);
  EXPECT_EQ(Xml.SelectNodes("count(//b)").Length, 0);  // not a node set
  EXPECT_TRUE(Xml.ExistsNode("/a/c"));
  EXPECT_FALSE(Xml.ExistsNode("/a/d"));

  EXPECT_EQ(MessageOf<ELibXml2Error>([&] { Xml.GetNodeValue("//none"); }),
            "Error: Empty result for XPath expression //none");
  EXPECT_EQ(MessageOf<ELibXml2Error>([&] { Xml.SetNodeValue("//none", "x"); }),
            "Error: Empty result for XPath expression //none");
  std::string bad = MessageOf<EXmlException>([&] { Xml.SelectNodes("/a/b["); });
  EXPECT_NE(bad.find("/a/b["), std::string::npos) << bad;
  EXPECT_THROW(Xml.ExistsNode("/a/b["), EXmlException);
}

TEST_F(LibXml2Test, XPathNeedsInitAfterEveryLoad) {
  Xml.Load("<a/>");
  EXPECT_THROW(Xml.SelectNodes("/a"), ELibXml2Error);
  EXPECT_THROW(Xml.XPathRegisterNameSpace("p", "urn:p"), EXmlException);
  Xml.XPathInit();
  EXPECT_EQ(Xml.SelectNodes("/a").Length, 1);
  Xml.Load("<b/>");  // the context of the former document is gone with it
  EXPECT_THROW(Xml.ExistsNode("/b"), ELibXml2Error);
  Xml.XPathInit();
  EXPECT_TRUE(Xml.ExistsNode("/b"));
}

TEST_F(LibXml2Test, NamespacedExpressionsNeedTheirPrefixRegistered) {
  LoadAndInit("<r xmlns=\"urn:q\"><i>1</i><i>2</i></r>");
  EXPECT_THROW(Xml.SelectNodes("/q:r/q:i"), EXmlException);
  Xml.XPathRegisterNameSpace("q", "urn:q");
  EXPECT_EQ(Xml.SelectNodes("/q:r/q:i").Length, 2);
  EXPECT_EQ(Xml.GetDefaultNameSpace(), "urn:q");
  EXPECT_EQ(MessageOf<EXmlException>([&] { Xml.XPathRegisterNameSpace("", "urn:x"); }),
            "Error: unable to register NS with prefix=\"\" and href=\"urn:x\"");
}

TEST_F(LibXml2Test, NodeSelectionIsRelativeAndLeavesTheRootAsContext) {
  LoadAndInit("<a><g><i>1</i></g><g><i>2</i><i>3</i></g><i>0</i></a>");
  TXmlNode second = Xml.SelectNodes("/a/g").Item.at(1);
  TXmlNodeList list;
  EXPECT_EQ(second.SelectNodes("i", &list), &list);
  ASSERT_EQ(list.Length, 2);
  EXPECT_EQ(list.Item[0].GetContent(), "2");
  EXPECT_EQ(Xml.SelectNodes("i").Length, 1);  // relative to the root again
}

TEST_F(LibXml2Test, SetNodeValueStoresTheValueExactly) {
  LoadAndInit("<a><b/></a>");
  const std::string value = "x < y & 'z' \"w\" > v &amp;";
  Xml.SetNodeValue("/a/b", value);
  EXPECT_EQ(Xml.GetNodeValue("/a/b"), value);
  EXPECT_NE(Xml.GetText().find("x &lt; y &amp; 'z' \"w\" &gt; v &amp;amp;"), std::string::npos);
}

TEST_F(LibXml2Test, SetNodeValueOnEveryKindOfNodeStoresTheValueAsGiven) {
  struct Case {
    const char* xpath;
    const char* read;  // where the stored value is read back
  };
  const Case cases[] = {
      {"/a/b", "/a/b"},
      {"/a/b/@k", "/a/b/@k"},
      {"/a/t/text()", "/a/t"},
      {"/a/c/text()", "/a/c"},  // CDATA
      {"/a/comment()", "/a/comment()"},
  };
  const std::string value = "x < y & 'z' \"w\" &amp;";
  for (const Case& c : cases) {
    LoadAndInit("<a><b k=\"1\"/><t>old</t><c><![CDATA[old]]></c><!--old--></a>");
    Xml.SetNodeValue(c.xpath, value);
    EXPECT_EQ(Xml.GetNodeValue(c.read), value) << c.xpath;
    // The document still reads back as the same text.
    TLibXml2Object again;
    again.Load(Xml.GetText());
    again.XPathInit();
    EXPECT_EQ(again.GetNodeValue(c.read), value) << c.xpath;
  }
}

TEST_F(LibXml2Test, SetNodeValueOnANamespaceNodeIsRefused) {
  // The namespace node is a copy that lives in the XPath result only.
  LoadAndInit("<a xmlns:p=\"urn:p\"><b/></a>");
  const std::string message =
      MessageOf<ELibXml2Error>([&] { Xml.SetNodeValue("/a/namespace::p", "urn:other"); });
  EXPECT_NE(message.find("namespace node"), std::string::npos) << message;
  EXPECT_EQ(Xml.GetNodeValue("/a/namespace::p"), "urn:p");
}

TEST_F(LibXml2Test, NestingBeyondTheDepthLimitIsRefusedWhateverTheSize) {
  const auto nested = [](int depth, const std::string& padding) {
    std::string text = "<r pad=\"" + padding + "\">";
    for (int i = 1; i < depth; ++i) text += "<e>";
    for (int i = 1; i < depth; ++i) text += "</e>";
    return text + "</r>";
  };
  const std::string large(kXmlHugeDocumentSize, 'P');
  LoadAndInit(nested(kXmlMaxDepth, ""));
  EXPECT_EQ(Xml.SelectNodes("//e").Length, kXmlMaxDepth - 1);
  LoadAndInit(nested(kXmlMaxDepth, large));
  EXPECT_EQ(Xml.SelectNodes("//e").Length, kXmlMaxDepth - 1);

  for (const std::string& padding : {std::string(), large}) {
    for (int depth : {kXmlMaxDepth + 1, 60'000}) {
      std::string message = MessageOf<EXmlException>([&] { Xml.Load(nested(depth, padding)); });
      EXPECT_NE(message.find("deeper than " + std::to_string(kXmlMaxDepth)), std::string::npos)
          << depth << ": " << message;
    }
  }
  // The document loaded last is still the one in place, and copies well.
  TXmlNode copy = Xml.Root().Copy();
  Xml.Root().Add(copy);
  EXPECT_EQ(Xml.SelectNodes("/r/r").Length, 1);
}

// ---- Editing ------------------------------------------------------------------

TEST_F(LibXml2Test, AttributesInDocumentOrder) {
  LoadAndInit("<a xmlns:p=\"urn:p\" zeta=\"1\" alpha=\"&lt;2&gt;\" p:mid=\"3\"/>");
  std::vector<TXmlAttribute> attrs = Xml.Root().GetAttributes();
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0].Name, "zeta");
  EXPECT_EQ(attrs[1].Name, "alpha");
  EXPECT_EQ(attrs[1].Value, "<2>");
  EXPECT_EQ(attrs[2].Name, "p:mid");
  EXPECT_EQ(attrs[2].Value, "3");
  Xml.Root().SetAttribute("new", "4");
  EXPECT_EQ(Xml.Root().GetAttributes().back().Name, "new");
  EXPECT_TRUE(Xml.Root().HasAttribute("alpha"));
  EXPECT_FALSE(Xml.Root().HasAttribute("beta"));
  EXPECT_EQ(Xml.Root().GetAttribute("beta"), "");
}

TEST_F(LibXml2Test, BuildingADocumentFromNothing) {
  TXmlNode root = Xml.NewNodeElement("root");
  root.DeclareNamespace("", "urn:d");
  root.DeclareNamespace("", "urn:d");  // the same declaration again is harmless
  EXPECT_THROW(root.DeclareNamespace("", "urn:other"), EXmlException);
  // No root yet: the namespace is found through the first node created.
  TXmlNode child = Xml.NewNodeElement("", "child", "urn:d");
  Xml.Add(root);
  root.Add(child);
  child.Add(Xml.NewCDATABlock("a<b"));
  child.SetAttribute("n", "1");
  EXPECT_TRUE(child.HasNamespaceDeclarated("urn:d"));
  EXPECT_FALSE(child.HasNamespaceDeclarated("urn:x"));
  EXPECT_EQ(Xml.GetText(), kDeclaration +
                               "<root xmlns=\"urn:d\">\n"
                               "  <child n=\"1\"><![CDATA[a<b]]></child>\n"
                               "</root>\n");
  EXPECT_EQ(child.Xml(), "<child n=\"1\"><![CDATA[a<b]]></child>");

  TLibXml2Object other;
  EXPECT_EQ(other.NewNodeElement("", "x", "urn:d").Xml(), "<x/>");  // no anchor, no namespace
}

TEST_F(LibXml2Test, AddOnADocumentWithARootChangesNothing) {
  LoadAndInit("<a/>");
  const std::string before = Xml.GetText();
  TXmlNode b = Xml.NewNodeElement("b");
  Xml.Add(b);
  EXPECT_EQ(Xml.GetText(), before);
  Xml.Root().Add(b);  // the handle stays usable
  EXPECT_EQ(Xml.SelectNodes("/a/b").Length, 1);
}

TEST_F(LibXml2Test, AddPrevInsertsBeforeTheGivenNodeNotTheCaller) {
  LoadAndInit("<a><x/><y/><z/></a>");
  TXmlNodeList kids = Xml.SelectNodes("/a/*");
  TXmlNode x = kids.Item[0], z = kids.Item[2];
  x.AddPrev(Xml.NewNodeElement("new"), z);
  TXmlNodeList after = Xml.SelectNodes("/a/*");
  ASSERT_EQ(after.Length, 4);
  EXPECT_EQ(after.Item[2].GetName(), "new");
  EXPECT_EQ(after.Item[3].GetName(), "z");
}

TEST_F(LibXml2Test, NothingButCommentsAndInstructionsGoesBesideTheRoot) {
  LoadAndInit("<a><b/></a>");
  const std::string before = Xml.GetText();
  TXmlNode root = Xml.Root();
  TXmlNode document = Xml.SelectNodes("/").Item.at(0);
  EXPECT_THROW(root.AddPrev(Xml.NewNodeElement("second"), root), EXmlException);
  EXPECT_THROW(root.AddPrev(Xml.NewCDATABlock("text"), root), EXmlException);
  EXPECT_THROW(root.AddPrev(Xml.NewNodeElement("x"), document), EXmlException);
  EXPECT_THROW(document.Add(Xml.NewNodeElement("second")), EXmlException);
  EXPECT_EQ(Xml.GetText(), before);
  // Inside the root, AddPrev works as before.
  TXmlNode b = Xml.SelectNodes("/a/b").Item.at(0);
  root.AddPrev(Xml.NewNodeElement("first"), b);
  EXPECT_EQ(Xml.SelectNodes("/a/*").Item.at(0).GetName(), "first");
  Xml.Load(Xml.GetText());  // still one document
}

TEST_F(LibXml2Test, CopiesAndMovesKeepTheTreeSound) {
  LoadAndInit("<a><x k=\"1\"><i/></x><y/></a>");
  TXmlNode x = Xml.SelectNodes("/a/x").Item.at(0);
  TXmlNode y = Xml.SelectNodes("/a/y").Item.at(0);
  TXmlNode copy = x.Copy();
  EXPECT_EQ(copy.XmlObject, nullptr);
  EXPECT_THROW(copy.GetName(), EXmlException);  // no owner until added
  y.Add(copy);
  EXPECT_EQ(Xml.SelectNodes("/a/y/x[@k='1']/i").Length, 1);

  y.Add(x);  // an attached node is moved, not linked twice
  EXPECT_EQ(Xml.SelectNodes("/a/x").Length, 0);
  EXPECT_EQ(Xml.SelectNodes("/a/y/x").Length, 2);
  EXPECT_THROW(x.Add(Xml.Root()), EXmlException);  // would make a cycle
}

TEST_F(LibXml2Test, DeletingNodesLeavesNothingDangling) {
  LoadAndInit("<a><b><c/></b><d/></a>");
  ASSERT_TRUE(Xml.ExistsNode("//c"));  // its result holds <c>
  TXmlNode b = Xml.SelectNodes("/a/b").Item.at(0);
  TXmlNode c = Xml.SelectNodes("//c").Item.at(0);
  b.SelectNodes("c");
  b.Delete();
  EXPECT_FALSE(Xml.ExistsNode("//c"));
  EXPECT_EQ(Xml.SelectNodes("d").Length, 1);
  (void)c;

  Xml.Root().Delete();
  EXPECT_TRUE(Xml.IsEmpty());
  EXPECT_EQ(Xml.SelectNodes("//*").Length, 0);
  TXmlNode first = Xml.NewNodeElement("n");
  first.Delete();  // the namespace anchor goes with it
  EXPECT_EQ(Xml.NewNodeElement("", "m", "urn:none").Xml(), "<m/>");
}

TEST_F(LibXml2Test, SetContentTakesEntityReferencesAndKeepsContentOnABadOne) {
  LoadAndInit("<a><b>old</b></a>");
  TXmlNode b = Xml.SelectNodes("/a/b").Item.at(0);
  b.SetContent("x &amp; y");
  EXPECT_EQ(b.GetContent(), "x & y");
  b.SetContent("kept");
  EXPECT_THROW(b.SetContent("a & b"), EXmlException);
  EXPECT_EQ(b.GetContent(), "kept");
}

TEST_F(LibXml2Test, NodeOperationsThatWouldBreakTheTreeAreRefused) {
  TXmlNode none = Xml.Root();
  EXPECT_THROW(none.GetName(), EXmlException);
  EXPECT_THROW(none.Delete(), EXmlException);
  EXPECT_THROW(Xml.Add(TXmlNode{}), EXmlException);
  EXPECT_THROW(Xml.Add(Xml.NewCDATABlock("x")), EXmlException);  // a root must be an element

  LoadAndInit("<a><b/></a>");
  TXmlNode document = Xml.SelectNodes("/").Item.at(0);
  EXPECT_THROW(document.Delete(), EXmlException);
  EXPECT_THROW(Xml.SelectNodes("/a/b").Item.at(0).Add(document), EXmlException);
  EXPECT_EQ(Xml.SelectNodes("/a/b").Length, 1);
}

// ---- Schema validation --------------------------------------------------------

const char* kSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="item">
    <xs:complexType>
      <xs:sequence><xs:element name="qty" type="xs:int"/></xs:sequence>
      <xs:attribute name="id" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

TEST_F(LibXml2Test, SchemaValidation) {
  LoadAndInit("<item id=\"1\"><qty>3</qty></item>");
  EXPECT_NO_THROW(Xml.SchemaValidate(kSchema, {}));
  EXPECT_TRUE(Xml.SchemaValidityMessages().empty());

  LoadAndInit("<item><qty>tres</qty></item>");
  std::string message = MessageOf<EXmlException>([&] { Xml.SchemaValidate(kSchema, {}); });
  EXPECT_EQ(message.rfind("XML no válido\r\n\r\n[Error] ", 0), 0u) << message;
  EXPECT_NE(message.find("'tres' is not a valid value"), std::string::npos) << message;
  EXPECT_NE(message.find("attribute 'id' is required"), std::string::npos) << message;
  EXPECT_EQ(Xml.SchemaValidityMessages().size(), 2u);
  EXPECT_EQ(message.substr(message.size() - 2), "\r\n");

  Xml.Clear();  // no document element: invalid, never valid
  EXPECT_THROW(Xml.SchemaValidate(kSchema, {}), EXmlException);
  EXPECT_FALSE(Xml.SchemaValidityMessages().empty());
}

TEST_F(LibXml2Test, BrokenSchemaRaisesTheParserMessage) {
  LoadAndInit("<item/>");
  std::string message = MessageOf<EXmlException>([&] { Xml.SchemaValidate("<xs:schema", {}); });
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find("XML no válido"), std::string::npos);
}

TEST_F(LibXml2Test, SchemaImportsComeOnlyFromEmbeddedDocuments) {
  RegisterXmlResource("typesxsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
      targetNamespace="urn:t"><xs:simpleType name="code"><xs:restriction base="xs:string">
      <xs:length value="3"/></xs:restriction></xs:simpleType></xs:schema>)");
  auto schemaImporting = [](const std::string& location) {
    return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t">
      <xs:import namespace="urn:t" schemaLocation=")" + location + R"("/>
      <xs:element name="c" type="t:code"/></xs:schema>)";
  };
  LoadAndInit("<c>ABC</c>");
  EXPECT_NO_THROW(Xml.SchemaValidate(schemaImporting("http://127.0.0.1:9/types.xsd"), {}));
  LoadAndInit("<c>ABCD</c>");
  EXPECT_THROW(Xml.SchemaValidate(schemaImporting("types.xsd"), {}), EXmlException);

  // A file on disk is not read, even when it exists.
  const std::string onDisk = kFixtures + "disk_types.xsd";
  std::string message = MessageOf<EXmlException>([&] { Xml.SchemaValidate(schemaImporting(onDisk), {}); });
  EXPECT_NE(message.find("Refused to load"), std::string::npos) << message;
  UnregisterXmlResource("typesxsd");
}

// ---- Transformation -----------------------------------------------------------

const char* kStylesheet = R"(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/"><xsl:for-each select="//b"><xsl:value-of select="."/>;</xsl:for-each></xsl:template>
</xsl:stylesheet>)";

TEST_F(LibXml2Test, TransformOwnDocumentOrGivenInput) {
  LoadAndInit("<a><b>1</b><b>2</b></a>");
  EXPECT_EQ(Xml.Transform("", kStylesheet), "1;2;");
  EXPECT_EQ(Xml.Transform("<x><b>z</b></x>", kStylesheet), "z;");
}

TEST_F(LibXml2Test, TransformFailures) {
  LoadAndInit("<a/>");
  const std::string readsFile = R"x(<xsl:stylesheet version="1.0"
      xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:template match="/">
      <xsl:copy-of select="document('file:///etc/hostname')"/></xsl:template></xsl:stylesheet>)x";
  struct Case {
    const char* name;
    std::string input, xslt, prefix;
  };
  const std::vector<Case> cases = {
      {"stylesheet not XML", "", "<xsl:stylesheet", "Error: Could not parse stylesheet"},
      {"not a stylesheet", "", "<a/>", "Error: Could not parse stylesheet"},
      {"input not XML", "<a>", kStylesheet, "Error: Could not parse file"},
      {"file access forbidden", "", readsFile, "Error: Could not apply stylesheet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = MessageOf<ELibXml2Error>([&] { Xml.Transform(c.input, c.xslt); });
    EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
  }
}

// ---- Saving -------------------------------------------------------------------

TEST_F(LibXml2Test, SaveToFileWritesFormattedUtf8AndReportsFailure) {
  LoadAndInit("<a><b>ñ</b></a>");
  const test::TempDir dir("qen-xml-save");
  const std::string file = (dir / "out.xml").string();
  Xml.SaveToFile(file);
  const std::string saved = test::ReadFile(file);
  EXPECT_EQ(saved, kDeclaration + "<a>\n  <b>ñ</b>\n</a>\n");
  EXPECT_EQ(saved, Xml.GetText());

  std::string message = MessageOf<EXmlException>([&] { Xml.SaveToFile("/nonexistent/dir/out.xml"); });
  EXPECT_NE(message.find("/nonexistent/dir/out.xml"), std::string::npos) << message;
}

}  // namespace
}  // namespace qen
