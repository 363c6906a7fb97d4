// The engine connection and query that the database layer stands on: one
// abstract connection per engine (SQLite/SQLCipher, MariaDB, ODBC) and one
// query class over it with ":name" parameters and a fetched result, or a
// cursor that reads the result row by row.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exception.h"
#include "platform/db/Cursor.h"
#include "platform/db/PreparedStatement.h"
#include "platform/db/SqlText.h"
#include "platform/db/Types.h"

namespace qen::db {

// Why a connection to a database server could not be made, for a caller
// that explains it.
enum class ConnectFailure {
  Unreachable,      // no server answers at the address and port
  LoginRefused,     // the server refused the user or password
  UnknownDatabase,  // the server does not know the database named
  Other,
};

// A connection that could not be made; the message is the engine's own.
class EConnectError : public EDatabaseError {
public:
  EConnectError(std::string message, ConnectFailure reason) : EDatabaseError(std::move(message)), FReason(reason) {}
  const char* ClassName() const noexcept override { return "EDatabaseError"; }
  ConnectFailure Reason() const noexcept { return FReason; }

private:
  ConnectFailure FReason;
};

// The connection to the database server was lost while it was in use (the
// server went away or stopped answering); the message is the engine's own
// and names the server.
class EConnectionLost : public EDatabaseError {
public:
  using EDatabaseError::EDatabaseError;
  const char* ClassName() const noexcept override { return "EDatabaseError"; }
};

// A statement that lost to another session's lock: it waited for a lock
// longer than the server allows (MySQL error 1205), or the server ended it
// to break a deadlock (MySQL 1213, SQL Server 1205: SQLSTATE 40001). Its
// transaction (or, in MySQL, the statement) was rolled back; the same
// work may pass once the other session is done. The message is the
// engine's own.
class ELockConflict : public EDatabaseError {
public:
  using EDatabaseError::EDatabaseError;
  const char* ClassName() const noexcept override { return "EDatabaseError"; }
};

class Connection {
public:
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // "SQLite", "MySQL", "ODBC": the engine named in error messages.
  virtual std::string EngineName() const = 0;
  // What is connected to, for error messages ("database file '/x.db'",
  // "MySQL server 127.0.0.1:3306"); never carries the password.
  virtual std::string Target() const = 0;
  virtual Dialect GetDialect() const = 0;

  // Connects (then runs AfterConnect); nothing when already connected.
  void Open();
  void Close();
  bool Connected() const { return IsConnected(); }
  void EnsureConnected() {
    if (!IsConnected()) Open();
  }

  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() = 0;
  IsolationLevel GetIsolationLevel() const { return FIsolation; }
  // Applies from the next transaction started through StartTransaction.
  void SetIsolationLevel(IsolationLevel level) { FIsolation = level; }

  virtual std::string ServerVersion() = 0;
  virtual std::vector<std::string> DatabaseNames() = 0;
  virtual std::vector<std::string> TableNames() = 0;

  // Runs SQL text as it stands: no parameters, any result discarded.
  virtual void ExecuteDirect(std::string_view sql) = 0;
  // Runs a statement whose "?" markers take the values in order; fills
  // result (when given) with the fields and every row. Returns the rows
  // affected (-1 when the engine does not tell).
  virtual int64_t Run(const std::string& sql, const std::vector<const Param*>& values, ResultSet* result) = 0;
  // Runs a statement whose "?" markers take the values in order and answers
  // a cursor over its result, read from the engine row by row (for a
  // statement without a result, a cursor without fields that tells the rows
  // affected). The values are taken when it runs: the caller's may change
  // while the cursor reads. While a cursor reads, other statements on the
  // same session wait for it on some engines: let it go (or Finish it)
  // first. Closing the connection ends every cursor on it. The default
  // fetches the whole result through Run, for engines without a cursor.
  virtual std::unique_ptr<Cursor> OpenCursor(const std::string& sql, const std::vector<const Param*>& values);
  // Runs a statement without a result through a statement prepared once on
  // this session and kept by its text (see PreparedStatement.h), so a text
  // run many times with new values is parsed by the engine once.
  int64_t RunPrepared(const std::string& sql, const std::vector<const Param*>& values);
  size_t PreparedCount() const { return FStatements.Count(); }
  // The ":name" markers of a statement, read in this engine's dialect. The
  // readings of texts with markers are kept (as many as prepared
  // statements), so a statement run again with new values is read once.
  std::shared_ptr<const ParsedSql> Parsed(const std::string& sql);

