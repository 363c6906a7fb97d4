// The statement texts each back-end builds, checked as exact text.
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "connections/Connections.h"
#include "platform/dataset/ClientDataSet.h"

using namespace qen;

namespace {

// Make writes the driver and the database name into the caller's TConnection before building the
// back-end. The connection is taken by reference, so a test can change it after creation and see
// the change in later statement texts.
std::unique_ptr<TDataBaseConnection> Make(TConnection& params, const char* driver) {
  params.SetDriver(driver);
  params.SetDatabase("store_db");
  return params.CreateDBConnection();
}

// Every line ends in CRLF and some lines carry trailing spaces, so any whitespace change fails
// this exact comparison. The WHERE clause expects the table name upper-cased: 'Store' comes out as
// 'STORE'. The other MSSQL statements keep the name exactly as given.
TEST(MSSQLStatements, ColumnListing) {
  TConnection p;
  auto db = Make(p, "MSSQL");
  EXPECT_EQ(db->GetSQLStatementFromColumns("Store"),
            "SELECT\r\n"
            "\t C.COLUMN_NAME AS Field,\r\n"
            "\t C.COLUMN_DEFAULT as [Default],\r\n"
            "CASE\r\n"
            "  WHEN T.CONSTRAINT_NAME IS NOT NULL\r\n"
            "  THEN 'PRI' \r\n"
            "  ELSE NULL\r\n"
            "END AS [Key],\r\n"
            "CASE\r\n"
            "  WHEN EXISTS(SELECT 1 FROM sys.identity_columns  where object_id=OBJECT_ID(C.TABLE_NAME) AND name=C.COLUMN_NAME)\r\n"
            "  THEN 'auto_increment' \r\n"
            "  ELSE '' \r\n"
            "END AS Extra\r\n"
            "FROM INFORMATION_SCHEMA.COLUMNS C\r\n"
            "LEFT JOIN (\r\n"
            "\t SELECT TC.TABLE_SCHEMA, TC.TABLE_NAME, TC.CONSTRAINT_NAME, CCU.COLUMN_NAME\r\n"
            "\t FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS TC\r\n"
            "\t INNER JOIN INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE CCU ON\r\n"
            "\t   CCU.TABLE_SCHEMA = TC.TABLE_SCHEMA AND\r\n"
            "\t   CCU.TABLE_NAME = TC.TABLE_NAME AND\r\n"
            "\t   CCU.CONSTRAINT_NAME = TC.CONSTRAINT_NAME AND\r\n"
            "\t\t TC.CONSTRAINT_TYPE = 'PRIMARY KEY')\r\n"
            "AS T ON\r\n"
            "\t T.TABLE_SCHEMA = C.TABLE_SCHEMA AND\r\n"
            "\t T.TABLE_NAME = C.TABLE_NAME AND\r\n"
            "\t T.COLUMN_NAME = C.COLUMN_NAME\r\n"
            "WHERE C.TABLE_NAME = 'STORE'");
}

TEST(MSSQLStatements, IndexTriggerAndIndexSchema) {
  TConnection p;
  auto db = Make(p, "MSSQL");
  // Each quoted name in the index check is followed by a space, and the last line has no CRLF
  // after it.
  EXPECT_EQ(db->GetSQLStatementCheckIndex("Store", "IX_Store_Name"),
            "select 1\r\nfrom sys.indexes i\r\ninner join sys.objects o on o.object_id = i.object_id\r\n"
            "where o.type in ('U')\r\nand o.name = 'Store' \r\nand i.name = 'IX_Store_Name' ");
  EXPECT_EQ(db->GetSQLStatementCheckTrigger("Store", "TR_BI_Store"),
            "SELECT\r\n  1\r\nFROM sys.triggers t\r\nLEFT JOIN sys.all_objects o ON t.parent_id = o.object_id\r\n"
            "WHERE o.name='Store'\r\nAND t.name='TR_BI_Store'");
  // Non_unique is computed as ABS(is_unique-1), so a unique index (1) gives 0 and a non-unique one
  // (0) gives 1. The aliases give the same column names as MySQL's SHOW INDEX output, so rows from
  // either engine are read by the same field names.
  EXPECT_EQ(db->GetSQLStatementIndexSchema("Store"),
            "SELECT\r\n"
            "  tab.[name]              AS [Table],\r\n"
            "  ABS(idx.[is_unique]-1)  AS [Non_unique],\r\n"
            "  idx.[name]              AS [Key_name],\r\n"
            "  idxc.[index_column_id]  AS [Seq_in_index],\r\n"
            "  allc.[name]             AS [Column_name],\r\n"
            "  CASE WHEN idxc.[is_descending_key] = 1 THEN NULL\r\n"
            "  ELSE 'A' END          AS [Collation],\r\n"
            "  idx.[is_primary_key]\r\n"
            "FROM sys.[tables] AS tab\r\n"
            "INNER JOIN sys.[indexes]       idx  ON idx.[object_id]  = tab.[object_id]\r\n"
            "INNER JOIN sys.[index_columns] idxc ON idxc.[object_id] = idx.[object_id] AND  idxc.[index_id] = idx.[index_id]\r\n"
            "INNER JOIN sys.[all_columns]   allc ON allc.[object_id] = tab.[object_id] AND allc.[column_id] = idxc.[column_id]\r\n"
            "WHERE tab.[name] = 'Store'\r\n"
            "  AND idx.[is_disabled] = 0\r\n"
            "ORDER BY tab.[name], idx.[index_id], idxc.[index_column_id]");
}

TEST(MySQLStatements, Texts) {
  TConnection p;
  auto db = Make(p, "MySQL");
  // MySQL puts table names in backticks. The trigger check filters on the connection's database,
  // which Make set to 'store_db'.
  EXPECT_EQ(db->GetSQLStatementFromColumns("Store"), "SHOW COLUMNS FROM `Store`");
  EXPECT_EQ(db->GetSQLStatementCheckIndex("Store", "IX_1"), "show indexes from `Store` where key_name = 'IX_1' ");
  EXPECT_EQ(db->GetSQLStatementCheckTrigger("Store", "TR_BI_Store"),
            "select 1 from information_schema.TRIGGERS\r\nwhere TRIGGER_SCHEMA='store_db'\r\n"
            "and TRIGGER_NAME='TR_BI_Store'\r\nand EVENT_OBJECT_TABLE='Store'");
  EXPECT_EQ(db->GetSQLStatementIndexSchema("Store"), "SHOW INDEX FROM `Store`");
  p.SetDatabase("other");  // the schema is read at each call
  // Only the schema clause is checked here, not the whole text.
  EXPECT_NE(db->GetSQLStatementCheckTrigger("Store", "T").find("TRIGGER_SCHEMA='other'"), std::string::npos);
}

TEST(SQLiteStatements, TextsAndUnsupportedSlots) {
  TConnection p;
  auto db = Make(p, "SQLite");
  EXPECT_EQ(db->GetSQLStatementFromColumns("Store"), "pragma table_info('Store')");
  // The table name is compared through Upper on both sides, so case does not matter. The index
  // name is compared exactly.
  EXPECT_EQ(db->GetSQLStatementCheckIndex("Store", "IX_1"),
            "SELECT * FROM sqlite_master\r\nWHERE Upper(tbl_name) = Upper('Store')\r\nAND type = 'index'\r\nAND name = 'IX_1'");
  // Each call below must throw Exception carrying exactly this message. The wording and the
  // trailing period differ from entry to entry, so they are compared as written.
  struct {
    std::function<void()> call;
    const char* message;
  } unsupported[] = {
      {[&] { db->GetSizeDataTable("Store"); }, "GetSizeDataTable not supported yet"},
      {[&] { db->GetSQLStatementCheckTrigger("Store", "T"); }, "GetSQLStatementCheckTrigger not implemented yet."},
      {[&] { db->GetSQLStatementIndexSchema("Store"); }, "GetSQLStatementIndexSchema not supported"},
  };
  // When a call returns normally, ADD_FAILURE records it and the loop goes on to the next entry.
  // An Exception with another message fails EXPECT_EQ. An exception of another type leaves the
  // test.
  for (auto& u : unsupported) {
    try {
      u.call();
      ADD_FAILURE() << "no error for " << u.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u.message);
    }
  }
}

