// The SQLite back-end.
#pragma once

#include "connections/EngineConnection.h"
#include "platform/db/SqliteConnection.h"

namespace qen {

// SQLite connection over a database file whose key is the password; some catalog requests throw
// instead of returning SQL.
class TDataBaseConnectionSQLite : public TEngineConnection {
public:
  // On its own engine connection, or on the one given (tests record the
  // statements).
  explicit TDataBaseConnectionSQLite(TConnection* connection, std::unique_ptr<db::Connection> engine = nullptr);

  // SQLite accepts [name] quoting, the same as SQL Server.
  std::string GetPrefix() override { return "["; }
  std::string GetSuffix() override { return "]"; }
  // NUL characters become char(0), joined with "||".
  void AppendTextLiteral(std::string& out, std::string_view text) override;
  std::unique_ptr<TDataBaseQuery> CreateDBQuery() override;
  bool ExistsTable(const std::string& ATableName) override;
  int64_t GetSizeDataTable(const std::string& ATableName) override;
  TServerIdentity GetServerIdentity() override;
  std::string GetSQLStatementFromColumns(const std::string& tableName) override;
  std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) override;
  std::string GetSQLStatementCheckTrigger(const std::string& tableName, const std::string& triggerName) override;
  std::string GetSQLStatementIndexSchema(const std::string& tableName) override;
};

// Adds nothing to TEngineQuery; CreateDBQuery makes one bound to the SQLite connection.
class TDataBaseQuerySQLite : public TEngineQuery {
public:
  explicit TDataBaseQuerySQLite(TDataBaseConnection* connection) : TEngineQuery(connection) {}
};

}  // namespace qen
