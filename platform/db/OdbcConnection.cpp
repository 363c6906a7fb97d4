/*
 * Connects through an ODBC driver by building a connection string from OdbcSettings, then runs the
 * settings' session statements on each new connection. Every statement runs through OdbcCursor.
 * With no values it runs the text directly; otherwise it prepares the text and binds each value
 * with BindOdbcParameter into buffers the cursor owns. Rows are fetched and turned into Variants
 * one at a time, and Finish checks and drops any further results of a batch. Run is a cursor read
 * to its end into a ResultSet. Transactions switch autocommit off and back on, tracked by
 * FInTransaction, which DoDisconnect and Rollback consult. Dbc() connects on demand before any
 * handle is used.
 */
#include "platform/db/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <memory>

#include "platform/db/OdbcBinding.h"
#include "core/Exception.h"
#include "platform/db/ValueText.h"

namespace qen::db {

namespace {

// SQL Server's snapshot isolation (sqlncli.h's SQL_TXN_SS_SNAPSHOT).
constexpr SQLULEN TxnSnapshot = 0x00000020L;

// The driver's diagnostics: "[SQLSTATE] message" per record.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  // Records are numbered from 1 and read until SQLGetDiagRec stops succeeding. Two records give
  // "[08S01] first; [HY000] second", and a message longer than the 2048-byte buffer is cut short.
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[2048] = {0};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!out.empty()) out += "; ";
    out += "[" + std::string(reinterpret_cast<char*>(state)) + "] " + reinterpret_cast<char*>(text);
  }
  return out.empty() ? "no diagnostic from the driver" : out;
}

// What a failed connect's diagnostics say. A driver may add "unable to
// connect" after the server's own answer, so the server's answers come
// first: SQLSTATE 28000 is a refused login and SQL Server's "Cannot open
// database" (error 4060) an unknown database; then 08001, 08S01 and HYT00
// are a server that cannot be reached.
ConnectFailure ConnectFailureOf(const std::string& diagnostics) {
  // Order matters here: "[28000] Login failed; [08001] unable to connect" is a refused login, not
  // an unreachable server.
  if (diagnostics.find("[28000]") != std::string::npos) return ConnectFailure::LoginRefused;
  if (diagnostics.find("Cannot open database") != std::string::npos) return ConnectFailure::UnknownDatabase;
  for (const char* state : {"[08001]", "[08S01]", "[HYT00]"})
    if (diagnostics.find(state) != std::string::npos) return ConnectFailure::Unreachable;
  return ConnectFailure::Other;
}

// Owns one statement handle and frees it on leaving scope, including when a catalog call throws.
struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Stmt() {
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

// Maps a column's ODBC type and size to a field type, setting outSize only for bounded types. A
// character or binary size of 0 or over 8000 is taken as unbounded: VARCHAR(50) gives WideString
// of size 50, while a VARCHAR of size 0 gives WideMemo. Unknown types fall to WideMemo, so they
// are read as text.
int TypeOf(SQLSMALLINT sqlType, SQLULEN size, int& outSize) {
  outSize = 0;
  switch (sqlType) {
    case SQL_CHAR: case SQL_WCHAR:
    case SQL_VARCHAR: case SQL_WVARCHAR:
      if (size == 0 || size > 8000) return ft::WideMemo;
      outSize = static_cast<int>(size);
      return ft::WideString;
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR:
      return ft::WideMemo;
    case SQL_TINYINT: case SQL_SMALLINT:
      return ft::Smallint;
    case SQL_INTEGER:
      return ft::Integer;
    case SQL_BIGINT:
      return ft::Largeint;
    case SQL_BIT:
      return ft::Boolean;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
      return ft::Float;
    case SQL_DECIMAL: case SQL_NUMERIC:
      return ft::FMTBcd;  // the column size is its precision, the decimal digits its scale
    case SQL_TYPE_DATE: case SQL_DATE:
      return ft::Date;
    case SQL_TYPE_TIME: case SQL_TIME:
      return ft::Time;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP:
      return ft::DateTime;
    case SQL_BINARY: case SQL_VARBINARY:
      if (size == 0 || size > 8000) return ft::Blob;
      outSize = static_cast<int>(size);
      return sqlType == SQL_BINARY ? ft::Bytes : ft::VarBytes;
    case SQL_LONGVARBINARY:
      return ft::Blob;
    case SQL_GUID:
      outSize = 38;
      return ft::Guid;
    default:
      return ft::WideMemo;
  }
}

// One bound parameter; its buffers live until the statement has run.
using Bound = detail::OdbcBound;

}  // namespace

