// The statements made from schema file elements, the trigger texts and the
// small parsers of the creation run and the data import, as exact text on
// every engine (no server needed: SQL Server's version is given).
#include <gtest/gtest.h>

#include "common/xml/LibXml2Object.h"
#include "connections/Connections.h"
#include "connections/ConnectionsMSSQL.h"
#include "connections/SchemaFiles.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"

using namespace qen;

namespace {

// SQL Server at a given version, never connected.
class SqlServerAt : public TDataBaseConnectionMSSQL {
public:
  // Hands the connection parameters to the base class and keeps the version text, so every builder
  // that branches on the server version sees this value instead of asking a server.
  SqlServerAt(TConnection* c, std::string version) : TDataBaseConnectionMSSQL(c), FVersion(std::move(version)) {}
  // This is the only source of version text here, so "10.…" stands for SQL Server 2008 and "9.…"
  // for 2005, as the Engines comment describes.
  std::string GetServerVersion() override { return FVersion; }

private:
  std::string FVersion;
};

// One connection of each engine the builders know: MySQL, SQL Server 2008
// (10), SQL Server 2005 (9), SQLite.
struct Engines {
  // The parameter objects are declared before the connections that point at them, so they are
  // destroyed after those connections; mssql10 and mssql9 both keep &mssqlParams.
  TConnection mysqlParams, mssqlParams, sqliteParams;
  std::unique_ptr<TDataBaseConnection> mysql, mssql10, mssql9, sqlite;
  Engines() {
    mysqlParams.SetDriver("MySQL");
    mysqlParams.SetServer("127.0.0.1");
    // Loopback and port 1 only make a complete MySQL parameter set; the tests call text builders
    // and never query a server.
    mysqlParams.SetPort(1);
    mssqlParams.SetDriver("MSSQL");
    mssqlParams.SetServer("127.0.0.1");
    mssqlParams.SetPort(1);
    sqliteParams.SetDriver("SQLite");
    sqliteParams.SetDatabase("/nonexistent/never-opened.db");
    mysql = mysqlParams.CreateDBConnection();
    // Both SQL Server connections share one parameter object and differ only in the reported
    // version, 10.50 against 9.00.
    mssql10 = std::make_unique<SqlServerAt>(&mssqlParams, "10.50.1600.1");
    mssql9 = std::make_unique<SqlServerAt>(&mssqlParams, "9.00.5000.00");
    sqlite = sqliteParams.CreateDBConnection();
  }
  // Index order 0 MySQL, 1 SQL Server 10, 2 SQL Server 9, 3 SQLite matches the columns of
  // ColumnCase and the engine field of IndexCase. The caller must pass 0 to 3.
  TDataBaseConnection& At(int i) {
    TDataBaseConnection* all[] = {mysql.get(), mssql10.get(), mssql9.get(), sqlite.get()};
    return *all[i];
  }
};

// The first element the XPath selects in the text.
struct Element {
  // The document stays a member beside the node, so the tree the node was selected from lives as
  // long as the Element.
  TLibXml2Object doc;
  TXmlNode node;
  Element(const std::string& xml, const char* xpath = "/*") {
    doc.Load(xml);
    doc.XPathInit();
    // Only the first match is used; any later matches the XPath selects are ignored.
    node = doc.SelectNodes(xpath).Item.at(0);
  }
};

// One expected column definition per engine, in the At order, for the field element in field.
struct ColumnCase {
  const char* field;
  const char* mysql;
  const char* mssql10;
  const char* mssql9;
  const char* sqlite;
};

// The expectations fix these rules. Type names match case-insensitively (VarChar, TEXT). A
// non-numeric size gives 0. Only the exact text "true" turns on notNull and autoInc, so "TRUE" and
// "1" add nothing. Any pk attribute, even pk="false", adds NOT NULL. Text sizes 8, 16, 24 and 32
// pick MySQL's TINYTEXT, TEXT, MEDIUMTEXT and LONGTEXT, while the other engines ignore the size.
TEST(SchemaColumns, DefinitionOfEachTypeOnEachEngine) {
  const ColumnCase cases[] = {
      {R"(<field name="ID" type="int" pk="true" autoInc="true"/>)", "`ID` INT NOT NULL AUTO_INCREMENT",
       "[ID] INT NOT NULL IDENTITY", "[ID] INT NOT NULL IDENTITY", "[ID] INT NOT NULL"},
      {R"(<field name="Name" type="varchar" size="50"/>)", "`Name` VARCHAR(50)", "[Name] VARCHAR(50)",
       "[Name] VARCHAR(50)", "[Name] VARCHAR(50)"},
      {R"(<field name="Code" type="VarChar" size="x"/>)", "`Code` VARCHAR(0)", "[Code] VARCHAR(0)", "[Code] VARCHAR(0)",
       "[Code] VARCHAR(0)"},
      {R"(<field name="Qty" type="longint"/>)", "`Qty` BIGINT", "[Qty] BIGINT", "[Qty] BIGINT", "[Qty] INT"},
      {R"(<field name="Price" type="decimal" notNull="true" default="0"/>)", "`Price` DECIMAL(20,6) NOT NULL DEFAULT 0",
       "[Price] DECIMAL(20,6) NOT NULL DEFAULT 0", "[Price] DECIMAL(20,6) NOT NULL DEFAULT 0",
       "[Price] DECIMAL(20,6) NOT NULL DEFAULT 0"},
      {R"(<field name="At" type="datetime"/>)", "`At` DATETIME(3)", "[At] DATETIME", "[At] DATETIME", "[At] DATETIME"},
      {R"(<field name="Day" type="date"/>)", "`Day` DATE", "[Day] DATE", "[Day] DATETIME", "[Day] DATE"},
      {R"(<field name="Hour" type="time"/>)", "`Hour` TIME(3)", "[Hour] TIME", "[Hour] DATETIME", "[Hour] TIME"},
      {R"(<field name="Photo" type="blob"/>)", "`Photo` LONGBLOB", "[Photo] VARBINARY(MAX)", "[Photo] VARBINARY(MAX)",
       "[Photo] BLOB"},
      {R"(<field name="T8" type="text" size="8"/>)", "`T8` TINYTEXT", "[T8] VARCHAR(MAX)", "[T8] VARCHAR(MAX)",
       "[T8] TEXT"},
      {R"(<field name="T16" type="text" size="16"/>)", "`T16` TEXT", "[T16] VARCHAR(MAX)", "[T16] VARCHAR(MAX)",
       "[T16] TEXT"},
      {R"(<field name="T24" type="text" size="24"/>)", "`T24` MEDIUMTEXT", "[T24] VARCHAR(MAX)", "[T24] VARCHAR(MAX)",
       "[T24] TEXT"},
      {R"(<field name="T32" type="TEXT" size="32"/>)", "`T32` LONGTEXT", "[T32] VARCHAR(MAX)", "[T32] VARCHAR(MAX)",
       "[T32] TEXT"},
      {R"(<field name="T" type="text"/>)", "`T` TEXT", "[T] VARCHAR(MAX)", "[T] VARCHAR(MAX)", "[T] TEXT"},
      {R"(<field name="Odd" type="money"/>)", "`Odd` ", "[Odd] ", "[Odd] ", "[Odd] "},
      {R"(<field name="K" type="int" pk="false"/>)", "`K` INT NOT NULL", "[K] INT NOT NULL", "[K] INT NOT NULL",
       "[K] INT NOT NULL"},
      {R"(<field name="N" type="int" notNull="TRUE" autoInc="1"/>)", "`N` INT", "[N] INT", "[N] INT", "[N] INT"},
      {R"(<field name="Flag" type="varchar" size="1" default="'F'"/>)", "`Flag` VARCHAR(1) DEFAULT 'F'",
       "[Flag] VARCHAR(1) DEFAULT 'F'", "[Flag] VARCHAR(1) DEFAULT 'F'", "[Flag] VARCHAR(1) DEFAULT 'F'"},
  };
  // More rules from the table: SQLite has no autoincrement clause and writes longint as INT. SQL
  // Server 9 writes date and time as DATETIME. MySQL gives datetime and time a precision of 3. An
  // unknown type such as money leaves only the quoted name and a space.
  Engines e;
  for (const auto& c : cases) {
    Element field(c.field);
    const char* expected[] = {c.mysql, c.mssql10, c.mssql9, c.sqlite};
    // The message carries the field XML and the engine index, so a failure names the exact cell of
    // the table.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e.At(i).GetSqlColumnFromSchema(field.node), expected[i]) << c.field << " #" << i;
  }
}

// A column list joins the definitions with ",\r\n" and ends every line with CRLF. A PRIMARY KEY
// clause comes last only when some field has a pk attribute.
TEST(SchemaColumns, ColumnListWithAndWithoutKey) {
  Engines e;
  Element keyed(R"(<table name="T"><field name="ID" type="int" pk="true" autoInc="true"/>)"
                R"(<field name="Name" type="varchar" size="50"/></table>)");
  EXPECT_EQ(e.mssql10->GetSqlColumnsFromSchema(keyed.node),
            "[ID] INT NOT NULL IDENTITY,\r\n[Name] VARCHAR(50),\r\nPRIMARY KEY ([ID])\r\n");
  // Fields nested in a fields element are found too. pk="" still puts A in the key and makes it
  // NOT NULL, so the key lists A and B in document order.
  Element twoKeys(R"(<table name="T"><fields><field name="A" type="int" pk=""/>)"
                  R"(<field name="B" type="int" pk="true"/></fields></table>)");
  EXPECT_EQ(e.mysql->GetSqlColumnsFromSchema(twoKeys.node),
            "`A` INT NOT NULL,\r\n`B` INT NOT NULL,\r\nPRIMARY KEY (`A`, `B`)\r\n");
  // With no pk attribute there is no PRIMARY KEY line, and the last column keeps its trailing
  // CRLF.
  Element noKey(R"(<table name="T"><field name="A" type="int"/><field name="B" type="date"/></table>)");
  EXPECT_EQ(e.sqlite->GetSqlColumnsFromSchema(noKey.node), "[A] INT,\r\n[B] DATE\r\n");
}

// On every engine, add and modify statements write the table in brackets. MySQL and SQLite say ADD
// COLUMN, SQL Server says ADD. DEFAULT follows the autoincrement clause.
TEST(SchemaColumns, AlterStatementsOnEachEngine) {
  Engines e;
  Element field(R"(<field name="ID2" type="int" notNull="true" autoInc="true" default="1"/>)");
  EXPECT_EQ(e.mysql->GetSqlAlterTableAddColumnStatement("T", field.node),
            "ALTER TABLE [T] ADD COLUMN `ID2` INT NOT NULL AUTO_INCREMENT DEFAULT 1");
  EXPECT_EQ(e.mssql10->GetSqlAlterTableAddColumnStatement("T", field.node),
            "ALTER TABLE [T] ADD [ID2] INT NOT NULL IDENTITY DEFAULT 1");
  EXPECT_EQ(e.sqlite->GetSqlAlterTableAddColumnStatement("T", field.node),
            "ALTER TABLE [T] ADD COLUMN [ID2] INT NOT NULL DEFAULT 1");
  EXPECT_EQ(e.mysql->GetSqlAlterTableModifyColumnStatement("T", field.node),
            "ALTER TABLE [T] MODIFY COLUMN `ID2` INT NOT NULL AUTO_INCREMENT DEFAULT 1");
  // SQL Server's ALTER COLUMN takes neither IDENTITY nor DEFAULT.
  EXPECT_EQ(e.mssql10->GetSqlAlterTableModifyColumnStatement("T", field.node),
            "ALTER TABLE [T] ALTER COLUMN [ID2] INT NOT NULL");
  // SQLite drops the autoincrement clause but keeps NOT NULL and DEFAULT in its MODIFY COLUMN
  // text.
  EXPECT_EQ(e.sqlite->GetSqlAlterTableModifyColumnStatement("T", field.node),
            "ALTER TABLE [T] MODIFY COLUMN [ID2] INT NOT NULL DEFAULT 1");
  // Drop statements quote both the table and the column with the engine's own quote character.
  EXPECT_EQ(e.mysql->GetSqlAlterTableDropColumnStatement("T", "Old"), "ALTER TABLE `T` DROP COLUMN `Old`");
  EXPECT_EQ(e.mssql10->GetSqlAlterTableDropColumnStatement("T", "Old"), "ALTER TABLE [T] DROP COLUMN [Old]");
  EXPECT_EQ(e.sqlite->GetSqlAlterTableDropColumnStatement("T", "Old"), "ALTER TABLE [T] DROP COLUMN [Old]");
}

// engine is an index for Engines::At; fields is a comma-separated list as written in the schema.
struct IndexCase {
  int engine;  // Engines::At
  const char* fields;
  bool unique;
  bool asc;
  const char* expected;
};

// Field names are trimmed around commas, so "Code , StoreID" and "Code,StoreID" give the same
// list. A non-unique index leaves two spaces after CREATE, and asc false writes DESC. On SQL
// Server 2008 a unique index gets a CRLF and a WHERE clause with one IS NOT NULL test per column
// joined by AND. On SQL Server 2005 UNIQUE is dropped. SQLite keeps UNIQUE without a filter.
TEST(SchemaIndexes, CreateIndexOnEachEngine) {
  const IndexCase cases[] = {
      {0, "Code, StoreID", true, true, "CREATE UNIQUE INDEX `IX_A` ON `Product`( `Code` ASC, `StoreID` ASC )"},
      {0, "Code", false, false, "CREATE  INDEX `IX_A` ON `Product`( `Code` DESC )"},
      {1, "Code , StoreID", true, true,
       "CREATE UNIQUE INDEX [IX_A] ON [Product]( [Code] ASC, [StoreID] ASC )\r\n"
       "WHERE ([Code] IS NOT NULL) AND ([StoreID] IS NOT NULL)"},
      {1, "Code", false, true, "CREATE  INDEX [IX_A] ON [Product]( [Code] ASC )"},
      {2, "Code,StoreID", true, true, "CREATE  INDEX [IX_A] ON [Product]( [Code] ASC, [StoreID] ASC )"},
      {3, "Code", true, true, "CREATE UNIQUE INDEX [IX_A] ON [Product]( [Code] ASC )"},
  };
  Engines e;
  for (const auto& c : cases)
    EXPECT_EQ(e.At(c.engine).GetSqlCreateIndexStatement("Product", "IX_A", c.fields, c.unique, c.asc), c.expected)
        << c.engine << " " << c.fields;
}

// A default name is "IX_", then the table and "_" when a table is given, then the fields joined by
// "_", all upper case. For example, "Product" and "code" give IX_PRODUCT_CODE.
TEST(SchemaIndexes, DefaultNamesAndFieldLists) {
  Engines e;
  EXPECT_EQ(e.mysql->GetIndexName("", "Code, StoreID"), "IX_CODE_STOREID");
  EXPECT_EQ(e.mssql10->GetIndexName("Product", "code"), "IX_PRODUCT_CODE");
  // With a 70-character field, MySQL cuts the name to 64 characters: "IX_" is 3 characters, plus
  // 61 letters. SQL Server keeps all 73.
  const std::string longField(70, 'a');
  EXPECT_EQ(e.mysql->GetIndexName("", longField), "IX_" + std::string(61, 'A'));
  EXPECT_EQ(e.mssql10->GetIndexName("", longField), "IX_" + std::string(70, 'A'));
  // SplitFieldList trims each piece but keeps empty ones. An empty input still yields one empty
  // item.
  EXPECT_EQ(TDataBaseConnection::SplitFieldList(" a , ,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(TDataBaseConnection::SplitFieldList(""), (std::vector<std::string>{""}));
}

// Maps dataset field types to the schema type names that the column builder reads. Boolean,
// smallint and autoinc all become int. A type without a mapping, such as ftDataSet, gives an empty
// name.
TEST(SchemaColumns, FieldTypeNames) {
  const std::pair<TFieldType, const char*> cases[] = {
      {ftString, "varchar"}, {ftWideString, "varchar"}, {ftFixedChar, "varchar"}, {ftInteger, "int"},
      {ftSmallint, "int"}, {ftBoolean, "int"}, {ftAutoInc, "int"}, {ftFloat, "decimal"}, {ftBCD, "decimal"},
      {ftFMTBcd, "decimal"}, {ftDate, "date"}, {ftTime, "time"}, {ftDateTime, "datetime"},
      {ftTimeStamp, "datetime"}, {ftBlob, "blob"}, {ftVarBytes, "blob"}, {ftMemo, "text"}, {ftWideMemo, "text"},
      {ftLargeint, "longint"}, {ftLongWord, "longint"}, {ftDataSet, ""},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(TDataBaseConnection::GetFieldTypeName(type), name) << type;
}

// type, size and required describe the existing column as the dataset holds it. differs is the
// expected result of comparing it with the field element.
struct DiffCase {
  const char* what;
  const char* field;
  TFieldType type;
  int size;
  bool required;
  bool differs;
};

// The cases pin these results: a varchar size change or a new notNull differs. pk="true" counts as
// required, but pk="false" does not, so a required column then differs. An autoincrement key
// matches ftAutoInc. A field named ID is never reported. longint against ftInteger differs. TEXT
// matches a wide memo, and blob matches ftBlob.
TEST(SchemaColumns, ExistingColumnComparedWithItsDefinition) {
  const DiffCase cases[] = {
      {"same varchar", R"(<field name="Name" type="varchar" size="50"/>)", ftWideString, 50, false, false},
      {"wider varchar", R"(<field name="Name" type="varchar" size="60"/>)", ftWideString, 50, false, true},
      {"now not null", R"(<field name="Name" type="varchar" size="50" notNull="true"/>)", ftWideString, 50, false, true},
      {"pk true is required", R"(<field name="Code" type="int" pk="true"/>)", ftInteger, 0, true, false},
      {"pk false is not", R"(<field name="Code" type="int" pk="false"/>)", ftInteger, 0, true, true},
      {"auto-increment key", R"(<field name="LineID" type="int" pk="true" autoInc="true"/>)", ftAutoInc, 0, false,
       false},
      {"ID never", R"(<field name="ID" type="varchar" size="9" notNull="true"/>)", ftInteger, 0, false, false},
      {"other type", R"(<field name="Qty" type="longint"/>)", ftInteger, 0, false, true},
      {"text as memo", R"(<field name="Note" type="TEXT" size="24"/>)", ftWideMemo, 0, false, false},
      {"blob", R"(<field name="Photo" type="blob"/>)", ftBlob, 0, false, false},
  };
  Engines e;
  for (const auto& c : cases) {
    Element field(c.field);
    // A fresh one-field dataset per case, so Fields(0) is always the column under comparison.
    TClientDataSet ds;
    ds.FieldDefs().Add(field.node.GetAttribute("name"), c.type, c.size, c.required);
    ds.CreateDataSet();
    EXPECT_EQ(e.mysql->FieldDiffersFromSchema(ds.Fields(0), field.node), c.differs) << c.what;
  }
  // SQL Server before 2008 made DATE and TIME columns DATETIME.
  Element day(R"(<field name="Day" type="date"/>)");
  // On SQL Server 9 a date column exists as DATETIME and counts as unchanged. The same column on
  // SQL Server 10 is reported as different.
  TClientDataSet ds;
  ds.FieldDefs().Add("Day", ftDateTime);
  ds.CreateDataSet();
  EXPECT_FALSE(e.mssql9->FieldDiffersFromSchema(ds.Fields(0), day.node));
  EXPECT_TRUE(e.mssql10->FieldDiffersFromSchema(ds.Fields(0), day.node));
}

// ------------------------------------------------------------ triggers

std::string Lines(std::initializer_list<std::string> lines) {
  // Only the first element gets no "\r\n" before it, so Lines({"a","b"}) is "a\r\nb". A leading ""
  // makes the result start with CRLF, which the body helpers rely on.
  std::string out;
  for (const auto& l : lines) out += (out.empty() && &l == lines.begin() ? "" : "\r\n") + l;
  return out;
}

// The MySQL after-update body for one log table b and the upper-cased table name t. It updates the
// log row for NEW.UUID if one exists, or inserts one otherwise.
const std::string MySqlUpdateBody(const std::string& b, const std::string& t) {
  return Lines({"", "  IF EXISTS (SELECT 1 FROM " + b + " WHERE UUID=NEW.UUID AND TableName='" + t + "') THEN",
                "    UPDATE " + b + " SET RecordStatusID=1, [Status]=NULL, Deleted='F', LastUpdate=CURRENT_TIMESTAMP",
                "    WHERE UUID=NEW.UUID AND TableName='" + t + "';", "  ELSE",
                "    INSERT INTO " + b + "(UUID, LastUpdate, TableName, Deleted)",
                "    VALUES (NEW.UUID, CURRENT_TIMESTAMP, '" + t + "', 'F');", "  END IF;"});
}

// The SQL Server after-update body works on whole sets. First it updates the log rows matched
// through inserted, then it inserts only the inserted rows whose LEFT JOIN found no log row, where
// S.UUID IS NULL.
const std::string MSSqlUpdateBody(const std::string& b, const std::string& t) {
  return Lines({"",
                "  UPDATE S SET S.RecordStatusID=1, S.[Status]=NULL, Deleted='F', LastUpdate=GETDATE() FROM " + b +
                    " AS S",
                "  INNER JOIN inserted AS I ON I.UUID=S.UUID", "  WHERE S.TableName='" + t + "'", "",
                "  INSERT INTO " + b + "([UUID], [LastUpdate], [TableName], [Deleted])",
                "  SELECT I.UUID, GETDATE(), '" + t + "', 'F' FROM inserted AS I",
                "  LEFT JOIN " + b + " AS S ON S.UUID=I.UUID AND S.TableName='" + t + "'", "  WHERE S.UUID IS NULL"});
}

// From the expected texts, kind 0 is before insert, 1 after insert, 2 after update and 3 after
// delete. trov and replication choose whether the Trov and TrovReplication parts appear.
struct TriggerCase {
  int engine;  // 0 MySQL, 1 SQL Server
  int kind;
  bool trov;
  bool replication;
  std::string expected;
};

// The MySQL before-insert trigger fills an empty or null UUID and does not depend on the flags. A
// disabled part leaves blank lines in its place; for example, after-insert with only trov ends
// with three empty lines before END.
TEST(SchemaTriggers, EveryKindAndFlagOnBothEngines) {
  const std::string bi = Lines({"CREATE TRIGGER `TR_BI_order_line` BEFORE INSERT ON `order_line`",
                                "FOR EACH ROW BEGIN", "  IF (NEW.UUID IS NULL) OR (NEW.UUID = '') THEN",
                                "\t\t SET NEW.UUID = UUID();", "\tEND IF;", "END"});
  // The trigger and table names keep the given case, but the TableName literal written to the log
  // is upper case.
  const std::string ol = "ORDER_LINE";
  const TriggerCase cases[] = {
      {0, 0, true, true, bi},
      {0, 0, false, false, bi},
      {0, 1, true, false,
       Lines({"CREATE TRIGGER `TR_AI_order_line` AFTER INSERT ON `order_line`", "FOR EACH ROW BEGIN",
              "  INSERT INTO Trov(UUID, LastUpdate, TableName, Deleted)",
              "\t VALUES (NEW.UUID, CURRENT_TIMESTAMP, 'ORDER_LINE', 'F');", "", "", "", "END"})},
      {0, 1, false, true,
       Lines({"CREATE TRIGGER `TR_AI_order_line` AFTER INSERT ON `order_line`", "FOR EACH ROW BEGIN", "", "", "",
              "  INSERT INTO TrovReplication(UUID, LastUpdate, TableName, Deleted)",
              "\tVALUES (NEW.UUID, CURRENT_TIMESTAMP, 'ORDER_LINE', 'F');", "END"})},
      {0, 2, true, true,
       Lines({"CREATE TRIGGER `TR_AU_order_line` AFTER UPDATE ON `order_line`", "FOR EACH ROW BEGIN ",
              MySqlUpdateBody("Trov", ol), MySqlUpdateBody("TrovReplication", ol), "END"})},
      {0, 2, true, false,
       Lines({"CREATE TRIGGER `TR_AU_order_line` AFTER UPDATE ON `order_line`", "FOR EACH ROW BEGIN ",
              MySqlUpdateBody("Trov", ol), "", "END"})},
      {0, 3, true, true,
       Lines({"CREATE TRIGGER `TR_AD_order_line` AFTER DELETE ON `order_line`", "FOR EACH ROW BEGIN",
              "  INSERT INTO Trov(UUID, LastUpdate, TableName, Deleted)",
              "\t VALUES (OLD.UUID, CURRENT_TIMESTAMP, 'ORDER_LINE', 'T');", "",
              "  INSERT INTO TrovReplication(UUID, LastUpdate, TableName, Deleted)",
              "\tVALUES (OLD.UUID, CURRENT_TIMESTAMP, 'ORDER_LINE', 'T');", "END"})},
      {0, 3, false, false,
       Lines({"CREATE TRIGGER `TR_AD_order_line` AFTER DELETE ON `order_line`", "FOR EACH ROW BEGIN", "", "", "", "",
              "", "END"})},
      {1, 1, true, true,
       Lines({"CREATE TRIGGER [TR_AI_order_line] ON [order_line] AFTER INSERT", "AS", "BEGIN",
              "  INSERT INTO [Trov]([UUID], [LastUpdate], [TableName], [Deleted])",
              "  SELECT UUID, GETDATE(), 'ORDER_LINE', 'F' FROM INSERTED", "",
              "  INSERT INTO [TrovReplication]([UUID], [LastUpdate], [TableName], [Deleted])",
              "  SELECT UUID, GETDATE(), 'ORDER_LINE', 'F' FROM INSERTED", "END"})},
      {1, 1, true, false,
       Lines({"CREATE TRIGGER [TR_AI_order_line] ON [order_line] AFTER INSERT", "AS", "BEGIN",
              "  INSERT INTO [Trov]([UUID], [LastUpdate], [TableName], [Deleted])",
              "  SELECT UUID, GETDATE(), 'ORDER_LINE', 'F' FROM INSERTED", "", "", "", "END"})},
      {1, 2, true, true,
       Lines({"CREATE TRIGGER [TR_AU_order_line] ON [order_line] AFTER UPDATE", "AS", "BEGIN",
              MSSqlUpdateBody("Trov", ol), MSSqlUpdateBody("TrovReplication", ol), "END"})},
      {1, 2, false, true,
       Lines({"CREATE TRIGGER [TR_AU_order_line] ON [order_line] AFTER UPDATE", "AS", "BEGIN", "",
              MSSqlUpdateBody("TrovReplication", ol), "END"})},
      {1, 3, true, false,
       Lines({"CREATE TRIGGER [TR_AD_order_line] ON [order_line] AFTER DELETE", "AS", "BEGIN",
              "  INSERT INTO [Trov]([UUID], [LastUpdate], [TableName], [Deleted])",
              "  SELECT UUID, GETDATE(), 'ORDER_LINE', 'T' FROM DELETED", "", "", "", "END"})},
      {1, 3, false, true,
       Lines({"CREATE TRIGGER [TR_AD_order_line] ON [order_line] AFTER DELETE", "AS", "BEGIN", "", "", "",
              "  INSERT INTO [TrovReplication]([UUID], [LastUpdate], [TableName], [Deleted])",
              "  SELECT UUID, GETDATE(), 'ORDER_LINE', 'T' FROM DELETED", "END"})},
  };
  // Only MySQL and SQL Server 2008 are checked against the table.
  Engines e;
  for (const auto& c : cases) {
    TDataBaseConnection& db = c.engine == 0 ? *e.mysql : *e.mssql10;
    EXPECT_EQ(db.GetTriggerStatement("order_line", c.kind, c.trov, c.replication), c.expected)
        << c.engine << " kind " << c.kind << " " << c.trov << c.replication;
  }
  // Kinds outside 0 to 3 give an empty statement rather than an exception, on both engines.
  EXPECT_EQ(e.mysql->GetTriggerStatement("T", 4, true, true), "");
  EXPECT_EQ(e.mssql10->GetTriggerStatement("T", -1, true, true), "");
  // SQL Server refuses kind 0 with a message pointing to a column default for UUID.
  try {
    e.mssql10->GetTriggerStatement("T", 0, true, false);
    FAIL() << "SQL Server kind 0 accepted";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "Trigger index 0 not supported for driver MSSQL. Use default value for UUID Column");
  }
  // SQLite is refused even for a kind the other engines accept.
  try {
    e.sqlite->GetTriggerStatement("T", 1, true, false);
    FAIL() << "SQLite accepted";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "GetTriggerStatement driver not supported yet.");
  }
}

// ------------------------------------------------------------ versions and parsers

TEST(SchemaVersions, NewerVersion) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"1.10", "1.9", true},        {"1.2", "1.2.0", false},     {"1.2.0.1", "1.2", true},
      {"2.1", "2.1.0.0", false},    {"0", "", false},            {"0.0", "", false},
      {"", "", false},              {"0.0.0.1", "", true},       {"1", "", true},
      {"1.2.3.4.9", "1.2.3.4", false}, {"1.x.3", "1.0.3", false}, {"1..2", "1.0.2", false},
      {"1.9", "1.10", false},       {"3", "2.99.99.99", true},
  };
  // The message names both versions of a failing pair.
  for (const auto& [a, b, newer] : cases) EXPECT_EQ(TDataBaseConnection::IsNewerVersion(a, b), newer) << a << " " << b;
}

