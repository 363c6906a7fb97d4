#include <gtest/gtest.h>

#include "platform/db/OdbcConnection.h"
#include "platform/db/SqlText.h"

using namespace qen::db;

namespace {

struct ParamCase {
  const char* name;
  Dialect dialect;
  const char* sql;
  const char* text;
  std::vector<std::string> names;
};

class ParseParamsTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParseParamsTest, MarkersOnlyOutsideQuotesAndComments) {
  const auto& c = GetParam();
  ParsedSql p = ParseParams(c.sql, c.dialect);
  EXPECT_EQ(p.Text, c.text);
  EXPECT_EQ(p.Names, c.names);
}

void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseParamsTest,
    ::testing::Values(
        ParamCase{"Plain", Dialect::Sqlite, "SELECT * FROM T WHERE A = :a AND B=:B_2", "SELECT * FROM T WHERE A = ? AND B=?", {"a", "B_2"}},
        ParamCase{"Repeated", Dialect::Sqlite, "UPDATE T SET A=:x WHERE B=:x", "UPDATE T SET A=? WHERE B=?", {"x", "x"}},
        ParamCase{"InLiteral", Dialect::Sqlite, "SELECT ':a', 'it''s :b' WHERE c=:c", "SELECT ':a', 'it''s :b' WHERE c=?", {"c"}},
        ParamCase{"TimeInLiteral", Dialect::SqlServer, "SELECT '10:30' ", "SELECT '10:30' ", {}},
        ParamCase{"Identifiers", Dialect::SqlServer, "SELECT [a:b], \"c:d\" FROM t", "SELECT [a:b], \"c:d\" FROM t", {}},
        ParamCase{"Comments", Dialect::Sqlite, "SELECT 1 -- :x\n/* :y */ + :z", "SELECT 1 -- :x\n/* :y */ + ?", {"z"}},
        ParamCase{"DoubleColon", Dialect::Sqlite, "SELECT a::int, :p", "SELECT a::int, ?", {"p"}},
        ParamCase{"MySqlBackslash", Dialect::MySql, "SELECT 'a\\' :b', :c", "SELECT 'a\\' :b', ?", {"c"}},
        ParamCase{"MySqlHashComment", Dialect::MySql, "SELECT 1 # :x\n, :y", "SELECT 1 # :x\n, ?", {"y"}},
        ParamCase{"MySqlAssign", Dialect::MySql, "SET @a := :v", "SET @a := ?", {"v"}},
        ParamCase{"MySqlBracketIsText", Dialect::MySql, "SELECT '[' , :v", "SELECT '[' , ?", {"v"}}),
    [](const auto& info) { return info.param.name; });

struct SplitCase {
  const char* name;
  Dialect dialect;
  const char* script;
  std::vector<std::string> statements;
};

class SplitScriptTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitScriptTest, CutsWhereTheEngineWould) {
  const auto& c = GetParam();
  EXPECT_EQ(SplitScript(c.script, c.dialect), c.statements);
}

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitScriptTest,
    ::testing::Values(
        SplitCase{"MySqlBasic", Dialect::MySql, "CREATE TABLE a (x INT);\nINSERT INTO a VALUES (1);\n",
                  {"CREATE TABLE a (x INT)", "INSERT INTO a VALUES (1)"}},
        SplitCase{"MySqlQuotedDelimiters", Dialect::MySql,
                  "INSERT INTO a VALUES ('x;y', \"p;q\", 'it\\'s;');INSERT INTO `b;c` VALUES (2)",
                  {"INSERT INTO a VALUES ('x;y', \"p;q\", 'it\\'s;')", "INSERT INTO `b;c` VALUES (2)"}},
        SplitCase{"MySqlComments", Dialect::MySql, "-- a; comment\n# another;\n/* block; */ SELECT 1;\n--\n",
                  {"SELECT 1"}},
        SplitCase{"MySqlDashWithoutBlankIsNotComment", Dialect::MySql, "SELECT 1--1;SELECT 2", {"SELECT 1--1", "SELECT 2"}},
        SplitCase{"MySqlDelimiter", Dialect::MySql,
                  "DELIMITER $$\nCREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN SET NEW.x = 1; END$$\nDELIMITER ;\nSELECT 1;",
                  {"CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN SET NEW.x = 1; END", "SELECT 1"}},
        SplitCase{"MySqlExecutableComment", Dialect::MySql, "/*!40101 SET NAMES utf8 */;\nSELECT 1;",
                  {"/*!40101 SET NAMES utf8 */", "SELECT 1"}},
        SplitCase{"ByteOrderMark", Dialect::MySql, "\xEF\xBB\xBFSELECT 1;", {"SELECT 1"}},
        SplitCase{"SqliteTrigger", Dialect::Sqlite,
                  "CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET x = 1; DELETE FROM c; END;\nINSERT INTO a VALUES(1);",
                  {"CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET x = 1; DELETE FROM c; END",
                   "INSERT INTO a VALUES(1)"}},
        SplitCase{"SqliteBrackets", Dialect::Sqlite, "SELECT [a;b] FROM t;;SELECT 'x'';y'", {"SELECT [a;b] FROM t", "SELECT 'x'';y'"}},
        SplitCase{"SqlServerGo", Dialect::SqlServer,
                  "CREATE TABLE a (x INT);\nINSERT INTO a VALUES (1);\ngo\nCREATE PROCEDURE p AS SELECT 1\n  GO  \nSELECT 'GO'\nGO 2\n",
                  {"CREATE TABLE a (x INT);\nINSERT INTO a VALUES (1);", "CREATE PROCEDURE p AS SELECT 1", "SELECT 'GO'"}},
        SplitCase{"SqlServerGoInsideCommentOrString", Dialect::SqlServer,
                  "SELECT 1 /* outer /* nested */\nGO\n*/\nSELECT 'a\nGO\nb'\nGO\nGOTO x",
                  {"SELECT 1 /* outer /* nested */\nGO\n*/\nSELECT 'a\nGO\nb'", "GOTO x"}},
        SplitCase{"OnlyComments", Dialect::Sqlite, "-- nothing\n/* here */\n", {}}),
    [](const auto& info) { return info.param.name; });

