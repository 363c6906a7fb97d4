// The MySQL back-end.
#pragma once

#include "connections/EngineConnection.h"
#include "platform/db/MariaDbConnection.h"

namespace qen {

class TDataBaseConnectionMySQL : public TEngineConnection {
public:
  // On its own engine connection, or on the one given (tests record the
  // statements).
  explicit TDataBaseConnectionMySQL(TConnection* connection, std::unique_ptr<db::Connection> engine = nullptr);

  // Identifiers are quoted as `name`.
  std::string GetPrefix() override { return "`"; }
  std::string GetSuffix() override { return "`"; }
  // MySQL's default mode treats a backslash in a string literal as an escape, so literals must
  // escape it.
  bool BackslashEscapesInLiterals() override { return true; }
  // MySQL commits implicitly around DDL, so structure changes cannot be rolled back inside a
  // transaction.
  bool TransactionalStructureChanges() override { return false; }
  TServerIdentity GetServerIdentity() override;
  std::unique_ptr<TDataBaseQuery> CreateDBQuery() override;
  bool ExistsTable(const std::string& ATableName) override;
  int64_t GetSizeDataTable(const std::string& ATableName) override;
  std::string GetSQLStatementFromColumns(const std::string& tableName) override;
  std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) override;
  std::string GetSQLStatementCheckTrigger(const std::string& tableName, const std::string& triggerName) override;
  std::string GetSQLStatementIndexSchema(const std::string& tableName) override;
};

// Adds nothing to TEngineQuery; CreateDBQuery makes one bound to the MySQL connection.
class TDataBaseQueryMySQL : public TEngineQuery {
public:
  explicit TDataBaseQueryMySQL(TDataBaseConnection* connection) : TEngineQuery(connection) {}
};

}  // namespace qen
