// SQLite through SQLCipher: a database file, enciphered with the key when one
// is given. Opening reads the file once, so a wrong key fails at Open.
#pragma once

#include <string>

#include "platform/db/Connection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qen::db {

class SqliteConnection final : public Connection {
public:
  SqliteConnection(std::string path, std::string key);
  ~SqliteConnection() override;

  std::string EngineName() const override { return "SQLite"; }
  std::string Target() const override { return "database file '" + FPath + "'"; }
  Dialect GetDialect() const override { return Dialect::Sqlite; }

  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() override;

  std::string ServerVersion() override;
  std::vector<std::string> DatabaseNames() override;
  std::vector<std::string> TableNames() override;

  void ExecuteDirect(std::string_view sql) override;
  int64_t Run(const std::string& sql, const std::vector<const Param*>& values, ResultSet* result) override;
  std::unique_ptr<Cursor> OpenCursor(const std::string& sql, const std::vector<const Param*>& values) override;

  const std::string& Path() const { return FPath; }

protected:
  // The engine's own prepared statement (SqlitePrepared.cpp).
  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql) override;
  // A script is one transaction: a dump's DELETE before its BEGIN TRANSACTION
  // is undone with its rows when a row fails.
  bool RunsScriptsWhole() const override { return true; }
  bool IsScriptTransactionStatement(std::string_view statement) const override;
  void DoConnect() override;
  void DoDisconnect() override;
  bool IsConnected() const override { return FDb != nullptr; }

private:
  [[noreturn]] void Fail(const std::string& doing, int code) const;
  sqlite3* Db();
  // The one statement of sql, prepared (null for blanks or a comment); the
  // caller finalizes it.
  sqlite3_stmt* PrepareOne(const std::string& sql);
  class SqliteCursor;

  std::string FPath;
  std::string FKey;
  sqlite3* FDb = nullptr;
};

}  // namespace qen::db