// Builds FreeTDS settings. Port and Database are added only when given, and Description reads "SQL
// Server host:1433", or just "SQL Server host" when the port is 0.
OdbcSettings SqlServerSettings(const std::string& server, int port, const std::string& user,
                               const std::string& password, const std::string& database) {
  OdbcSettings s;
  s.Driver = "FreeTDS";
  s.Attributes.emplace_back("Server", server);
  if (port != 0) s.Attributes.emplace_back("Port", std::to_string(port));
  if (!database.empty()) s.Attributes.emplace_back("Database", database);
  s.Attributes.emplace_back("UID", user);
  s.Attributes.emplace_back("PWD", password);
  s.Attributes.emplace_back("TDS_Version", "7.4");
  s.Attributes.emplace_back("ClientCharset", "UTF-8");
  // FreeTDS leaves these off, SQL Server's own clients turn them on; indexed
  // views and computed-column indexes refuse statements without them.
  s.SessionStatements.push_back(
      "SET ANSI_NULLS ON; SET ANSI_PADDING ON; SET ANSI_WARNINGS ON; SET ARITHABORT ON; "
      "SET CONCAT_NULL_YIELDS_NULL ON; SET QUOTED_IDENTIFIER ON; SET NUMERIC_ROUNDABORT OFF");
  s.ScriptDialect = Dialect::SqlServer;
  // Run by RollbackScriptTransaction to end a transaction a script opened with its own statements.
  s.ScriptRollback = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION";
  s.Description = "SQL Server " + server + (port ? ":" + std::to_string(port) : std::string());
  return s;
}

// Values holding ';', '{', '}' or '=', or with a space at either end, are wrapped in braces with
// each '}' doubled. "a;b}c" becomes "{a;b}}c}", while a plain value stays as it is.
std::string OdbcConnectionString(const OdbcSettings& settings) {
  auto braced = [&](const std::string& v) {
    const bool needed =
        v.find_first_of(";{}=") != std::string::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
    if (!needed) return v;
    std::string out = "{";
    for (char c : v) {
      out.push_back(c);
      if (c == '}') out.push_back('}');
    }
    return out + "}";
  };
  std::string out = "DRIVER={" + settings.Driver + "}";
  for (const auto& [key, value] : settings.Attributes) out += ";" + key + "=" + braced(value);
  return out;
}

OdbcConnection::OdbcConnection(OdbcSettings settings) : FSettings(std::move(settings)) {
  // Only a blank description is replaced, so Target() always has a name for messages.
  if (FSettings.Description.empty()) FSettings.Description = "ODBC data source of driver '" + FSettings.Driver + "'";
}

OdbcConnection::~OdbcConnection() { Close(); }

// Connects first if needed, so every caller gets a live connection handle.
void* OdbcConnection::Dbc() {
  EnsureConnected();
  return FDbc;
}

