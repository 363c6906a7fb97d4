/*
 * Adapts the engine-backed connection to MySQL through a MariaDB client engine, unless one is
 * given. A 30-second connect time-out is used, and every session's idle time-outs are set after it
 * connects. The table checks and size come from SHOW TABLES and information_schema, limited to the
 * connection's database. Column and index layouts come straight from SHOW COLUMNS and SHOW INDEX
 * with a backtick-quoted table name.
 */
#include "connections/ConnectionsMySQL.h"

#include "common/Util.h"
#include "connections/BackendSupport.h"

namespace qen {

namespace {

// Copies server, port, credentials and database from the connection, and sets a 30-second connect
// time-out.
db::MySqlSettings SettingsOf(const TConnection& connection) {
  db::MySqlSettings s;
  s.ConnectTimeoutSeconds = 30;
  s.Port = connection.Port();
  s.Server = connection.Server();
  s.Username = connection.Username();
  s.Password = connection.Password();
  s.Database = connection.Database();
  return s;
}

}  // namespace

TDataBaseConnectionMySQL::TDataBaseConnectionMySQL(TConnection* connection, std::unique_ptr<db::Connection> engine)
    : TEngineConnection(connection,
                        engine ? std::move(engine) : std::make_unique<db::MariaDbConnection>(SettingsOf(*connection))) {
  // The server's idle time-outs of every session, however it was connected.
  Engine().AfterConnect = [](db::Connection& c) {
    // 180 seconds without activity closes the session on the server side.
    c.ExecuteDirect("SET SESSION interactive_timeout = 180;");
    c.ExecuteDirect("SET SESSION wait_timeout = 180;");
  };
  // MySQL identifiers are limited to 64 characters.
  FIdentifierMaxLength = 64;
}

std::unique_ptr<TDataBaseQuery> TDataBaseConnectionMySQL::CreateDBQuery() {
  return std::make_unique<TDataBaseQueryMySQL>(this);
}

bool TDataBaseConnectionMySQL::ExistsTable(const std::string& ATableName) {
  // The name is matched as a LIKE pattern against the current database's tables; any row means the
  // table exists.
  return backend::PacketHasRows(Select("SHOW TABLES LIKE {0:s}", std::vector<Variant>{Variant(ATableName)}));
}

int64_t TDataBaseConnectionMySQL::GetSizeDataTable(const std::string& ATableName) {
  std::unique_ptr<TDataBaseQuery> query = CreateDBQuery();
  query->SetSQL(FormatSQL(
      "SELECT DATA_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA={0:s} AND TABLE_NAME={1:s}",
      {Variant(Connection()->Database()), Variant(ATableName)}));
  query->Open();
  // DATA_LENGTH is already in bytes, so unlike SQL Server's KB figure it is returned without
  // scaling.
  return TUtil::VarToInt64(query->FieldByName("DATA_LENGTH").Value());
}

TServerIdentity TDataBaseConnectionMySQL::GetServerIdentity() {
  // The server's host, port and data folder tell it from any other server,
  // whatever address reached it. With lower_case_table_names 0 (the default
  // on Linux) a database's name is kept and compared as written.
  const Variant where = ExecuteScalar("SELECT CONCAT(@@hostname, '/', @@port, '/', @@datadir)");
  const Variant lower = ExecuteScalar("SELECT @@lower_case_table_names");
  // A NULL setting counts as not case-sensitive.
  return {"MySQL " + where.ToString(), !lower.IsClear() && lower.ToInt64() == 0};
}

std::string TDataBaseConnectionMySQL::GetSQLStatementFromColumns(const std::string& tableName) {
  // The table name is backtick-quoted for MySQL before it goes into the statement.
  return FormatSQL("SHOW COLUMNS FROM {0}", {Variant(db::QuoteIdentifier(tableName, db::Dialect::MySql))});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementCheckIndex(const std::string& tableName,
                                                                const std::string& indexName) {
  return FormatSQL("show indexes from {0} where key_name = {1:s} ",
                   {Variant(db::QuoteIdentifier(tableName, db::Dialect::MySql)), Variant(indexName)});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementCheckTrigger(const std::string& tableName,
                                                                  const std::string& triggerName) {
  // The trigger counts only in the connection's own database and on the given table.
  return FormatSQL({"select 1 from information_schema.TRIGGERS", "where TRIGGER_SCHEMA={0:s}", "and TRIGGER_NAME={1:s}",
                    "and EVENT_OBJECT_TABLE={2:s}"},
                   {Variant(Connection()->Database()), Variant(triggerName), Variant(tableName)});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementIndexSchema(const std::string& tableName) {
  return FormatSQL("SHOW INDEX FROM {0}", {Variant(db::QuoteIdentifier(tableName, db::Dialect::MySql))});
}

}  // namespace qen
