/*
 * Adapts the engine-backed connection to SQL Server. The constructor uses the engine it is given,
 * or else builds an ODBC one from the connection's settings, and sets a lock time-out that runs on
 * every new session. The remaining methods provide the dialect: NUL-safe text literals, TOP limits
 * on UPDATE and DELETE, the data size read from sp_spaceused, and the server's identity. They also
 * build the catalog queries for tables, columns, indexes and triggers, and these return columns
 * named the way MySQL's SHOW statements name theirs.
 */
#include "connections/ConnectionsMSSQL.h"

#include "common/Util.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "connections/BackendSupport.h"

namespace qen {

namespace {

// Builds the default engine from the connection's server, port, user, password and database; used
// only when the constructor gets no engine.
std::unique_ptr<db::Connection> OdbcEngine(const TConnection& c) {
  return std::make_unique<db::OdbcConnection>(
      db::SqlServerSettings(c.Server(), c.Port(), c.Username(), c.Password(), c.Database()));
}

}  // namespace

TDataBaseConnectionMSSQL::TDataBaseConnectionMSSQL(TConnection* connection, std::unique_ptr<db::Connection> engine)
    : TEngineConnection(connection, engine ? std::move(engine) : OdbcEngine(*connection)) {
  // Every session waits at most 60 s for a lock, however it was connected
  // (Open, StartTransaction or a statement on a closed connection).
  Engine().AfterConnect = [](db::Connection& c) { c.ExecuteDirect("SET LOCK_TIMEOUT 60000"); };
  // SQL Server identifiers are limited to 128 characters.
  FIdentifierMaxLength = 128;
}

// A NUL character travels as CHAR(0), so that no driver or tool reads the
// statement text only up to it.
void TDataBaseConnectionMSSQL::AppendTextLiteral(std::string& out, std::string_view text) {
  // "+" is T-SQL's string concatenation, so the literal is joined around each CHAR(0), for example
  // 'a' + CHAR(0) + 'b'.
  backend::AppendTextLiteralWithNul(out, text, "+", "CHAR(0)");
}

std::string TDataBaseConnectionMSSQL::GetStatementWithLimit(const std::string& statement, int limit) {
  // Only the statement's own leading keyword takes the TOP clause: the same
  // word further on (a literal, a subquery) is left as written.
  auto leading = [&](std::string_view word) {
    // Case-insensitive, and the statement must be longer than the word, so a bare "update " is
    // left alone.
    return statement.size() > word.size() && SameText(std::string_view(statement).substr(0, word.size()), word);
  };
  // Both "update " and "delete " are 7 characters with their blank, which substr(7) drops; so
  // "delete from T where x=1" with limit 5 becomes "DELETE TOP(5) from T where x=1". Any other
  // statement, SELECT included, comes back unchanged.
  const std::string top = " TOP(" + std::to_string(limit) + ") ";
  if (leading("update ")) return "UPDATE" + top + statement.substr(7);
  if (leading("delete ")) return "DELETE" + top + statement.substr(7);
  return statement;
}

std::unique_ptr<TDataBaseQuery> TDataBaseConnectionMSSQL::CreateDBQuery() {
  return std::make_unique<TDataBaseQueryMSSQL>(this);
}

bool TDataBaseConnectionMSSQL::ExistsTable(const std::string& ATableName) {
  // xtype 'U' restricts the search to user tables, and the name is upper-cased on both sides, so a
  // match does not depend on case.
  return backend::PacketHasRows(Select("SELECT [name] FROM sysobjects WHERE xtype = 'U' AND UPPER([name]) = {0:s}",
                                       std::vector<Variant>{Variant(AsciiUpperCase(ATableName))}));
}

// sp_spaceused reports "data" as text such as "1234 KB". Every "KB" is removed, blanks are
// trimmed, and the remaining number is multiplied by 1024, so "1234 KB" gives 1263616 bytes.
int64_t TDataBaseConnectionMSSQL::GetSizeDataTable(const std::string& ATableName) {
  std::unique_ptr<TDataBaseQuery> query = CreateDBQuery();
  query->SetSQL(FormatSQL("EXEC sp_spaceused {0:s}", {Variant(ATableName)}));
  query->Open();
  std::string data = query->FieldByName("data").AsString();
  std::string digits;
  for (size_t i = 0; i < data.size(); ++i) {
    // The ++i here and the loop's own ++i together skip both letters of "KB".
    if (data.compare(i, 2, "KB") == 0) {
      ++i;
      continue;
    }
    digits.push_back(data[i]);
  }
  size_t b = digits.find_first_not_of(" \t\r\n");
  size_t e = digits.find_last_not_of(" \t\r\n");
  digits = b == std::string::npos ? "" : digits.substr(b, e - b + 1);
  int64_t kb = 0;
  try {
    size_t used = 0;
    kb = std::stoll(digits, &used);
    // Text that is not wholly a number gives 0. For example "1234 MB" stops the parse after 4 of
    // its 7 characters, and stoll throws on an empty, blank or overflowing value.
    if (used != digits.size()) kb = 0;
  } catch (const std::exception&) {
    kb = 0;
  }
  return kb * 1024;
}

TServerIdentity TDataBaseConnectionMSSQL::GetServerIdentity() {
  // The server's own name (machine\instance), whatever address reached
  // it; database names follow the server's collation ("_CS_": by case).
  const Variant name = ExecuteScalar("SELECT CONVERT(nvarchar(256), SERVERPROPERTY('ServerName'))");
  const Variant collation = ExecuteScalar("SELECT CONVERT(nvarchar(128), SERVERPROPERTY('Collation'))");
  // "Latin1_General_CS_AS" contains "_CS" and gives true; "SQL_Latin1_General_CP1_CI_AS" does not
  // and gives false.
  return {"MSSQL " + name.ToString(), collation.ToString().find("_CS") != std::string::npos};
}

std::string TDataBaseConnectionMSSQL::GetSQLStatementFromColumns(const std::string& tableName) {
  // The columns Field, Default, Key and Extra are named as MySQL's SHOW COLUMNS names them. Key is
  // 'PRI' for a column in the primary key, and Extra is 'auto_increment' for an identity column.
  static const char* const lines[] = {
      "SELECT",
      "\t C.COLUMN_NAME AS Field,",
      "\t C.COLUMN_DEFAULT as [Default],",
      "CASE",
      "  WHEN T.CONSTRAINT_NAME IS NOT NULL",
      "  THEN 'PRI' ",
      "  ELSE NULL",
      "END AS [Key],",
      "CASE",
      "  WHEN EXISTS(SELECT 1 FROM sys.identity_columns  where object_id=OBJECT_ID(C.TABLE_NAME) AND name=C.COLUMN_NAME)",
      "  THEN 'auto_increment' ",
      "  ELSE '' ",
      "END AS Extra",
      "FROM INFORMATION_SCHEMA.COLUMNS C",
      "LEFT JOIN (",
      "\t SELECT TC.TABLE_SCHEMA, TC.TABLE_NAME, TC.CONSTRAINT_NAME, CCU.COLUMN_NAME",
      "\t FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS TC",
      "\t INNER JOIN INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE CCU ON",
      "\t   CCU.TABLE_SCHEMA = TC.TABLE_SCHEMA AND",
      "\t   CCU.TABLE_NAME = TC.TABLE_NAME AND",
      "\t   CCU.CONSTRAINT_NAME = TC.CONSTRAINT_NAME AND",
      "\t\t TC.CONSTRAINT_TYPE = 'PRIMARY KEY')",
      "AS T ON",
      "\t T.TABLE_SCHEMA = C.TABLE_SCHEMA AND",
      "\t T.TABLE_NAME = C.TABLE_NAME AND",
      "\t T.COLUMN_NAME = C.COLUMN_NAME",
      "WHERE C.TABLE_NAME = '%s'"};
  std::vector<std::string> text(std::begin(lines), std::end(lines));
  // The upper-cased name, passed through TUtil::FixQuote, replaces %s inside the quotes of the
  // WHERE clause.
  return backend::Fill(TUtil::ConcatLn(text), {TUtil::FixQuote(AsciiUpperCase(tableName))});
}

std::string TDataBaseConnectionMSSQL::GetSQLStatementCheckIndex(const std::string& tableName,
                                                                const std::string& indexName) {
  // A row holding 1 means the user table has an index of that name. Both names are compared as
  // given, following the server's collation.
  return backend::Fill(TUtil::ConcatLn({"select 1", "from sys.indexes i",
                                        "inner join sys.objects o on o.object_id = i.object_id", "where o.type in ('U')",
                                        "and o.name = '%s' ", "and i.name = '%s' "}),
                       {TUtil::FixQuote(tableName), TUtil::FixQuote(indexName)});
}

std::string TDataBaseConnectionMSSQL::GetSQLStatementCheckTrigger(const std::string& tableName,
                                                                  const std::string& triggerName) {
  // A row holding 1 means the trigger exists on a table with that name.
  return TUtil::FormatSQL({"SELECT", "  1", "FROM sys.triggers t", "LEFT JOIN sys.all_objects o ON t.parent_id = o.object_id",
                           "WHERE o.name={0:s}", "AND t.name={1:s}"},
                          {Variant(tableName), Variant(triggerName)});
}

std::string TDataBaseConnectionMSSQL::GetSQLStatementIndexSchema(const std::string& tableName) {
  // The columns take the names of MySQL's SHOW INDEX. ABS(is_unique-1) turns unique 1 into
  // Non_unique 0 and non-unique 0 into 1. Collation is 'A' for an ascending key and NULL for a
  // descending one. Disabled indexes are left out, and each index's columns come in key order.
  return TUtil::FormatSQL(
      {"SELECT",
       "  tab.[name]              AS [Table],",
       "  ABS(idx.[is_unique]-1)  AS [Non_unique],",
       "  idx.[name]              AS [Key_name],",
       "  idxc.[index_column_id]  AS [Seq_in_index],",
       "  allc.[name]             AS [Column_name],",
       "  CASE WHEN idxc.[is_descending_key] = 1 THEN NULL",
       "  ELSE 'A' END          AS [Collation],",
       "  idx.[is_primary_key]",
       "FROM sys.[tables] AS tab",
       "INNER JOIN sys.[indexes]       idx  ON idx.[object_id]  = tab.[object_id]",
       "INNER JOIN sys.[index_columns] idxc ON idxc.[object_id] = idx.[object_id] AND  idxc.[index_id] = idx.[index_id]",
       "INNER JOIN sys.[all_columns]   allc ON allc.[object_id] = tab.[object_id] AND allc.[column_id] = idxc.[column_id]",
       "WHERE tab.[name] = {0:s}",
       "  AND idx.[is_disabled] = 0",
       "ORDER BY tab.[name], idx.[index_id], idxc.[index_column_id]"},
      {Variant(tableName)});
}

}  // namespace qen
