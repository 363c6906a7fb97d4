// Row statements and SQL literals as exact text, on every engine, with the
// table's columns put in the schema cache by the test (no server needed);
// and the schema cache itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/Util.h"
#include "connections/Connections.h"
#include "connections/SchemaCache.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"

using namespace qen;

namespace {

// Builds a schema column from a name, a primary-key flag and an extra text. StoreColumns passes
// "auto_increment" for ID, and the insert tests show that column left out until
// SetIgnoreAutoIncrement(true).
TDBColumn Column(const char* name, bool key = false, const char* extra = "") {
  TDBColumn c;
  c.SetName(name);
  c.SetIsPrimaryKey(key);
  c.SetExtra(extra);
  return c;
}

// A back-end whose cache entry for "Store" holds the given columns. Each
// fixture uses a database name of its own, so cache entries never mix.
struct Seeded {
  // Connection settings the back-end is created from. The database set here also names the cache
  // entry that the seeded table goes into.
  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;

  Seeded(const char* driver, const std::string& database, const std::vector<TDBColumn>& columns,
         const char* table = "Store") {
    params.SetDriver(driver);
    params.SetServer("127.0.0.1");
    params.SetPort(1);  // nothing listens there: statements fail at the connect
    params.SetDatabase(database);
    // The connection is created before its schema is seeded, so Schema() below is the cache of
    // this connection's database.
    db = params.CreateDBConnection();
    auto t = std::make_shared<TDBTable>(table);
    for (const auto& c : columns) t->Columns().Add(c);
    // Puts the table straight into the schema cache under its name. The statement builders then
    // find its columns and keys without asking the server, which cannot be reached on port 1.
    db->Schema().Tables().SetItem(table, t);
  }
};

// ID is the only key column and the only identity column. UUID, Name and Note are plain, so Note
// always lands in an INSERT by itself.
std::vector<TDBColumn> StoreColumns() {
  return {Column("ID", true, "auto_increment"), Column("UUID"), Column("Name"), Column("Note")};
}

// ------------------------------------------------------------ literals

struct LiteralCase {
  // Label printed with a failing expectation.
  const char* what;
  int type;
  // Value given to the single parameter; Size is set from the next field after Add.
  Variant value;
  // Parameter size. A text longer than this is cut to this many characters, as the accented case
  // shows ("Peñón áé" with 4 gives 'Peñó'); 0 and memo types keep the whole text.
  int size;
  std::string mssql;
  std::string mysql;  // as built; GetFixedStatement doubles backslashes later
  std::string sqlite;
};

// Each case becomes a one-column INSERT on each engine with literals written inline. Quotes are
// doubled ("O'Brien" gives 'O''Brien'), NUL characters are spliced in with CHAR(0) or char(0)
// except on MySQL, numbers keep every digit, and a blob stays a bound parameter even so.
TEST(StatementLiterals, EachFieldTypeOnEachEngine) {
  const TDateTime before1900 = EncodeDateTime(1850, 3, 4, 10, 20, 30, 400);
  const LiteralCase cases[] = {
      {"null", ftWideString, Variant::Null(), 10, "Null", "Null", "Null"},
      {"quotes", ftWideString, Variant("O'Brien"), 20, "'O''Brien'", "'O''Brien'", "'O''Brien'"},
      {"backslash", ftString, Variant("C:\\x"), 20, "'C:\\x'", "'C:\\x'", "'C:\\x'"},
      {"accents cut by characters", ftWideString, Variant("Peñón áé"), 4, "'Peñó'", "'Peñó'", "'Peñó'"},
      {"size not set keeps the text", ftWideString, Variant("whole text"), 0, "'whole text'", "'whole text'",
       "'whole text'"},
      {"memo never cut", ftWideMemo, Variant("long memo"), 2, "'long memo'", "'long memo'", "'long memo'"},
      // SQLite reads statement text only up to a NUL; MySQL takes it as written.
      {"NUL characters", ftWideMemo, Variant(std::string("\0a'\0\0b\0", 7)), 0,
       "''+CHAR(0)+'a'''+CHAR(0)+CHAR(0)+'b'+CHAR(0)", std::string("'\0a''\0\0b\0'", 10),
       "''||char(0)||'a'''||char(0)||char(0)||'b'||char(0)"},
      {"empty text", ftWideString, Variant(""), 10, "''", "''", "''"},
      {"largest 64-bit", ftLargeint, Variant::FromInt64(INT64_MAX), 0, "9223372036854775807", "9223372036854775807",
       "9223372036854775807"},
      {"negative integer", ftInteger, Variant(-42), 0, "-42", "-42", "-42"},
      {"boolean", ftBoolean, Variant(true), 0, "1", "1", "1"},
      {"float", ftFloat, Variant(1.5), 0, "1.5", "1.5", "1.5"},
      {"large float", ftFloat, Variant(1e20), 0, "1E20", "1E20", "1E20"},
      {"currency", ftCurrency, Variant(Currency::FromDouble(-12.34)), 0, "-12.34", "-12.34", "-12.34"},
      // Numbers lose no digit: a double gives the shortest text that reads
      // back as it (17 digits where 15 do not), a decimal and a Currency
      // every digit they have.
      {"double of 16 digits", ftFloat, Variant(1234567890.123456), 0, "1234567890.123456", "1234567890.123456",
       "1234567890.123456"},
      {"double of 17 digits", ftFloat, Variant(4503599627370495.5), 0, "4.5035996273704955E15",
       "4.5035996273704955E15", "4.5035996273704955E15"},
      {"largest currency", ftCurrency, Variant(Currency{INT64_MAX}), 0, "922337203685477.5807",
       "922337203685477.5807", "922337203685477.5807"},
      {"decimal at the edge of DECIMAL(20,6)", ftFMTBcd, Variant("-99999999999999.999999"), 0,
       "-99999999999999.999999", "-99999999999999.999999", "-99999999999999.999999"},
      {"decimal of 20 digits", ftFMTBcd, Variant("12345678901234.123456"), 0, "12345678901234.123456",
       "12345678901234.123456", "12345678901234.123456"},
      {"date before 1900", ftDate, Variant::FromDate(before1900), 0, "'1850-03-04'", "'1850-03-04'", "'1850-03-04'"},
      {"time with milliseconds", ftTime, Variant::FromDate(before1900), 0, "'10:20:30.400'", "'10:20:30.400'",
       "'10:20:30.400'"},
      {"time of a whole second", ftTime, Variant::FromDate(EncodeTime(10, 20, 30, 0)), 0, "'10:20:30'", "'10:20:30'",
       "'10:20:30'"},
      {"time with microseconds", ftTime, Variant::FromDate(37230123456.0 / static_cast<double>(USecsPerDay)), 0,
       "'10:20:30.123456'", "'10:20:30.123456'", "'10:20:30.123456'"},
      {"date-time with microseconds", ftDateTime,
       Variant::FromDate(EncodeDate(2024, 2, 29) + (static_cast<double>(USecsPerDay) - 1) / static_cast<double>(USecsPerDay)),
       0, "'2024-02-29 23:59:59.999999'", "'2024-02-29 23:59:59.999999'", "'2024-02-29 23:59:59.999999'"},
      {"date-time with milliseconds", ftDateTime, Variant::FromDate(before1900), 0, "'1850-03-04 10:20:30.400'",
       "'1850-03-04 10:20:30.400'", "'1850-03-04 10:20:30.400'"},
      {"blob always bound", ftBlob, Variant(Bytes{0x00, 0xFF}), 0, ":Note", ":Note", ":Note"},
  };
  // The order matters: index 0 picks the mssql text and brackets, 1 the mysql text and backticks,
  // 2 the sqlite text and brackets.
  const char* drivers[] = {"MSSQL", "MySQL", "SQLite"};
  for (int d = 0; d < 3; ++d) {
    // A database name per engine, so the three seeded cache entries stay apart.
    Seeded s(drivers[d], std::string("literals_") + drivers[d], StoreColumns());
    // Switches the builder from :Name placeholders to inline literals; compare the two UPDATE
    // texts in the SQL Server test.
    s.db->SetNoUseParamsForExecute(true);
    const std::string open = d == 1 ? "`" : "[";
    const std::string close = d == 1 ? "`" : "]";
    for (const auto& c : cases) {
      TParams params;
      // Add returns the parameter it stored, which lets the size be set after the value.
      TParam& p = params.Add("Note", c.type, c.value);
      p.Size = c.size;
      const std::string& expected = d == 0 ? c.mssql : d == 1 ? c.mysql : c.sqlite;
      // The third argument false keeps null-valued parameters, so the null case shows up as the
      // literal Null rather than an empty column list.
      EXPECT_EQ(s.db->GetSqlInsertSatatement("Store", params, false),
                "INSERT INTO " + open + "Store" + close + "(" + open + "Note" + close + ") VALUES(" + expected + ")")
          << drivers[d] << ": " << c.what;
    }
  }
}

// The literal of a MySQL text reaches the server with its backslashes
// doubled, so the server reads back the text as given.
TEST(StatementLiterals, MySqlBackslashesAreDoubledWhenTheStatementIsFixed) {
  Seeded s("MySQL", "literals_fixed", StoreColumns());
  s.db->SetNoUseParamsForExecute(true);
  TParams params;
  params.Add("Name", ftWideString, Variant("a\\'b"));
  // The built literal is 'a\''b'. GetFixedStatement then doubles the single backslash, so the
  // server reads back a\'b.
  EXPECT_EQ(s.db->GetFixedStatement(s.db->GetSqlInsertSatatement("Store", params, false)),
            "INSERT INTO `Store`(`Name`) VALUES('a\\\\''b')");
}

// One dump case with its expected text per engine. Unlike LiteralCase it has no size, because the
// field definition sets it.
struct DumpCase {
  const char* what;
  TFieldType type;
  Variant value;
  const char* mssql;
  const char* mysql;
  const char* sqlite;
};

// Renders a dataset field as dump text with rules of its own. NULL is upper case, floats keep at
// least six decimals (1.5 gives 1.500000) and never show a negative zero. MySQL doubles
// backslashes and writes NUL as \0, and blobs become hex. A date-time is cut to milliseconds; SQL
// Server's 1/300-second step turns .999999 into .997.
TEST(DumpLiterals, EachFieldTypeOnEachEngine) {
  const DumpCase cases[] = {
      {"null", ftWideString, Variant::Null(), "NULL", "NULL", "NULL"},
      {"quotes and backslash", ftWideString, Variant("O'B\\x"), "'O''B\\x'", "'O''B\\\\x'", "'O''B\\x'"},
      {"accents", ftWideMemo, Variant("añejo"), "'añejo'", "'añejo'", "'añejo'"},
      {"NUL characters", ftWideMemo, Variant(std::string("a\0\\'\0", 5)), "'a'+CHAR(0)+'\\'''+CHAR(0)",
       "'a\\0\\\\''\\0'", "'a'||char(0)||'\\'''||char(0)"},
      {"empty text", ftWideMemo, Variant(""), "''", "''", "''"},
      {"largest 64-bit", ftLargeint, Variant::FromInt64(INT64_MAX), "9223372036854775807", "9223372036854775807",
       "9223372036854775807"},
      {"boolean", ftBoolean, Variant(false), "0", "0", "0"},
      {"six decimals", ftFloat, Variant(1.5), "1.500000", "1.500000", "1.500000"},
      {"large number", ftFloat, Variant(1e20), "100000000000000000000.000000", "100000000000000000000.000000",
       "100000000000000000000.000000"},
      // Every digit a double needs to read back as itself, at least six
      // decimals; never a negative zero.
      {"tiny negative keeps its digit", ftFloat, Variant(-0.0000001), "-0.0000001", "-0.0000001", "-0.0000001"},
      {"negative zero", ftFloat, Variant(-0.0), "0.000000", "0.000000", "0.000000"},
      {"double of 16 digits", ftFloat, Variant(1234567890.123456), "1234567890.123456", "1234567890.123456",
       "1234567890.123456"},
      {"double of 17 digits", ftFloat, Variant(4503599627370495.5), "4503599627370495.500000",
       "4503599627370495.500000", "4503599627370495.500000"},
      // A decimal exactly, its scale at least six decimals.
      {"decimal of 20 digits", ftFMTBcd, Variant("12345678901234.123456"), "12345678901234.123456",
       "12345678901234.123456", "12345678901234.123456"},
      {"decimal with a last digit of one", ftFMTBcd, Variant("10000000000000.000001"), "10000000000000.000001",
       "10000000000000.000001", "10000000000000.000001"},
      {"lowest DECIMAL(20,6)", ftFMTBcd, Variant("-99999999999999.999999"), "-99999999999999.999999",
       "-99999999999999.999999", "-99999999999999.999999"},
      {"decimal of two decimals", ftFMTBcd, Variant("1.5"), "1.500000", "1.500000", "1.500000"},
      // A date-time keeps its milliseconds (a field that gives no digits of a
      // second holds them), cut, never rounded into the next day; SQL
      // Server's DATETIME takes the step of 1/300 s below.
      {"date before 1900", ftDateTime, Variant::FromDate(EncodeDateTime(1850, 3, 4, 10, 20, 30, 400)),
       "'1850-03-04 10:20:30.400'", "'1850-03-04 10:20:30.400'", "'1850-03-04 10:20:30.400'"},
      {"last microsecond of a day", ftDateTime,
       Variant::FromDate(EncodeDate(2024, 12, 31) + (static_cast<double>(USecsPerDay) - 1) / static_cast<double>(USecsPerDay)),
       "'2024-12-31 23:59:59.997'", "'2024-12-31 23:59:59.999'", "'2024-12-31 23:59:59.999'"},
      {"blob", ftBlob, Variant(Bytes{0x00, 0xAB}), "0x00AB", "X'00AB'", "X'00AB'"},
      {"empty blob is no NULL", ftBlob, Variant(Bytes{}), "0x", "X''", "X''"},
  };
  const char* drivers[] = {"MSSQL", "MySQL", "SQLite"};
  for (const auto& c : cases) {
    TClientDataSet cds;
    // Only wide strings get a size (20); every other type is added with 0.
    cds.FieldDefs().Add("F", c.type, c.type == ftWideString ? 20 : 0);
    cds.CreateDataSet();
    cds.Append();
    cds.FieldByName("F").SetValue(c.value);
    cds.Post();
    // The same posted field is rendered once for each engine.
    for (int d = 0; d < 3; ++d) {
      // Only the driver is set and no Open is called before GetSQLFieldValue.
      TConnection p;
      p.SetDriver(drivers[d]);
      auto db = p.CreateDBConnection();
      std::string text;
      bool binary = false;
      // The second argument is true here; the binary flag it fills is not checked by this test.
      db->GetSQLFieldValue(cds.FieldByName("F"), true, text, binary);
      EXPECT_EQ(text, d == 0 ? c.mssql : d == 1 ? c.mysql : c.sqlite) << drivers[d] << ": " << c.what;
    }
  }
}

// ------------------------------------------------ SQL Server statement texts

TEST(RowStatementsMSSQL, InsertUpdateAndDeleteTexts) {
  Seeded s("MSSQL", "texts_mssql", StoreColumns());
  TParams params;
  // Parameter names are in other letters than the schema's, and Unknown is no column of Store, so
  // it never appears in the statements below.
  params.Add("id", ftInteger, Variant(7));
  params.Add("uuid", ftWideString, Variant("U-1"));
  params.Add("NAME", ftWideString, Variant::Null());
  params.Add("Unknown", ftWideString, Variant("ignored"));
  // Names as the database spells them; the identity column left out.
  EXPECT_EQ(s.db->GetSqlInsertSatatement("Store", params, false),
            "INSERT INTO [Store]([UUID], [Name]) VALUES(:UUID, :Name)");
  // With true, parameters whose value is null are left out, which drops Name and keeps only UUID.
  EXPECT_EQ(s.db->GetSqlInsertSatatement("Store", params, true), "INSERT INTO [Store]([UUID]) VALUES(:UUID)");
  // From here on the identity column ID is written like any other column.
  s.db->SetIgnoreAutoIncrement(true);
  EXPECT_EQ(s.db->GetSqlInsertSatatement("Store", params, true),
            "INSERT INTO [Store]([ID], [UUID]) VALUES(:ID, :UUID)");
  // The key column goes to the WHERE clause and never to SET; the text ends with a blank after the
  // last condition.
  EXPECT_EQ(s.db->GetSqlUpdateSatatement("Store", params, false),
            "UPDATE [Store] SET [UUID] = :UUID, [Name] = :Name WHERE [ID] = :ID ");
  EXPECT_EQ(s.db->GetSqlUpdateSatatement("Store", params, true), "UPDATE [Store] SET [UUID] = :UUID WHERE [ID] = :ID ");
  s.db->SetNoUseParamsForExecute(true);
  EXPECT_EQ(s.db->GetSqlUpdateSatatement("Store", params, false),
            "UPDATE [Store] SET [UUID] = 'U-1', [Name] = Null WHERE [ID] = 7 ");

  // Only key columns: nothing to set, nothing runs.
  TParams keyOnly;
  keyOnly.Add("ID", ftInteger, Variant(7));
  // When every given column is a key there is nothing to set, so the builder returns an empty
  // text.
  EXPECT_EQ(s.db->GetSqlUpdateSatatement("Store", keyOnly, false), "");

  // Delete runs against the (absent) server; its text is kept.
  EXPECT_THROW(s.db->Delete("Store", params), Exception);
  EXPECT_EQ(s.db->LastSQLStatement(), "DELETE FROM [Store] WHERE [ID] = :ID ");
}

TEST(RowStatementsMSSQL, ReadersAndLimitTexts) {
  Seeded s("MSSQL", "readers_mssql", StoreColumns());
  // The ID is written inline into the WHERE clause.
  EXPECT_THROW(s.db->GetByID("Store", 5), Exception);
  EXPECT_EQ(s.db->LastSQLStatement(), "SELECT * FROM [Store] WHERE ID=5");
  // The quote in the UUID is doubled, as in the statement literals.
  EXPECT_THROW(s.db->GetByUUID("Store", "a'b"), Exception);
  EXPECT_EQ(s.db->LastSQLStatement(), "SELECT * FROM [Store] WHERE UUID='a''b'");
  // The row is read back by its UUID: @@IDENTITY would give the ID of a
  // trigger's insert into the bookkeeping table.
  EXPECT_THROW(s.db->GetLastInsertID("Store", "U-1"), Exception);
  EXPECT_EQ(s.db->LastSQLStatement(), "SELECT ID FROM [Store] WHERE UUID='U-1'");

  // Lists the engines a row limit applies to. SQL Server gives TOP n and MySQL LIMIT n when
  // listed; a limit of 0 or an engine not in the list gives an empty text.
  const TDriverOptions both{drMySQL, drMSSQL};
  EXPECT_EQ(s.db->GetSqlStatementLimit(both, 10), "TOP 10");
  EXPECT_EQ(s.db->GetSqlStatementLimit(both, 0), "");
  EXPECT_EQ(s.db->GetSqlStatementLimit({drMySQL}, 10), "");
  Seeded my("MySQL", "readers_mysql", StoreColumns());
  EXPECT_EQ(my.db->GetSqlStatementLimit(both, 10), "LIMIT 10");
  Seeded lite("SQLite", "readers_sqlite", StoreColumns());
  // SQLite is not in both, so it gets nothing; listed alone below, it gets LIMIT 3.
  EXPECT_EQ(lite.db->GetSqlStatementLimit(both, 10), "");
  EXPECT_EQ(lite.db->GetSqlStatementLimit({drSQLite}, 3), "LIMIT 3");
}

// An UPDATE or DELETE without a value for every key column would change
// every row (key missing from the WHERE list) or none (key = NULL); it is
// refused before anything runs.
TEST(RowStatements, KeyColumnsWithoutValuesAreRefused) {
  // A table keyed on two columns, StoreID and Line, with Qty as the only column to set.
  Seeded s("MSSQL", "keys_mssql", {Column("StoreID", true), Column("Line", true), Column("Qty")});
  struct {
    const char* what;
    Variant store;
    bool withLine;
  } cases[] = {
      {"second key column missing", Variant(1), false},
      {"first key column null", Variant::Null(), true},
  };
  for (const auto& c : cases) {
    TParams params;
    params.Add("StoreID", ftInteger, c.store);
    if (c.withLine) params.Add("Line", ftInteger, Variant(2));
    params.Add("Qty", ftInteger, Variant(3));
    // The unary plus turns each captureless lambda into a function pointer, giving the initializer
    // list a single element type.
    for (auto call : {+[](TDataBaseConnection& db, TParams& p) { db.Update("Store", p); },
                      +[](TDataBaseConnection& db, TParams& p) { db.Delete("Store", p); }}) {
      try {
        call(*s.db, params);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const Exception& e) {
        // Only part of the Spanish message is checked, since the message may go on past that
        // phrase.
        EXPECT_NE(e.Message().find("Falta el valor de la llave primaria"), std::string::npos) << c.what;
        // The connection is fresh and nothing else has run, so an empty last statement shows the
        // refusal came before any execution.
        EXPECT_EQ(s.db->LastSQLStatement(), "") << c.what << ": something ran";
      }
    }
  }
  // A table with no key column at all gets a different, whole message from Update and Delete
  // alike.
  Seeded noKey("MSSQL", "nokey_mssql", {Column("Name"), Column("Qty")});
  TParams params;
  params.Add("Qty", ftInteger, Variant(3));
  for (auto call : {+[](TDataBaseConnection& db, TParams& p) { db.Update("Store", p); },
                    +[](TDataBaseConnection& db, TParams& p) { db.Delete("Store", p); }}) {
    try {
      call(*noKey.db, params);
      ADD_FAILURE() << "no error for a table without a primary key";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "La tabla 'Store' no tiene definida una llave primaria. Por favor, verifique la estructura");
    }
  }
}

