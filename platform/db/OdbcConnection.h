// Any ODBC data source through unixODBC; SQL Server through the FreeTDS
// driver (see SqlServerSettings). A connection-string value that could end
// its attribute (";", braces, "=", outer blanks) is braced, so that it cannot
// add attributes of its own; other values are written as they are, because
// FreeTDS reads a braced ClientCharset literally.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/db/Connection.h"

namespace qen::db {

struct OdbcSettings {
  std::string Driver;  // the driver's name in odbcinst.ini
  // Attributes in the order they are written.
  std::vector<std::pair<std::string, std::string>> Attributes;
  // Batches run right after every connect (session options).
  std::vector<std::string> SessionStatements;
  Dialect ScriptDialect = Dialect::SqlServer;
  // Run when a failed script leaves a transaction of its own open (for
  // servers where the driver cannot see a transaction a batch began).
  std::string ScriptRollback;
  std::string Description;  // what is connected to, for error messages
};

// FreeTDS to SQL Server: TDS 7.4 (7.3 and later carry the date types),
// UTF-8 on the client side, the ANSI session options on after connecting.
OdbcSettings SqlServerSettings(const std::string& server, int port, const std::string& user,
                               const std::string& password, const std::string& database);

// The connection string of the settings: DRIVER={..};KEY=value;... with
// the values that need it braced and their "}" doubled. (Drivers that do not
// unbrace values, SQLite's among them, then fail to connect with such a
// value rather than taking attributes from it.)
std::string OdbcConnectionString(const OdbcSettings& settings);

class OdbcConnection final : public Connection {
public:
  explicit OdbcConnection(OdbcSettings settings);
  ~OdbcConnection() override;

  std::string EngineName() const override { return "ODBC"; }
  std::string Target() const override { return FSettings.Description; }
  Dialect GetDialect() const override { return FSettings.ScriptDialect; }

  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() override { return FInTransaction; }

  std::string ServerVersion() override;
  std::vector<std::string> DatabaseNames() override;
  std::vector<std::string> TableNames() override;

  void ExecuteDirect(std::string_view sql) override;
  int64_t Run(const std::string& sql, const std::vector<const Param*>& values, ResultSet* result) override;
  std::unique_ptr<Cursor> OpenCursor(const std::string& sql, const std::vector<const Param*>& values) override;

  const OdbcSettings& Settings() const { return FSettings; }

protected:
  // The engine's own prepared statement (OdbcPrepared.cpp).
  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql) override;
  void DoConnect() override;
  void DoDisconnect() override;
  bool IsConnected() const override { return FDbc != nullptr; }
  void RollbackScriptTransaction() override;

private:
  void EndTransaction(bool commit);
  void* Dbc();
  class OdbcCursor;

  OdbcSettings FSettings;
  void* FEnv = nullptr;
  void* FDbc = nullptr;
  bool FInTransaction = false;
};

}  // namespace qen::db