// Names reach these texts between quotes; a quote in a name is doubled so it
// cannot end the quoting early.
TEST(Statements, QuotesInNamesCannotEndTheQuoting) {
  // Make writes the driver into its TConnection, so each engine needs its own.
  TConnection ms, my, lite;
  auto mssql = Make(ms, "MSSQL");
  auto mysql = Make(my, "MySQL");
  auto sqlite = Make(lite, "SQLite");
  // MSSQL upper-cases the name before doubling its quotes: a' OR '1'='1 becomes A'' OR ''1''=''1,
  // which stays one quoted literal.
  EXPECT_NE(mssql->GetSQLStatementFromColumns("a' OR '1'='1").find("WHERE C.TABLE_NAME = 'A'' OR ''1''=''1'"),
            std::string::npos);
  EXPECT_NE(mssql->GetSQLStatementCheckIndex("t'x", "i'y").find("o.name = 't''x' \r\nand i.name = 'i''y' "),
            std::string::npos);
  // MySQL doubles each backtick inside backtick quoting, so the semicolon and the comment marker
  // remain part of the identifier.
  EXPECT_EQ(mysql->GetSQLStatementFromColumns("a`; DROP TABLE x; --"), "SHOW COLUMNS FROM `a``; DROP TABLE x; --`");
  EXPECT_EQ(mysql->GetSQLStatementIndexSchema("a`b"), "SHOW INDEX FROM `a``b`");
  // SQLite doubles the single quote, and the ")--" stays inside the quoted name.
  EXPECT_EQ(sqlite->GetSQLStatementFromColumns("a')--"), "pragma table_info('a'')--')");
}