// Driver names match without regard to case; any other name, or an empty one, gives drUnknow.
// ParseDate accepts a real leap day. A bad month, a non-digit, or a date-time with no time part
// throws EConvertError.
TEST(DataImportParsers, DriverNamesDatesAndTimes) {
  EXPECT_EQ(TDataBaseConnection::GetDriverFromName("MSSQL"), drMSSQL);
  EXPECT_EQ(TDataBaseConnection::GetDriverFromName("MySql"), drMySQL);
  EXPECT_EQ(TDataBaseConnection::GetDriverFromName("sqlite"), drSQLite);
  EXPECT_EQ(TDataBaseConnection::GetDriverFromName("all"), drUnknow);
  EXPECT_EQ(TDataBaseConnection::GetDriverFromName(""), drUnknow);
  EXPECT_EQ(TDataBaseConnection::ParseDate("2024-02-29"), EncodeDate(2024, 2, 29));
  EXPECT_THROW(TDataBaseConnection::ParseDateTime("2024-01-01"), EConvertError);
  EXPECT_THROW(TDataBaseConnection::ParseDate("2024-13-01"), EConvertError);
  EXPECT_THROW(TDataBaseConnection::ParseDate("20x4-01-01"), EConvertError);
}

// Times are read with their fraction of a second, to the microsecond
// (further digits cut); a time that is no time of day (24 hours or more,
// negative, as MySQL's TIME holds them) or no time is a conversion error.
TEST(DataImportParsers, TimesAreReadToTheMicrosecondWithinADay) {
  // Takes the microseconds within the day from a parsed value, ignoring its day part.
  const auto usec = [](TDateTime value) { return SplitDateTimeUSec(value).USec; };
  const struct {
    const char* text;
    // A usec of -1 marks a text that must be refused.
    int64_t usec;  // -1: refused
  } times[] = {
      {"10:20:30", 37230000000},        {"10:20:30.5", 37230500000},          {"00:00:00.000001", 1},
      {"23:59:59.999999", USecsPerDay - 1}, {"23:59:59.9999999", USecsPerDay - 1}, {"23:59:59.", -1},
      {"24:00:00", -1},                 {"100:00:00", -1},                    {"838:59:59", -1},
      {"-01:00:00", -1},                {"-838:59:59.000000", -1},            {"10:60:00", -1},
      {"10:20", -1},                    {"10:20:30 ", -1},                    {"", -1},
  };
  // A time that ParseTime refuses must also make the full date-time fail, so both parsers share
  // the same time rules.
  for (const auto& t : times) {
    if (t.usec < 0) {
      EXPECT_THROW(TDataBaseConnection::ParseTime(t.text), EConvertError) << t.text;
      EXPECT_THROW(TDataBaseConnection::ParseDateTime(std::string("2024-01-01 ") + t.text), EConvertError) << t.text;
      continue;
    }
    // As a worked number, "10:20:30" is 37230 seconds, which is 37230000000 µs. A seventh
    // fractional digit is cut, so "…59.9999999" stays at USecsPerDay - 1.
    EXPECT_EQ(usec(TDataBaseConnection::ParseTime(t.text)), t.usec) << t.text;
    // A date well in the past checks that adding the time keeps the day at 1850-03-04 and the
    // microseconds the same.
    const TDateTime stamp = TDataBaseConnection::ParseDateTime(std::string("1850-03-04 ") + t.text);
    EXPECT_EQ(SplitDateTimeUSec(stamp).Day, EncodeDate(1850, 3, 4)) << t.text;
    EXPECT_EQ(usec(stamp), t.usec) << t.text;
  }
}