  // Runs a script: statements (or batches) one by one, in the dialect of the
  // engine. The first failing statement stops it and raises EDatabaseError
  // naming its line (ELockConflict when that was the statement's failure);
  // a transaction the script itself opened is rolled back first, so a retry
  // starts clean. A transaction the caller opened is left to the caller. On
  // an engine that runs scripts whole (SQLite), the script is one
  // transaction: the caller's, or else one of the runner's that commits
  // after the last statement and is rolled back on a failure; the script's
  // own BEGIN and COMMIT join it. Under a CancelScope whose flag is set,
  // the script stops before its next statement with the silent abort
  // (EAbort), after the same rollback.
  void RunScript(std::istream& in);
  void RunScript(std::string_view text);

  // Runs after every successful connect, however it came about.
  std::function<void(Connection&)> AfterConnect;

  // Applied by Query::Open to every result of this connection.
  DataTypeMap& TypeMap() { return FTypeMap; }

protected:
  Connection() = default;
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual bool IsConnected() const = 0;
  // Undoes a transaction a failed script left open.
  virtual void RollbackScriptTransaction();
  // Whether scripts run as one transaction (see RunScript), and which of a
  // script's statements begin or commit its own transaction, which then
  // joins that one instead of running.
  virtual bool RunsScriptsWhole() const { return false; }
  virtual bool IsScriptTransactionStatement(std::string_view) const { return false; }
  // The engine's prepared statement of sql; the default runs it through Run
  // each time, for engines without one.
  virtual std::unique_ptr<PreparedStatement> Prepare(const std::string& sql);
  // Releases the kept statements (before the session's handle goes).
  void ReleasePrepared() { FStatements.Clear(); }
  // Reads a whole result through a cursor of the engine: Run with a result.
  int64_t ReadAll(const std::string& sql, const std::vector<const Param*>& values, ResultSet& result);

private:
  friend class Cursor;
  void ReleaseCursors() noexcept;

  std::vector<Cursor*> FCursors;
  IsolationLevel FIsolation = IsolationLevel::ReadCommitted;
  DataTypeMap FTypeMap;
  StatementCache FStatements;
  TextCache<std::pair<Dialect, std::shared_ptr<const ParsedSql>>> FParsed{MaxPreparedStatements};
};

// A statement or result set on a connection. Setting the text finds its
// ":name" parameters (when ParamCheck is on); values set on them are bound
// when it runs; unbound ones travel as NULL.
class Query {
public:
  explicit Query(Connection* connection = nullptr) : FConnection(connection) {}

  Connection* GetConnection() const { return FConnection; }
  void SetConnection(Connection* connection);

  const std::string& SQL() const { return FSQL; }
  void SetSQL(std::string text);

  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value);
  Params& GetParams() { return FParams; }
  const Params& GetParams() const { return FParams; }
  void SetParams(const Params& params) { FParams = params; }

  bool AutoPrepare = false;
  bool UniDirectional = false;

  int64_t ExecSQL();  // rows affected
  void Open();        // runs the statement and fetches every row
  // Runs the statement and answers a cursor over its result, for a caller
  // that walks the rows once: nothing is fetched ahead or kept. The
  // connection's type map applies to every row as it is read. Values that
  // their field's type cannot carry are left as the engine gave them (Open
  // refits such a field; a reader of the cursor checks with ValueFits).
  // The query itself stays closed.
  std::unique_ptr<Cursor> OpenCursor();
  void Close();
  bool Active() const { return FActive; }

  const std::vector<FieldInfo>& Fields() const { return FResult.Fields; }
  int FieldIndex(std::string_view name) const { return FResult.FieldIndex(name); }
  // Raises EDatabaseError "Field 'x' not found" when absent.
  int FieldByName(std::string_view name) const;
  const Variant& Value(int field) const;
  void SetValue(int field, Variant value);
  const ResultSet& Result() const { return FResult; }
  ResultSet TakeResult();

  void First();
  void Next();
  void Last();
  bool Eof() const;
  bool Bof() const { return FRow == 0; }
  size_t RecordCount() const { return FResult.Rows.size(); }
  int64_t RowsAffected() const { return FRowsAffected; }

private:
  void Reparse();
  // The text as it runs on c: markers read, when ParamCheck is on.
  std::shared_ptr<const ParsedSql> Runnable(Connection& c) const;
  std::vector<const Param*> Bindings(const ParsedSql& parsed) const;
  Connection& Checked() const;

  Connection* FConnection;
  std::string FSQL;
  bool FParamCheck = true;
  // The markers of FSQL while ParamCheck is on; null otherwise.
  std::shared_ptr<const ParsedSql> FParsed;
  Params FParams;
  ResultSet FResult;
  bool FActive = false;
  size_t FRow = 0;
  bool FEof = true;
  int64_t FRowsAffected = 0;
};

}  // namespace qen::db