// InitValues gives an appended row its starting values: a record status of 1, non-null empty text,
// false, zero, the current time, and a blob left null.
TEST(RowStatements, ParamsFromFieldsAndStartingValues) {
  TClientDataSet cds;
  cds.FieldDefs().Add("RecordStatusID", ftInteger);
  cds.FieldDefs().Add("Name", ftWideString, 30);
  cds.FieldDefs().Add("Active", ftBoolean);
  cds.FieldDefs().Add("Price", ftFloat);
  cds.FieldDefs().Add("Created", ftDateTime);
  cds.FieldDefs().Add("Photo", ftBlob);
  cds.CreateDataSet();
  cds.Append();
  TConnection p;
  p.SetDriver("SQLite");
  auto db = p.CreateDBConnection();
  // Taken before InitValues, so the Created value must be at or after it.
  const TDateTime before = Now();
  db->InitValues(cds);
  EXPECT_EQ(cds.FieldByName("RecordStatusID").AsInteger(), 1);
  EXPECT_EQ(cds.FieldByName("Name").AsString(), "");
  EXPECT_FALSE(cds.FieldByName("Name").IsNull());
  EXPECT_FALSE(cds.FieldByName("Active").AsBoolean());
  EXPECT_EQ(cds.FieldByName("Price").AsFloat(), 0.0);
  EXPECT_GE(cds.FieldByName("Created").AsDateTime(), before);
  EXPECT_TRUE(cds.FieldByName("Photo").IsNull());

  // One parameter per field, in field order. Index 1 is Name, keeping its type and size 30, and
  // index 5 is Photo, whose value is still null.
  auto params = TDataBaseConnection::CreateDBParamsFromFields(cds);
  ASSERT_EQ(params->Count(), 6u);
  EXPECT_EQ((*params)[1].Name, "Name");
  EXPECT_EQ((*params)[1].DataType, ftWideString);
  EXPECT_EQ((*params)[1].Size, 30);
  EXPECT_TRUE((*params)[5].Value.IsNull());

  // The row is posted first so the data packet holds it, and the copy loaded from that packet
  // reads it back.
  cds.Post();
  Variant packet = db->GetDataFromDataSet(cds);
  TClientDataSet copy;
  copy.SetData(packet);
  EXPECT_EQ(copy.RecordCount(), 1);
  EXPECT_EQ(copy.FieldByName("RecordStatusID").AsInteger(), 1);
}