// The cases accept ASCII letters, digits and underscore with no leading digit. They reject empty
// names, spaces, quote and bracket characters, commas, a non-ASCII letter, and anything longer
// than MaxIdentifierLength.
TEST(SchemaNames, OnlyIdentifiersPass) {
  EXPECT_TRUE(IsIdentifier("Order_Line2"));
  EXPECT_TRUE(IsIdentifier("_x"));
  for (const char* bad : {"", "2x", "a b", "x;DROP", "a'b", "a]b", "a`b", "Año", "a\"b", "a,b"})
    EXPECT_FALSE(IsIdentifier(bad)) << bad;
  EXPECT_FALSE(IsIdentifier(std::string(MaxIdentifierLength + 1, 'a')));
  // The message must quote the rejected name in single quotes and include the source text given as
  // the third argument.
  try {
    CheckIdentifier("x]; DROP TABLE y", "tabla", "el archivo /opt/qen/Trov.QEN.ERP.Schema.xml");
    FAIL() << "bad name accepted";
  } catch (const Exception& ex) {
    const std::string message = ex.what();
    EXPECT_NE(message.find("'x]; DROP TABLE y'"), std::string::npos) << message;
    EXPECT_NE(message.find("/opt/qen/Trov.QEN.ERP.Schema.xml"), std::string::npos) << message;
  }
}

// A scoped override adds a missing trailing slash, so "/tmp/a" becomes "/tmp/a/". Each one puts
// back the folder that was active before it when it is destroyed, so nested overrides unwind in
// order.
TEST(SchemaFolder, ScopedOverrideNestsAndRestores) {
  const std::string program = ProgramFolder();
  {
    ScopedProgramFolder outer("/tmp/a");
    EXPECT_EQ(ProgramFolder(), "/tmp/a/");
    {
      ScopedProgramFolder inner("/tmp/b/");
      EXPECT_EQ(ProgramFolder(), "/tmp/b/");
    }
    EXPECT_EQ(ProgramFolder(), "/tmp/a/");
  }
  EXPECT_EQ(ProgramFolder(), program);
}

// The folder points nowhere, so any schema file read would fail another way. The exact "Driver not
// supported" message shows that SQLite is refused first, and the progress callback is ignored.
TEST(SchemaMigration, SQLiteRefusedBeforeAnythingIsRead) {
  Engines e;
  ScopedProgramFolder folder("/nonexistent");
  try {
    e.sqlite->CreateUpdateDataBase("qen", [](int, int, const std::string&) {});
    FAIL() << "SQLite accepted";
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "Driver not supported");
  }
}

}  // namespace