// The guards free the environment and connection handles on any throw. They are released into FEnv
// and FDbc only after SQLDriverConnect succeeds, so those members are set only for a connected
// session.
void OdbcConnection::DoConnect() {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw EDatabaseError("Cannot connect to the " + Target() + ": no ODBC environment");
  std::unique_ptr<void, void (*)(void*)> envGuard(env, [](void* h) { SQLFreeHandle(SQL_HANDLE_ENV, h); });
  // ODBC 3 behaviour must be set on the environment before a connection handle is allocated from
  // it.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
    throw EDatabaseError("Cannot connect to the " + Target() + ": " + Diagnostics(SQL_HANDLE_ENV, env));
  std::unique_ptr<void, void (*)(void*)> dbcGuard(dbc, [](void* h) { SQLFreeHandle(SQL_HANDLE_DBC, h); });
  // Login waits at most 30 seconds.
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
  std::string cs = OdbcConnectionString(FSettings);
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), static_cast<SQLSMALLINT>(cs.size()),
                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    const std::string diagnostics = Diagnostics(SQL_HANDLE_DBC, dbc);
    // The failure kind is read from the same diagnostics the message shows.
    throw EConnectError("Cannot connect to the " + Target() + ": " + diagnostics, ConnectFailureOf(diagnostics));
  }
  FEnv = envGuard.release();
  FDbc = dbcGuard.release();
  FInTransaction = false;
  // A failing session statement leaves no half-set-up connection: the session is closed before the
  // error is passed on.
  try {
    for (const auto& s : FSettings.SessionStatements) ExecuteDirect(s);
  } catch (...) {
    DoDisconnect();
    throw;
  }
}

void OdbcConnection::DoDisconnect() {
  // An open transaction is rolled back before disconnecting, and FInTransaction is cleared even
  // when these calls fail.
  if (FInTransaction) SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
  SQLDisconnect(FDbc);
  SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
  SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
  FDbc = FEnv = nullptr;
  FInTransaction = false;
}

// A second call inside a transaction does nothing; there is no nesting. ReadCommitted and Custom
// leave the driver's isolation untouched. Other levels are set before autocommit is switched off,
// with Serializable as the level for any case the switch does not name.
void OdbcConnection::StartTransaction() {
  if (FInTransaction) return;
  SQLHDBC dbc = Dbc();
  if (GetIsolationLevel() != IsolationLevel::ReadCommitted && GetIsolationLevel() != IsolationLevel::Custom) {
    SQLULEN level = SQL_TXN_SERIALIZABLE;
    switch (GetIsolationLevel()) {
      case IsolationLevel::ReadUncommitted: level = SQL_TXN_READ_UNCOMMITTED; break;
      case IsolationLevel::RepeatableRead: level = SQL_TXN_REPEATABLE_READ; break;
      case IsolationLevel::Snapshot: level = TxnSnapshot; break;
      default: break;
    }
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(level), 0)))
      throw EDatabaseError("Cannot set the isolation level on the " + Target() + ": " + Diagnostics(SQL_HANDLE_DBC, dbc));
  }
  if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
    throw EDatabaseError("Cannot start a transaction on the " + Target() + ": " + Diagnostics(SQL_HANDLE_DBC, dbc));
  FInTransaction = true;
}

// Autocommit is switched back on and FInTransaction cleared even when SQLEndTran fails, so the
// connection leaves transaction state before the error is raised.
void OdbcConnection::EndTransaction(bool commit) {
  SQLHDBC dbc = Dbc();
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
  std::string error = SQL_SUCCEEDED(rc) ? "" : Diagnostics(SQL_HANDLE_DBC, dbc);
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  FInTransaction = false;
  if (!error.empty())
    throw EDatabaseError(std::string(commit ? "Cannot commit" : "Cannot roll back") + " on the " + Target() + ": " + error);
}

// Commit calls SQLEndTran whether or not FInTransaction is set.
void OdbcConnection::Commit() { EndTransaction(true); }

void OdbcConnection::Rollback() {
  if (FInTransaction) EndTransaction(false);
}

// The client-side rollback is followed by the ScriptRollback text, which also ends a transaction
// the script began on the server that FInTransaction does not track.
void OdbcConnection::RollbackScriptTransaction() {
  if (FInTransaction) Rollback();
  if (!FSettings.ScriptRollback.empty()) ExecuteDirect(FSettings.ScriptRollback);
}

