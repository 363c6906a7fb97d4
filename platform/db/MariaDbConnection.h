// MySQL and MariaDB servers through MariaDB Connector/C. TCP whenever a port
// is given (also for "localhost", which the client would otherwise take as
// its socket); no automatic reconnect, so a lost session is an error.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/Connection.h"

struct st_mysql;

namespace qen::db {

struct MySqlSettings {
  std::string Server;
  int Port = 0;
  std::string Username;
  std::string Password;
  std::string Database;
  int ConnectTimeoutSeconds = 30;
};

// Raises the client's error AErrno while ADoing on ATarget: EConnectionLost
// when the server went away, ELockConflict when another session's lock
// stopped the statement, else EDatabaseError.
[[noreturn]] void RaiseMySqlError(unsigned AErrno, const std::string& ADoing, const std::string& ATarget,
                                  const char* AText);
// The error number of a failure RaiseMySqlError raised (its message begins
// "MySQL error <number> "); 0 for any other message.
unsigned MySqlErrorNumber(std::string_view AMessage) noexcept;

class MariaDbConnection final : public Connection {
public:
  explicit MariaDbConnection(MySqlSettings settings);
  ~MariaDbConnection() override;

  std::string EngineName() const override { return "MySQL"; }
  std::string Target() const override;
  Dialect GetDialect() const override { return Dialect::MySql; }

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

  // The value as a MySQL literal: texts quoted with the connection's own
  // escaping (backslashes and quotes included), bytes as X'..', NULL.
  std::string Literal(const Param& p);

protected:
  // The engine's own prepared statement (MariaDbPrepared.cpp).
  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql) override;
  void DoConnect() override;
  void DoDisconnect() override;
  bool IsConnected() const override { return FMy != nullptr; }

private:
  [[noreturn]] void Fail(const std::string& doing) const;
  st_mysql* My();
  int64_t Query(std::string_view sql, ResultSet* result);
  // The statement with its "?" markers replaced by the values' literals.
  std::string WithLiterals(const std::string& sql, const std::vector<const Param*>& values);
  class MariaDbCursor;

  MySqlSettings FSettings;
  st_mysql* FMy = nullptr;
};

}  // namespace qen::db
