// TDataBaseConnection::CreateDumpFile: one table's rows as an SQL load script
// of the connection's engine, written page by page; ExecuteDumpScript and
// ResetDumpTable: running such a script so that a failure can be undone.
#include "connections/DumpFile.h"

#include <vector>

#include "common/Util.h"
#include "connections/Connections.h"
#include "connections/SchemaCache.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

// Reserving the full size up front means appends below the flush threshold never reallocate.
TDumpFileStream::TDumpFileStream(const std::string& fileName) : FFile(fileName) {
  FBuffer.reserve(DumpWriteBufferSize);
}

TDumpFileStream::~TDumpFileStream() = default;

// The buffer is flushed before anything that would push it past DumpWriteBufferSize, which keeps
// the byte order. For example, with 900 KiB buffered, a 200 KiB text flushes the 900 KiB and then
// is buffered. A text of 1 MiB or more is written straight to the file after that flush.
void TDumpFileStream::WriteStr(std::string_view AText) {
  if (FBuffer.size() + AText.size() > DumpWriteBufferSize) Flush();
  if (AText.size() >= DumpWriteBufferSize) FFile.Write(AText);
  else FBuffer.append(AText);
}

// The CRLF goes through WriteStr like any other text, so it may land in a later flush than its
// line.
void TDumpFileStream::WriteStrLn(std::string_view AText) {
  WriteStr(AText);
  WriteStr("\r\n");
}

void TDumpFileStream::Flush() {
  if (FBuffer.empty()) return;
  FFile.Write(FBuffer);
  FBuffer.clear();
}

// The flush has to come first. Otherwise up to one buffer of trailing text would be missing from
// the file that takes the target's place.
void TDumpFileStream::Keep() {
  Flush();
  FFile.Keep();
}

namespace {

// The bookkeeping table keeps its own key: a dump never drops or adds it.
bool IsTrov(const std::string& table) { return UpperCase(table) == "TROV"; }

}  // namespace

// True only for MySQL and MSSQL, and never for the bookkeeping table, whatever case its name is
// written in.
bool TDataBaseConnection::DumpDropsPrimaryKey(const std::string& ATableName) {
  const TDriverOption driver = GetDriver();
  return (driver == drMySQL || driver == drMSSQL) && !IsTrov(ATableName);
}