// Reads SQL_DBMS_VER into a 256-byte buffer.
std::string OdbcConnection::ServerVersion() {
  SQLHDBC dbc = Dbc();
  char buf[256] = {0};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_VER, buf, sizeof buf, &len)))
    throw EDatabaseError("Cannot read the server version of the " + Target() + ": " + Diagnostics(SQL_HANDLE_DBC, dbc));
  return buf;
}

namespace {

// Reads column col of each row until SQLFetch stops succeeding. NULL values are skipped, and names
// longer than 1023 bytes are cut short.
std::vector<std::string> NameColumn(SQLHSTMT h, SQLUSMALLINT col) {
  std::vector<std::string> out;
  while (SQL_SUCCEEDED(SQLFetch(h))) {
    char buf[1024] = {0};
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(SQLGetData(h, col, SQL_C_CHAR, buf, sizeof buf, &ind)) && ind != SQL_NULL_DATA) out.emplace_back(buf);
  }
  return out;
}

}  // namespace

// SQL_ALL_CATALOGS with empty schema and table names is ODBC's form for listing catalogs, and
// column 1 holds each catalog name.
std::vector<std::string> OdbcConnection::DatabaseNames() {
  SQLHDBC dbc = Dbc();
  Stmt s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s.h);
  SQLRETURN rc = SQLTables(s.h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(SQL_ALL_CATALOGS)), SQL_NTS,
                           reinterpret_cast<SQLCHAR*>(const_cast<char*>("")), 0,
                           reinterpret_cast<SQLCHAR*>(const_cast<char*>("")), 0, nullptr, 0);
  if (!SQL_SUCCEEDED(rc))
    throw EDatabaseError("Cannot list the databases of the " + Target() + ": " + Diagnostics(SQL_HANDLE_STMT, s.h));
  return NameColumn(s.h, 1);
}

// Column 3 of SQLTables' result is the table name; only tables and views are listed.
std::vector<std::string> OdbcConnection::TableNames() {
  SQLHDBC dbc = Dbc();
  Stmt s;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s.h);
  SQLRETURN rc = SQLTables(s.h, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(const_cast<char*>("%")), SQL_NTS,
                           reinterpret_cast<SQLCHAR*>(const_cast<char*>("TABLE,VIEW")), SQL_NTS);
  if (!SQL_SUCCEEDED(rc))
    throw EDatabaseError("Cannot list the tables of the " + Target() + ": " + Diagnostics(SQL_HANDLE_STMT, s.h));
  return NameColumn(s.h, 3);
}

// Goes through Run without values or result, so errors in later statements of a batch are still
// raised by Finish.
void OdbcConnection::ExecuteDirect(std::string_view sql) {
  std::string text(sql);
  Run(text, {}, nullptr);
}

