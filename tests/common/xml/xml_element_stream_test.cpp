// The streamed reading of row elements: it hands over what the document
// object's "//rows/row" selects, attribute for attribute, across chunk
// boundaries, and refuses what loading the document refuses, naming the file.
#include "common/xml/XmlElementStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/xml/LibXml2Object.h"
#include "support/TestFiles.h"

namespace qen {
namespace {

using Rows = std::vector<std::vector<TXmlAttribute>>;

// Turns rows into one text: each attribute becomes Name=[Value] and a space, and each row ends in
// a newline. A failed comparison then prints every row, and empty values stay visible. For
// example, a row with ID 7 and an empty Name gives "ID=[7] Name=[] ".
std::string Flat(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (const auto& a : row) out += a.Name + "=[" + a.Value + "] ";
    out += "\n";
  }
  return out;
}

class XmlElementStreamTest : public ::testing::Test {
protected:
  test::TempDir Dir{"qen-xml-stream"};

  // Writes the text to a file in the test's own temporary folder and returns its path. Calls with
  // the same name overwrite the file, which lets each case loop reuse data.xml.
  std::string Write(const std::string& text, const std::string& name = "data.xml") {
    const std::string path = (Dir / name).string();
    test::WriteFile(path, text);
    return path;
  }

  // Collects the attributes of each row the stream hands over. The callback returns false once
  // stopAfter rows are held, so with the default SIZE_MAX it reads to the end.
  static Rows Streamed(const std::string& path, size_t stopAfter = SIZE_MAX) {
    Rows rows;
    TXmlElementStream(path, "rows", "row").Read([&](const TXmlStreamElement& row) {
      rows.push_back(row.Attributes);
      return rows.size() < stopAfter;
    });
    return rows;
  }

