// The part every back-end shares: a TDataBaseConnection standing on one
// engine connection of platform/db, which it owns. The engine operations
// (transactions, lists, scripts, opening and closing) forward to it; each
// back-end adds its statement texts and its engine's differences.
#pragma once

#include <memory>

#include "connections/Connections.h"

namespace qen {

class TEngineConnection : public TDataBaseConnection {
public:
  ~TEngineConnection() override;

  void SetTransactionIsolationLevel(TTransactionIsolationLevel level) override;
  bool GetInTransaction() override;
  std::string GetServerVersion() override;
  TDataTypeMap& GetDataTypeMap() override;
  void Close() override;
  void Commit() override;
  void Open() override;
  void Rollback() override;
  void StartTransaction() override;
  db::Connection* GetInternalDataBaseConnection() override;
  void ExecuteScript(TStream& stream) override;
  void GetDatabaseNames(std::vector<std::string>& list) override;
  void GetTableNames(std::vector<std::string>& list) override;

protected:
  TEngineConnection(TConnection* connection, std::unique_ptr<db::Connection> engine);
  db::Connection& Engine() { return *FEngine; }

private:
  std::unique_ptr<db::Connection> FEngine;
};

}  // namespace qen