// The rows of the statement's first result are fetched from the driver as
// they are read (SQLFetch); further results of a batch are checked and
// dropped by Finish.
class OdbcConnection::OdbcCursor final : public Cursor {
public:
  // With no values the text runs directly. Otherwise it is prepared and each value is bound into
  // FBound, which is sized before binding and lives as long as the cursor, so the bound pointers
  // stay valid through SQLExecute.
  OdbcCursor(OdbcConnection& owner, const std::string& sql, const std::vector<const Param*>& values)
      : Cursor(&owner), FTarget(owner.Target()) {
    SQLHDBC dbc = owner.Dbc();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &FStmt.h)))
      throw EDatabaseError("Cannot make a statement on the " + FTarget + ": " + Diagnostics(SQL_HANDLE_DBC, dbc));
    auto text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str()));
    SQLRETURN rc;
    if (values.empty()) {
      rc = SQLExecDirect(FStmt.h, text, static_cast<SQLINTEGER>(sql.size()));
    } else {
      if (!SQL_SUCCEEDED(SQLPrepare(FStmt.h, text, static_cast<SQLINTEGER>(sql.size())))) Fail("preparing a statement");
      FBound.resize(values.size());
      for (size_t i = 0; i < values.size(); ++i)
        if (!SQL_SUCCEEDED(detail::BindOdbcParameter(FStmt.h, static_cast<SQLUSMALLINT>(i + 1), *values[i], FBound[i])))
          Fail("binding parameter '" + values[i]->Name + "'");
      rc = SQLExecute(FStmt.h);
    }
    // SQL_NO_DATA, as from an UPDATE that touched no rows, is not an error.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Fail("running a statement");
    SQLSMALLINT cols = 0;
    SQLNumResultCols(FStmt.h, &cols);
    // A statement without columns records its row count and leaves FReading false, so Fetch
    // returns false at once.
    if (cols == 0) {
      SQLLEN n = 0;
      if (SQL_SUCCEEDED(SQLRowCount(FStmt.h, &n))) FRowsAffected = n;
      return;
    }
    Describe(cols);
    FReading = true;
    // 64 KiB buffer shared by every piecewise read of text and binary columns.
    FBuffer.resize(64 * 1024);
  }
  ~OdbcCursor() override { Detach(); }

  // Once the rows are exhausted Fetch keeps returning false. After Release has freed the handle,
  // it raises instead.
  bool Fetch(Row& row) override {
    if (!FReading) {
      if (!FStmt.h) throw EDatabaseError("Cannot read on the " + FTarget + ": the connection was closed");
      return false;
    }
    const SQLRETURN rc = SQLFetch(FStmt.h);
    if (rc == SQL_NO_DATA) {
      FReading = false;
      return false;
    }
    if (!SQL_SUCCEEDED(rc)) Fail("fetching row " + std::to_string(FRowCount + 1));
    ++FRowCount;
    ReadRow(row);
    return true;
  }

  // Does nothing once the handle is freed. Otherwise it walks every remaining result until
  // SQL_NO_DATA, raising the error of any failed statement in the batch.
  void Finish() override {
    if (!FStmt.h) return;
    FReading = false;
    // Moving to the next result drops what is left of this one.
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLMoreResults(FStmt.h))) {
    }
    if (rc != SQL_NO_DATA) Fail("running a statement of the batch");
  }

protected:
  // Frees the handle early; afterwards Fetch reports a closed connection and Finish does nothing.
  void Release() noexcept override {
    FReading = false;
    if (FStmt.h) SQLFreeHandle(SQL_HANDLE_STMT, FStmt.h);
    FStmt.h = SQL_NULL_HSTMT;
  }