// ------------------------------------------------------------ schema cache

TEST(SchemaCache, TwoThreadsMissingOneTableReadItOnce) {
  // Two threads ask for the same missing table, the second spelling it "STORE". The loader runs
  // once and both threads get the same pointer, so the cache matches names without regard to
  // letter case.
  TDBTables tables;
  std::atomic<int> reads{0};
  std::atomic<bool> secondAsking{false};
  // Counts its calls, then holds until the second thread is asking and sleeps 50 ms more, so that
  // thread's request overlaps the first reading.
  auto loader = [&] {
    ++reads;
    // Hold the reading until the second thread is asking too.
    while (!secondAsking) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t = std::make_shared<TDBTable>("Store");
    t->Columns().Add(Column("ID", true));
    return TDBTablePtr(t);
  };
  TDBTablePtr first, second;
  std::thread a([&] { first = tables.GetSafeTable("Store", loader); });
  while (reads == 0) std::this_thread::yield();
  // Raises the flag just before asking, which releases the first thread's loader.
  std::thread b([&] {
    secondAsking = true;
    second = tables.GetSafeTable("STORE", loader);
  });
  a.join();
  b.join();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(tables.Count(), 1u);
}

// A table read back with no columns is not kept, so the loader runs again (two reads). A loader
// that throws passes its exception to the caller and leaves the cache empty.
TEST(SchemaCache, EmptyAndFailedReadingsAreNotKept) {
  TDBTables tables;
  int reads = 0;
  auto empty = [&] {
    ++reads;
    return TDBTablePtr(std::make_shared<TDBTable>("Missing"));
  };
  EXPECT_TRUE(tables.GetSafeTable("Missing", empty)->Columns().Empty());
  EXPECT_TRUE(tables.GetSafeTable("Missing", empty)->Columns().Empty());
  EXPECT_EQ(reads, 2);
  auto failing = []() -> TDBTablePtr { throw Exception("server gone"); };
  EXPECT_THROW(tables.GetSafeTable("Store", failing), Exception);
  EXPECT_EQ(tables.Count(), 0u);
}