// The SQL Server row limit is put on the statement's own leading keyword.
// No SQL Server runs here: the statement is read back from LastSQLStatement
// after the connect attempt fails.
TEST(MSSQLStatements, RowLimitRewritesOnlyTheLeadingKeyword) {
  // Each case pairs a statement sent with a row limit of 10 with the text expected in
  // LastSQLStatement. Leading spaces are dropped and the leading UPDATE or DELETE is upper-cased
  // with TOP(10) after it. Words inside string literals are left alone. INSERT is not rewritten.
  // "updateStore" is untouched because the keyword must stand as a whole word.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"update Store set X = 1", "UPDATE TOP(10) Store set X = 1"},
      {"  DELETE FROM Store WHERE Note = ' update '", "DELETE TOP(10) FROM Store WHERE Note = ' update '"},
      {"update Store set Note = 'a delete b'", "UPDATE TOP(10) Store set Note = 'a delete b'"},
      {"insert into T select * from U", "insert into T select * from U"},
      {"updateStore", "updateStore"},
  };
  TConnection p;
  p.SetDriver("MSSQL");
  p.SetServer("127.0.0.1");
  // The connect attempt fails, so Execute throws. LastSQLStatement still holds the rewritten text,
  // which shows that the rewrite happens before connecting.
  p.SetPort(1);  // nothing listens there
  auto db = p.CreateDBConnection();
  for (const auto& c : cases) {
    EXPECT_THROW(db->Execute(c.in, 10), Exception);
    EXPECT_EQ(db->LastSQLStatement(), c.out);
  }
}

}  // namespace

namespace {

// Dump literals of each field type, per engine.
TEST(DumpLiterals, GetSQLFieldValueWritesEachTypeForItsEngine) {
  // One record with a field of each type. "Missing" is never assigned, so it stays null, and
  // "Empty" holds zero bytes.
  TClientDataSet cds;
  cds.FieldDefs().Add("Name", ftWideString, 20);
  cds.FieldDefs().Add("Qty", ftInteger);
  cds.FieldDefs().Add("Price", ftFloat);
  cds.FieldDefs().Add("Data", ftBlob);
  cds.FieldDefs().Add("Day", ftDateTime);
  cds.FieldDefs().Add("Empty", ftBlob);
  cds.FieldDefs().Add("Missing", ftWideString, 5);
  cds.CreateDataSet();
  cds.Append();
  // The name carries both a quote and a backslash, so each engine's escaping of both shows.
  cds.FieldByName("Name").SetAsString("O'Brien \\ x");
  cds.FieldByName("Qty").SetAsInteger(-3);
  cds.FieldByName("Price").SetAsFloat(1234.5);
  cds.FieldByName("Data").SetAsBytes(Bytes{0x01, 0xAB});
  cds.FieldByName("Day").SetAsDateTime(EncodeDateTime(2024, 5, 6, 7, 8, 9, 500));
  cds.FieldByName("Empty").SetAsBytes(Bytes{});
  cds.Post();

  // An empty blob is the engine's empty binary literal, never NULL.
  struct {
    // Expected literals per engine. MySQL also doubles the backslash while the others keep it
    // single. MSSQL writes binary as 0x hex, the others as X'..'.
    const char* driver;
    const char* name;
    const char* data;
    const char* empty;
  } engines[] = {{"MySQL", "'O''Brien \\\\ x',", "X'01AB',", "X'',"},
                 {"SQLite", "'O''Brien \\ x',", "X'01AB',", "X'',"},
                 {"MSSQL", "'O''Brien \\ x',", "0x01AB,", "0x,"}};
  for (const auto& e : engines) {
    TConnection p;
    auto db = Make(p, e.driver);
    std::string text;
    bool binary = false;
    // The second argument changes the text: the calls passing false expect a trailing comma, the
    // calls passing true expect none.
    db->GetSQLFieldValue(cds.FieldByName("Name"), false, text, binary);
    EXPECT_EQ(text, e.name) << e.driver;
    db->GetSQLFieldValue(cds.FieldByName("Data"), false, text, binary);
    EXPECT_EQ(text, e.data) << e.driver;
    EXPECT_TRUE(binary);
    binary = false;
    db->GetSQLFieldValue(cds.FieldByName("Empty"), false, text, binary);
    EXPECT_EQ(text, e.empty) << e.driver;
    db->GetSQLFieldValue(cds.FieldByName("Qty"), true, text, binary);
    EXPECT_EQ(text, "-3");
    db->GetSQLFieldValue(cds.FieldByName("Price"), true, text, binary);
    // 1234.5 is written with six decimal places.
    EXPECT_EQ(text, "1234.500000");
    db->GetSQLFieldValue(cds.FieldByName("Day"), true, text, binary);
    // Date-times are quoted with milliseconds, and the text is the same for all three engines.
    EXPECT_EQ(text, "'2024-05-06 07:08:09.500'");
    db->GetSQLFieldValue(cds.FieldByName("Missing"), true, text, binary);
    // An unassigned field gives the bare word NULL, without quotes.
    EXPECT_EQ(text, "NULL");
  }
}

}  // namespace