  // Builds the expected rows by loading the whole document and selecting //rows/row, so the stream
  // is judged against the document object rather than a hand-written list. XPathInit runs before
  // SelectNodes.
  static Rows Selected(const std::string& path) {
    TLibXml2Object doc;
    doc.LoadFromFile(path);
    doc.XPathInit();
    Rows rows;
    for (const TXmlNode& node : doc.SelectNodes("//rows/row").Item) rows.push_back(node.GetAttributes());
    return rows;
  }
};

TEST_F(XmlElementStreamTest, HandsOverWhatTheDocumentSelects) {
  std::string many = "<data><rows>";
  for (int i = 0; i < 6000; ++i)  // several chunks
    many += "<row tableName=\"Item\" ID=\"" + std::to_string(i) + "\" Name=\"n&#250;mero &amp; " +
            std::string(i % 97, 'x') + "\"/>\n";
  many += "</rows></data>";
  // Checks that the text spans more than two chunks, so some rows must cross chunk boundaries. The
  // 97 different run lengths of x move where each boundary falls inside a row.
  ASSERT_GT(many.size(), 2 * kXmlStreamChunkSize);

  const std::vector<std::pair<const char*, std::string>> cases = {
      {"nesting, neighbours and namespaces",
       "<data xmlns:p=\"urn:p\"><row a=\"outside\"/><rows><row a=\"1\" p:b=\"2\" c=\"&lt;&quot;&#38;\tx\n\"/>"
       "<other><row a=\"grandchild\"/></other><row a=\"3\"><rows><row a=\"nested\"/></rows></row></rows>"
       "<p:rows><row a=\"prefixed parent\"/></p:rows><rows><p:row a=\"prefixed\"/>"
       "<row xmlns=\"urn:d\" a=\"default namespace\"/><row/></rows></data>"},
      {"declaration, comments and a DTD without entities",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE data [<!ATTLIST row d CDATA \"def\">]>"
       "<!-- c --><data><rows><?pi x?><row a=\"Artículo\"><![CDATA[text]]></row></rows></data>"},
      {"Latin-1 text", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rows><row a=\"Art\xED" "culo\"/></rows>"},
      {"rows across chunks", many},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const std::string path = Write(text);
    const Rows expected = Selected(path);
    // An empty selection would make the comparison pass trivially, so each case must select at
    // least one row.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Flat(Streamed(path)), Flat(expected));
  }
}

TEST_F(XmlElementStreamTest, FindsAttributesAsTheDocumentDoesAndStopsWhenAsked) {
  const std::string path =
      Write("<rows xmlns:p=\"urn:p\"><row p:ID=\"7\" Name=\"\"/><row ID=\"8\"/><row ID=\"9\"/></rows>");
  std::vector<std::string> seen;
  TXmlElementStream(path, "rows", "row").Read([&](const TXmlStreamElement& row) {
    const std::string* id = row.Find("ID");
    const std::string* name = row.Find("Name");
    seen.push_back((id ? *id : "-") + "/" + (name ? "[" + *name + "]" : "-") + (row.Find("Other") ? "!" : ""));
    // Returning false after the second row stops the read, so ID 9 never appears. The prefixed
    // p:ID is found under ID, and the empty Name gives "[]" rather than "-".
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"7/[]", "8/-"}));
  // An empty file yields no rows and raises nothing.
  EXPECT_TRUE(Streamed(Write("", "empty.xml")).empty());
}

TEST_F(XmlElementStreamTest, LongAttributeOfALargeFileArrivesWhole) {
  // The attribute is 1000 bytes past kXmlHugeDocumentSize. The size check shows its value is not
  // cut short, and the second row shows that reading goes on after it.
  const std::string blob(kXmlHugeDocumentSize + 1000, 'Q');
  const Rows rows = Streamed(Write("<rows><row data=\"" + blob + "\"/><row n=\"2\"/></rows>"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at(0).Value.size(), blob.size());
}

TEST_F(XmlElementStreamTest, RefusesWhatLoadingRefusesNamingTheFile) {
  std::string late = "<data><rows>";
  size_t lateRows = 0;
  // Appends complete rows, counting them in lateRows, until the text reaches three chunks. The
  // unclosed row that follows puts the fault after earlier chunks may already have been handed
  // over.
  for (; late.size() < 3 * kXmlStreamChunkSize; ++lateRows) late += "<row tableName=\"Item\" Name=\"fila\"/>\n";
  late += "<row tableName=\"Item\"></rows></data>";
  std::string deep = "<rows>";
  for (int i = 0; i < kXmlMaxDepth; ++i) deep += "<e>";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><rows><row a=\"&e;\"/></rows>", "Entity declarations are not allowed"},
      {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/p.dtd\"> %p;]><rows/>",
       "Entity declarations are not allowed"},
      {"<rows><row a=\"&undeclared;\"/></rows>", "undeclared"},
      {deep, "deeper than " + std::to_string(kXmlMaxDepth)},
      {"<rows><row a=\"1\"></rows>", "mismatch"},
      {late, "line"},
      {"no XML at all", "line 1"},
  };
  for (const auto& [text, detail] : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const std::string path = Write(text);
    size_t handed = 0;
    try {
      // The comma expression counts each handed row and always asks for more, so only an exception
      // ends the read.
      TXmlElementStream(path, "rows", "row").Read([&](const TXmlStreamElement&) { return ++handed, true; });
      ADD_FAILURE() << "accepted";
    } catch (const EXmlException& e) {
      const std::string message = e.Message();
      // Each refusal must name the file in the fixed Spanish sentence and also carry the case's
      // own detail text.
      EXPECT_NE(message.find("El archivo XML " + path + " no es un documento válido"), std::string::npos)
          << message;
      EXPECT_NE(message.find(detail), std::string::npos) << message;
    }
    // Rows of the chunks before the fault may have been handed over; the
    // faulty row never is.
    if (text == late) {
      EXPECT_LE(handed, lateRows);
    }
  }
  try {
    // A missing file must raise EXmlException too, with a message that names the file.
    Streamed((Dir / "missing.xml").string());
    ADD_FAILURE() << "a missing file was read";
  } catch (const EXmlException& e) {
    EXPECT_NE(e.Message().find("missing.xml"), std::string::npos) << e.Message();
  }
}

}  // namespace
}  // namespace qen
