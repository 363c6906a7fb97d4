// The SQLite back-end.
#pragma once

#include "connections/Connections.h"
#include "platform/db/SqliteConnection.h"

namespace qen {

class TDataBaseConnectionSQLite : public TDataBaseConnection {
public:
  explicit TDataBaseConnectionSQLite(TConnection* connection);
  ~TDataBaseConnectionSQLite() override;

  void SetTransactionIsolationLevel(TTransactionIsolationLevel level) override;
  bool GetInTransaction() override;
  std::string GetPrefix() override;
  std::string GetSuffix() override;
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
  std::unique_ptr<db::Connection> FLiteConnection;
};

class TDataBaseQuerySQLite : public TEngineQuery {
public:
  explicit TDataBaseQuerySQLite(TDataBaseConnection* connection) : TEngineQuery(connection) {}
};

}  // namespace qen