// Writes an engine-specific preamble, then pulls pages from AGetDataEvent and writes each record
// as a single-row INSERT line, then writes an epilogue. Keep is reached only when every step
// succeeds, so any exception leaves the target untouched.
void TDataBaseConnection::CreateDumpFile(const std::string& ATableName, bool AIncludeCreateStmt,
                                         const std::string& AFileName, const TDataSet& ACdsSchema,
                                         const TGetDataEvent& AGetDataEvent) {
  const TDriverOption driver = GetDriver();
  // Fills {0}{1}{2} in every statement with the engine's quote prefix, the table name and the
  // quote suffix.
  const std::vector<Variant> quoted{Variant(GetPrefix()), Variant(ATableName), Variant(GetSuffix())};
  const bool dropsKey = DumpDropsPrimaryKey(ATableName);

  TDumpFileStream file(AFileName);
  // The UTF-8 byte-order mark is written once by hand, because WriteStr never adds one.
  file.WriteStr("\xEF\xBB\xBF");
  if (AIncludeCreateStmt) {
    file.WriteStrLn(GetSqlCreateTableStatement(ATableName, ACdsSchema.FieldDefs()) + ";");
    file.WriteStrLn("");
  }
  // MSSQL's primary key constraint has a name that is not known when the script is written. It is
  // therefore looked up in sys.key_constraints and dropped through dynamic SQL. SQLite has no
  // TRUNCATE, so it uses DELETE. Drivers not listed get no preamble, and their rows are added to
  // the table's existing content.
  switch (driver) {
    case drMySQL:
      if (dropsKey) file.WriteStrLn(FormatSQL("ALTER TABLE {0}{1}{2} DROP PRIMARY KEY;", quoted));
      file.WriteStrLn(FormatSQL("TRUNCATE TABLE {0}{1}{2};", quoted));
      break;
    case drMSSQL:
      if (dropsKey)
        file.WriteStrLn(FormatSQL({"DECLARE @SQL VARCHAR(MAX) = N'ALTER TABLE [{0}] DROP CONSTRAINT '",
                                   "DECLARE @PK VARCHAR(100)",
                                   "SELECT @PK=[name] FROM sys.key_constraints WHERE [type] = 'PK' AND "
                                   "[parent_object_id] = OBJECT_ID({0:s})",
                                   "SET @SQL = @SQL + @PK", "EXEC (@SQL);"},
                                  {Variant(ATableName)}));
      file.WriteStrLn("");
      file.WriteStrLn(FormatSQL("TRUNCATE TABLE {0}{1}{2};", quoted));
      break;
    case drSQLite:
      file.WriteStrLn(FormatSQL("DELETE FROM {0}{1}{2};", quoted));
      // Opens the transaction that the COMMIT in the epilogue closes.
      file.WriteStrLn("BEGIN TRANSACTION;");
      break;
    default:
      break;
  }

  const std::string head = FormatSQL("INSERT INTO {0}{1}{2} VALUES", quoted);
  std::string lastUUID;
  std::string line, value;
  TClientDataSet page;
  std::vector<int> secondDigits;
  // Each request passes the UUID of the previous page's last record, empty on the first call. The
  // loop ends at the first page that is inactive or empty.
  for (;;) {
    Variant packet;
    AGetDataEvent(lastUUID, packet);
    page.SetData(packet);
    if (!page.Active() || page.RecordCount() == 0) break;
    const int count = page.FieldCount();
    // A time is cut to the digits of a second of the column the CREATE
    // statement makes of the schema's definition, whether the script
    // carries that statement or not.
    secondDigits.assign(static_cast<size_t>(count), 0);
    // A field that the schema does not define falls back to the page field's own type and
    // precision.
    for (int i = 0; i < count; ++i) {
      const TField& field = page.Fields(i);
      const TFieldDef* column = ACdsSchema.FieldDefs().Find(field.FieldName());
      secondDigits[static_cast<size_t>(i)] =
          column ? DumpSecondDigits(field, column->DataType, column->Precision)
                 : DumpSecondDigits(field, field.DataType(), field.Precision());
    }
    for (page.First(); !page.Eof(); page.Next()) {
      // line and value are reused for every row, so their capacity carries over from row to row.
      line = head;
      line += '(';
      for (int i = 0; i < count; ++i) {
        bool binary = false;
        GetDumpFieldValue(page.Fields(i), secondDigits[static_cast<size_t>(i)], i == count - 1, value, binary);
        line += value;
      }
      line += ");";
      file.WriteStrLn(line);
    }
    // The page must have a UUID field. Its value on the last record is the key for the next
    // request.
    page.Last();
    lastUUID = page.FieldByName("UUID").AsString();
  }

  // On MySQL and MSSQL the key comes back on UUID only when the preamble dropped it. On SQLite the
  // epilogue commits the inserts.
  switch (driver) {
    case drMySQL: case drMSSQL:
      if (dropsKey) file.WriteStrLn(FormatSQL("ALTER TABLE {0}{1}{2} ADD PRIMARY KEY(UUID);", quoted));
      break;
    case drSQLite:
      file.WriteStrLn("COMMIT;");
      break;
    default:
      break;
  }
  file.Keep();
}

// When the engine cannot take structure changes inside a transaction, the script runs bare, and a
// failure part-way cannot be undone.
void TDataBaseConnection::ExecuteDumpScript(TStream& AScript) {
  if (!TransactionalStructureChanges()) {
    ExecuteScript(AScript);
    return;
  }
  // The script runs inside this transaction, which the engine's script
  // runner leaves to its caller (SQLite's own BEGIN and COMMIT join it).
  StartTransaction();
  try {
    ExecuteScript(AScript);
    Commit();
  } catch (...) {
    try {
      // A failed rollback is swallowed so that the bare rethrow below still carries the script's
      // exception.
      Rollback();
    } catch (...) {
      // The script's own failure is the one to report.
    }
    throw;
  }
}

// Empties the table and puts back a UUID primary key that an interrupted dump left dropped. The
// rows go first, so the key is added to an empty table.
void TDataBaseConnection::ResetDumpTable(const std::string& ATableName) {
  const std::vector<Variant> quoted{Variant(GetPrefix()), Variant(ATableName), Variant(GetSuffix())};
  Execute(FormatSQL("DELETE FROM {0}{1}{2}", quoted));
  if (DumpKeyMissing(ATableName)) Execute(FormatSQL("ALTER TABLE {0}{1}{2} ADD PRIMARY KEY(UUID)", quoted));
}

// Returns false when dumps of this table never drop the key. Otherwise it reads the columns and
// returns true only when no column is a primary key and a UUID column exists.
bool TDataBaseConnection::DumpKeyMissing(const std::string& ATableName) {
  if (!DumpDropsPrimaryKey(ATableName)) return false;
  const TDBTablePtr table = ReadTableColumns(ATableName, *this);
  bool hasKey = false;
  for (const TDBColumn& column : table->Columns()) hasKey = hasKey || column.IsPrimaryKey();
  return !hasKey && table->Columns().GetItem("UUID");
}

}  // namespace qen