private:
  [[noreturn]] void Fail(const std::string& doing) const {
    const std::string diagnostics = Diagnostics(SQL_HANDLE_STMT, FStmt.h);
    detail::RaiseOdbcStatementError("ODBC error " + doing + " on the " + FTarget + ": " + diagnostics, diagnostics);
  }

  // Builds FFields and FUnsigned, one entry per column in column order. For a decimal the size is
  // its precision and the decimal digits its scale, so DECIMAL(10,2) gives Precision 10 and Size
  // 2.
  void Describe(SQLSMALLINT cols) {
    FUnsigned.resize(static_cast<size_t>(cols));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c) {
      SQLCHAR name[512] = {0};
      SQLSMALLINT nameLen = 0, sqlType = 0, decimals = 0, nullable = SQL_NULLABLE_UNKNOWN;
      SQLULEN size = 0;
      SQLDescribeCol(FStmt.h, c, name, sizeof name, &nameLen, &sqlType, &size, &decimals, &nullable);
      FieldInfo f;
      f.Name = reinterpret_cast<char*>(name);
      f.Type = TypeOf(sqlType, size, f.Size);
      if (f.Type == ft::FMTBcd) {
        f.Precision = static_cast<int>(size);
        f.Size = decimals;
      }
      // A time or timestamp's decimal digits are the digits of a second it keeps.
      if (f.Type == ft::DateTime || f.Type == ft::Time) f.Precision = decimals > 0 ? decimals : 0;
      SQLLEN autoInc = SQL_FALSE;
      SQLColAttribute(FStmt.h, c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoInc);
      f.AutoIncrement = autoInc == SQL_TRUE;
      SQLLEN isUnsigned = SQL_FALSE;
      SQLColAttribute(FStmt.h, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
      FUnsigned[c - 1] = isUnsigned == SQL_TRUE;
      char table[512] = {0};
      SQLSMALLINT tableLen = 0;
      if (SQL_SUCCEEDED(SQLColAttribute(FStmt.h, c, SQL_DESC_BASE_TABLE_NAME, table, sizeof table, &tableLen, nullptr)))
        f.Table = table;
      // A field is required only when it is not nullable, not auto-increment, and its base table
      // is known.
      f.Required = nullable == SQL_NO_NULLS && !f.AutoIncrement && !f.Table.empty();
      FFields.push_back(std::move(f));
    }
  }

  // A value in pieces until the driver has no more; false when the driver
  // cannot give it in that form.
  bool Piecewise(SQLUSMALLINT c, SQLSMALLINT cType, std::string& value, bool& isNull) {
    // SQL_SUCCESS_WITH_INFO means the value was cut to the buffer and more follows, so the loop
    // goes on until SQL_SUCCESS or SQL_NO_DATA.
    value.clear();
    isNull = false;
    for (;;) {
      SQLLEN ind = 0;
      SQLRETURN got = SQLGetData(FStmt.h, c, cType, FBuffer.data(), static_cast<SQLLEN>(FBuffer.size()), &ind);
      if (got == SQL_NO_DATA) return true;
      if (!SQL_SUCCEEDED(got)) return false;
      if (ind == SQL_NULL_DATA) {
        isNull = true;
        return true;
      }
      const size_t room = cType == SQL_C_BINARY ? FBuffer.size() : FBuffer.size() - 1;  // text chunks end with a NUL
      // Appends only what the buffer held. A 100,000-character text read into the 65,536-byte
      // buffer arrives as 65,535 characters and then the remaining 34,465.
      value.append(FBuffer.data(), (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room) ? room : static_cast<size_t>(ind));
      if (got == SQL_SUCCESS) return true;
    }
  }

  void ReadRow(Row& row) {
    const size_t cols = FFields.size();
    row.clear();
    row.reserve(cols);
    // Columns are read in order 1..n with SQLGetData, once each.
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c) {
      const FieldInfo& field = FFields[c - 1];
      const int type = field.Type;
      SQLLEN ind = 0;
      if (type == ft::Smallint || type == ft::Integer || type == ft::Largeint || type == ft::Boolean ||
          type == ft::Float) {
        SQLBIGINT i = 0;
        SQLUBIGINT u = 0;
        double d = 0;
        const bool isFloat = type == ft::Float;
        // Drivers wrap a BIGINT UNSIGNED past 2^63 into a negative signed
        // value without a word: unsigned columns are read unsigned.
        const bool isUnsigned = !isFloat && FUnsigned[c - 1];
        SQLRETURN got = isFloat      ? SQLGetData(FStmt.h, c, SQL_C_DOUBLE, &d, 0, &ind)
                        : isUnsigned ? SQLGetData(FStmt.h, c, SQL_C_UBIGINT, &u, 0, &ind)
                                     : SQLGetData(FStmt.h, c, SQL_C_SBIGINT, &i, 0, &ind);
        if (SQL_SUCCEEDED(got)) {
          // An unsigned value above INT64_MAX becomes its decimal text, so 18446744073709551615
          // arrives as that string instead of a negative number.
          if (isUnsigned && u > static_cast<SQLUBIGINT>(INT64_MAX)) {
            row.push_back(ind == SQL_NULL_DATA ? Variant::Null() : Variant(std::to_string(u)));
            continue;
          }
          if (isUnsigned) i = static_cast<SQLBIGINT>(u);
          if (ind == SQL_NULL_DATA) row.push_back(Variant::Null());
          else if (isFloat) row.push_back(Variant(d));
          else if (type == ft::Boolean) row.push_back(Variant(i != 0));
          else if (type == ft::Largeint || i < INT32_MIN || i > INT32_MAX) row.push_back(Variant::FromInt64(i));
          else row.push_back(Variant(static_cast<int32_t>(i)));
          continue;
        }
        // Past the C type's range (BIGINT UNSIGNED over 2^63) or not a
        // number at all: the value as the driver writes it.
      }
      const bool binary = IsBinaryFieldType(type);
      std::string value;
      bool isNull = false;
      // Binary fields are read as raw bytes and every other type as text, which is then converted
      // by field type.
      if (!Piecewise(c, binary ? SQL_C_BINARY : SQL_C_CHAR, value, isNull))
        Fail("reading the value of column '" + field.Name + "'" +
             (field.Table.empty() ? std::string() : " of table '" + field.Table + "'") + " in row " +
             std::to_string(FRowCount));
      if (isNull) row.push_back(Variant::Null());
      else if (binary) row.push_back(Variant(Bytes(value.begin(), value.end())));
      else if (IsTextFieldType(type)) row.push_back(Variant(std::move(value)));
      else row.push_back(detail::ValueFromText(value, type));  // dates and times in ODBC's text form
    }
  }

  std::string FTarget;
  Stmt FStmt;
  std::vector<Bound> FBound;
  std::vector<bool> FUnsigned;
  std::vector<char> FBuffer;
  bool FReading = false;
};