TEST(SplitScript, SameResultWhateverTheChunkSize) {
  std::string script = "\xEF\xBB\xBF-- dump\nINSERT INTO a VALUES ('x;\ny');\nDELIMITER //\nSELECT 1//\nDELIMITER ;\nSELECT 'it\\'s';";
  auto whole = SplitScript(script, Dialect::MySql);
  ASSERT_EQ(whole.size(), 3u);
  for (size_t chunk = 1; chunk < 8; ++chunk) {
    std::vector<std::string> got;
    std::vector<size_t> lines;
    ScriptSplitter s(Dialect::MySql, [&](std::string_view st, size_t line) {
      got.emplace_back(st);
      lines.push_back(line);
    });
    for (size_t i = 0; i < script.size(); i += chunk) s.Feed(std::string_view(script).substr(i, chunk));
    s.Finish();
    EXPECT_EQ(got, whole) << "chunk " << chunk;
    EXPECT_EQ(lines, (std::vector<size_t>{2, 5, 7})) << "chunk " << chunk;
  }
}

TEST(QuoteIdentifier, ClosingQuoteIsDoubled) {
  EXPECT_EQ(QuoteIdentifier("a]b", Dialect::SqlServer), "[a]]b]");
  EXPECT_EQ(QuoteIdentifier("a`b", Dialect::MySql), "`a``b`");
  EXPECT_EQ(QuoteIdentifier("plain", Dialect::Sqlite), "[plain]");
}

// FreeTDS reads a braced ClientCharset literally ("{UTF-8}") and fails
// before any network traffic: only values that could end their attribute
// are braced.
TEST(OdbcConnectionString, OnlyValuesThatCouldAddAttributesAreBraced) {
  OdbcSettings s = SqlServerSettings("db;host", 1433, "sa", "p}w;Trusted_Connection=yes", "Store");
  EXPECT_EQ(OdbcConnectionString(s),
            "DRIVER={FreeTDS};Server={db;host};Port=1433;Database=Store;UID=sa;"
            "PWD={p}}w;Trusted_Connection=yes};TDS_Version=7.4;ClientCharset=UTF-8");
  EXPECT_EQ(OdbcConnectionString(SqlServerSettings("h", 0, " sa", "a=b", "{x")),
            "DRIVER={FreeTDS};Server=h;Database={{x};UID={ sa};PWD={a=b};TDS_Version=7.4;ClientCharset=UTF-8");
  ASSERT_EQ(s.SessionStatements.size(), 1u);
  EXPECT_NE(s.SessionStatements[0].find("SET ANSI_NULLS ON"), std::string::npos);
  EXPECT_NE(s.SessionStatements[0].find("SET QUOTED_IDENTIFIER ON"), std::string::npos);
  EXPECT_EQ(s.Description.find("p}w"), std::string::npos);

  OdbcSettings plain;
  plain.Driver = "SQLite3";
  plain.Attributes = {{"Database", "/tmp/a.db"}, {"Odd", "x;y=z"}};
  EXPECT_EQ(OdbcConnectionString(plain), "DRIVER={SQLite3};Database=/tmp/a.db;Odd={x;y=z}");
}

}  // namespace