// SchemaKey tells databases apart by database and port but not by connection name. Equal keys give
// the very same DBSchemas entry.
TEST(SchemaCache, EntriesAreKeyedByDatabaseNotByName) {
  TConnection a, b;
  a.SetDriver("MySQL");
  b.SetDriver("MySQL");
  a.SetServer("db1");
  b.SetServer("db1");
  a.SetDatabase("central");
  b.SetDatabase("store");  // same (empty) name, another database
  EXPECT_NE(SchemaKey(a), SchemaKey(b));
  b.SetDatabase("central");
  b.SetPort(3307);
  EXPECT_NE(SchemaKey(a), SchemaKey(b));
  // Port 0 makes b's key equal to a's again; a never set a port.
  b.SetPort(0);
  b.SetName("Other");
  EXPECT_EQ(SchemaKey(a), SchemaKey(b));
  EXPECT_EQ(&DBSchemas.GetItem(SchemaKey(a)), &DBSchemas.GetItem(SchemaKey(b)));
}

// DDLTableName returns the table an ALTER, DROP or CREATE TABLE changes, without quotes, brackets,
// backticks, schema prefix or leading comment. Statements that name more tables or rename one set
// the unknown flag, with the first name or an empty text. Other statements give an empty name with
// unknown false, even when "ALTER TABLE" appears inside a string.
TEST(SchemaCache, DDLNamesTheTableItChanges) {
  struct {
    const char* statement;
    const char* table;
    bool unknown;
  } cases[] = {
      {"ALTER TABLE Store ADD Note VARCHAR(20)", "Store", false},
      {"  alter table [dbo].[Store Items] add X int", "Store Items", false},
      {"DROP TABLE IF EXISTS `Store`", "Store", false},
      {"CREATE TABLE IF NOT EXISTS \"Sale\" (ID INT)", "Sale", false},
      {"create temporary table T (ID int)", "T", false},
      {"-- note\nDROP TABLE Store", "Store", false},
      {"DROP TABLE A, B", "A", true},
      {"ALTER TABLE A RENAME TO B", "A", true},
      {"RENAME TABLE A TO B", "", true},
      {"EXEC sp_rename 'A', 'B'", "", true},
      {"CREATE INDEX IX ON Store (Name)", "", false},
      {"INSERT INTO Store VALUES (1)", "", false},
      {"UPDATE Store SET X = 'ALTER TABLE Y'", "", false},
  };
  for (const auto& c : cases) {
    // Reset for each case, so the flag checked below comes from this call alone.
    bool unknown = false;
    EXPECT_EQ(DDLTableName(c.statement, unknown), c.table) << c.statement;
    EXPECT_EQ(unknown, c.unknown) << c.statement;
  }
}

}  // namespace