// The cursor keeps this connection as its owner and reads rows as the caller fetches them.
std::unique_ptr<Cursor> OdbcConnection::OpenCursor(const std::string& sql, const std::vector<const Param*>& values) {
  return std::make_unique<OdbcCursor>(*this, sql, values);
}

// Rows are collected only when a result is wanted and the statement returned columns. Finish
// always runs, and the count is what the cursor recorded for a statement without columns.
int64_t OdbcConnection::Run(const std::string& sql, const std::vector<const Param*>& values, ResultSet* result) {
  OdbcCursor cursor(*this, sql, values);
  if (result && !cursor.Fields().empty()) {
    result->Fields = cursor.Fields();
    result->Rows.clear();
    Row row;
    while (cursor.Fetch(row)) result->Rows.push_back(std::move(row));
  }
  cursor.Finish();
  return cursor.RowsAffected();
}

namespace detail {

void RaiseOdbcStatementError(const std::string& message, const std::string& diagnostics) {
  // The connection states are checked first, so diagnostics holding both 08S01 and 40001 raise
  // EConnectionLost.
  const auto has = [&diagnostics](const char* state) { return diagnostics.find(state) != std::string::npos; };
  if (has("[08S01]") || has("[08003]")) throw EConnectionLost(message);
  if (has("[40001]")) throw ELockConflict(message);
  throw EDatabaseError(message);
}

// Chooses C and SQL types from the variant's type, storing the value in b so it outlives the call.
// Text and bytes default to VARCHAR unless a case below changes them.
SQLRETURN BindOdbcParameter(SQLHSTMT h, SQLUSMALLINT number, const Param& p, OdbcBound& b) {
  const Variant& v = p.Value;
  const int type = ParamType(p);
  SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR;
  SQLPOINTER data = nullptr;
  SQLULEN columnSize = 0;
  SQLSMALLINT digits = 0;
  switch (v.Type()) {
    case VarType::Empty: case VarType::Null:
      b.Ind = SQL_NULL_DATA;
      // A NULL keeps SQL_NULL_DATA in Ind, which also keeps the text fallback at the end from
      // running.
      columnSize = 1;
      break;
    case VarType::Integer: case VarType::Int64: case VarType::Boolean:
      b.Int = IntegerToBind(v);
      cType = SQL_C_SBIGINT;
      sqlType = SQL_BIGINT;
      data = &b.Int;
      columnSize = 19;
      break;
    // Currency travels as a double, like Double.
    case VarType::Double: case VarType::Currency:
      b.Dbl = v.ToDouble();
      cType = SQL_C_DOUBLE;
      sqlType = SQL_DOUBLE;
      data = &b.Dbl;
      columnSize = 15;
      break;
    case VarType::Decimal: {
      // Sent as its text to a decimal of its own precision and scale.
      b.Text = v.DecimalText();
      sqlType = SQL_DECIMAL;
      const size_t dot = b.Text.find('.');
      // Scale is the digits after the point and size the count of digits, so "-123.45" is bound
      // with column size 5 and 2 decimal digits.
      digits = static_cast<SQLSMALLINT>(dot == std::string::npos ? 0 : b.Text.size() - dot - 1);
      size_t count = 0;
      for (char c : b.Text) count += c >= '0' && c <= '9';
      columnSize = count;
      data = b.Text.data();
      b.Ind = static_cast<SQLLEN>(b.Text.size());
      break;
    }
    case VarType::Date: {
      DateParts d;
      int64_t usec = 0;
      DecodeUSecStamp(v.ToUSecStamp(), d, usec);
      const int64_t seconds = usec / 1000000;
      // The fraction field is in nanoseconds, so 123 ms of microseconds 123000 becomes 123000000.
      b.Stamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(d.Year),
                                     static_cast<SQLUSMALLINT>(d.Month),
                                     static_cast<SQLUSMALLINT>(d.Day),
                                     static_cast<SQLUSMALLINT>(seconds / 3600),
                                     static_cast<SQLUSMALLINT>(seconds / 60 % 60),
                                     static_cast<SQLUSMALLINT>(seconds % 60),
                                     static_cast<SQLUINTEGER>(usec % 1000000) * 1000u};
      cType = SQL_C_TYPE_TIMESTAMP;
      sqlType = SQL_TYPE_TIMESTAMP;
      data = &b.Stamp;
      // Milliseconds travel as before; a value with microseconds (read
      // from a column that keeps them) sends all six digits.
      const bool micro = usec % 1000 != 0;
      // A whole-millisecond value is bound as precision 23 with 3 digits; 123456 microseconds sets
      // micro and gives 26 and 6.
      columnSize = micro ? 26 : 23;
      digits = micro ? 6 : 3;
      break;
    }
    case VarType::Bytes:
      b.Text.assign(v.AsBytes().begin(), v.AsBytes().end());
      cType = SQL_C_BINARY;
      sqlType = SQL_LONGVARBINARY;
      break;
    case VarType::String:
      b.Text = v.ToString();
      if (IsBinaryFieldType(type)) {
        cType = SQL_C_BINARY;
        sqlType = SQL_LONGVARBINARY;
      } else if (b.Text.size() > 4000) {
        sqlType = SQL_LONGVARCHAR;
      }
      break;
    case VarType::Array:
      throw EDatabaseError("Parameter '" + p.Name + "' holds an array, which ODBC cannot bind");
  }
  // Text and byte values point into b.Text with their length in Ind. An empty text still gets
  // column size 1, since a size of 0 would not describe a column.
  if (data == nullptr && b.Ind != SQL_NULL_DATA) {
    data = b.Text.data();
    b.Ind = static_cast<SQLLEN>(b.Text.size());
    columnSize = b.Text.empty() ? 1 : b.Text.size();
  }
  return SQLBindParameter(h, number, SQL_PARAM_INPUT, cType, sqlType, columnSize, digits, data,
                          static_cast<SQLLEN>(b.Text.size()), &b.Ind);
}

}  // namespace detail

}  // namespace qen::db
