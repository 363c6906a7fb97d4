// The SQL Server back-end, over ODBC with the FreeTDS driver.
#pragma once

#include "connections/Connections.h"
#include "platform/db/OdbcConnection.h"

namespace qen {

class TDataBaseConnectionMSSQL : public TDataBaseConnection {
public:
  explicit TDataBaseConnectionMSSQL(TConnection* connection);
  ~TDataBaseConnectionMSSQL() override;

  void SetTransactionIsolationLevel(TTransactionIsolationLevel level) override;
  bool GetInTransaction() override;
  std::string GetPrefix() override { return "["; }
  std::string GetSuffix() override { return "]"; }
  std::string GetServerVersion() override;
  TDataTypeMap& GetDataTypeMap() override;
  void Close() override;
  void Commit() override;
  void Open() override;
  void Rollback() override;
  void StartTransaction() override;
  std::unique_ptr<TDataBaseQuery> CreateDBQuery() override;
  bool ExistsTable(const std::string& ATableName) override;
  int64_t GetSizeDataTable(const std::string& ATableName) override;
  db::Connection* GetInternalDataBaseConnection() override;
  std::string GetSQLStatementFromColumns(const std::string& tableName) override;
  std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) override;
  std::string GetSQLStatementCheckTrigger(const std::string& tableName, const std::string& triggerName) override;
  std::string GetSQLStatementIndexSchema(const std::string& tableName) override;
  void ExecuteScript(TStream& stream) override;
  void GetDatabaseNames(std::vector<std::string>& list) override;
  void GetTableNames(std::vector<std::string>& list) override;

protected:
  std::unique_ptr<db::Connection> FMSConnection;
};

class TDataBaseQueryMSSQL : public TEngineQuery {
public:
  explicit TDataBaseQueryMSSQL(TDataBaseConnection* connection) : TEngineQuery(connection) {}
};

}  // namespace qen
