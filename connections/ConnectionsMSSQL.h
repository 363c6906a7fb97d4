// The SQL Server back-end, over ODBC with the FreeTDS driver.
#pragma once

#include "connections/EngineConnection.h"
#include "platform/db/OdbcConnection.h"

namespace qen {

// SQL Server connection: bracket-quoted identifiers, 0x binary literals, and catalog queries over
// sys views.
class TDataBaseConnectionMSSQL : public TEngineConnection {
public:
  // On its own engine connection, or on the one given (tests record the
  // statements).
  explicit TDataBaseConnectionMSSQL(TConnection* connection, std::unique_ptr<db::Connection> engine = nullptr);

  // Identifiers are quoted as [name].
  std::string GetPrefix() override { return "["; }
  std::string GetSuffix() override { return "]"; }
  void AppendTextLiteral(std::string& out, std::string_view text) override;
  // The hex digits follow 0x as given, for example "0A1F" becomes 0x0A1F.
  std::string GetBinaryLiteral(const std::string& hex) override { return "0x" + hex; }
  std::string GetStatementWithLimit(const std::string& statement, int limit) override;
  TServerIdentity GetServerIdentity() override;
  std::unique_ptr<TDataBaseQuery> CreateDBQuery() override;
  bool ExistsTable(const std::string& ATableName) override;
  int64_t GetSizeDataTable(const std::string& ATableName) override;
  std::string GetSQLStatementFromColumns(const std::string& tableName) override;
  std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) override;
  std::string GetSQLStatementCheckTrigger(const std::string& tableName, const std::string& triggerName) override;
  std::string GetSQLStatementIndexSchema(const std::string& tableName) override;
};

// Adds nothing to TEngineQuery; CreateDBQuery makes one bound to the MSSQL connection.
class TDataBaseQueryMSSQL : public TEngineQuery {
public:
  explicit TDataBaseQueryMSSQL(TDataBaseConnection* connection) : TEngineQuery(connection) {}
};

}  // namespace qen
