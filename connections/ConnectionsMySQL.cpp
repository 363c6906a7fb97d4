#include "connections/ConnectionsMySQL.h"

#include "common/Util.h"
#include "connections/BackendSupport.h"

namespace qen {

TDataBaseConnectionMySQL::TDataBaseConnectionMySQL(TConnection* connection) : TDataBaseConnection(connection) {
  db::MySqlSettings s;
  s.ConnectTimeoutSeconds = 30;
  s.Port = connection->Port();
  s.Server = connection->Server();
  s.Username = connection->Username();
  s.Password = connection->Password();
  s.Database = connection->Database();
  FMyConnection = std::make_unique<db::MariaDbConnection>(s);
  // The server's idle time-outs of every session, however it was connected.
  FMyConnection->AfterConnect = [](db::Connection& c) {
    c.ExecuteDirect("SET SESSION interactive_timeout = 180;");
    c.ExecuteDirect("SET SESSION wait_timeout = 180;");
  };
  FIdentifierMaxLength = 64;
}

TDataBaseConnectionMySQL::~TDataBaseConnectionMySQL() {
  if (FMyConnection) FMyConnection->Close();
}

void TDataBaseConnectionMySQL::SetTransactionIsolationLevel(TTransactionIsolationLevel level) {
  TDataBaseConnection::SetTransactionIsolationLevel(level);
  FMyConnection->SetIsolationLevel(static_cast<db::IsolationLevel>(level));
}

bool TDataBaseConnectionMySQL::GetInTransaction() { return FMyConnection->InTransaction(); }

std::string TDataBaseConnectionMySQL::GetPrefix() { return "`"; }

std::string TDataBaseConnectionMySQL::GetSuffix() { return "`"; }

std::string TDataBaseConnectionMySQL::GetServerVersion() { return FMyConnection->ServerVersion(); }

TDataTypeMap& TDataBaseConnectionMySQL::GetDataTypeMap() { return FMyConnection->TypeMap(); }

void TDataBaseConnectionMySQL::Close() { FMyConnection->Close(); }

void TDataBaseConnectionMySQL::Commit() { FMyConnection->Commit(); }

void TDataBaseConnectionMySQL::Open() { FMyConnection->Open(); }

void TDataBaseConnectionMySQL::Rollback() {
  if (GetInTransaction()) FMyConnection->Rollback();
}

void TDataBaseConnectionMySQL::StartTransaction() {
  FMyConnection->EnsureConnected();
  if (!FMyConnection->InTransaction()) FMyConnection->StartTransaction();
}

std::unique_ptr<TDataBaseQuery> TDataBaseConnectionMySQL::CreateDBQuery() {
  return std::make_unique<TDataBaseQueryMySQL>(this);
}

bool TDataBaseConnectionMySQL::ExistsTable(const std::string& ATableName) {
  return backend::PacketHasRows(Select("SHOW TABLES LIKE {0:s}", std::vector<Variant>{Variant(ATableName)}));
}

int64_t TDataBaseConnectionMySQL::GetSizeDataTable(const std::string& ATableName) {
  std::unique_ptr<TDataBaseQuery> query = CreateDBQuery();
  query->SetSQL(FormatSQL(
      "SELECT DATA_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA={0:s} AND TABLE_NAME={1:s}",
      {Variant(Connection()->Database()), Variant(ATableName)}));
  query->Open();
  return TUtil::VarToInt64(query->FieldByName("DATA_LENGTH").Value());
}

db::Connection* TDataBaseConnectionMySQL::GetInternalDataBaseConnection() { return FMyConnection.get(); }

std::string TDataBaseConnectionMySQL::GetSQLStatementFromColumns(const std::string& tableName) {
  return FormatSQL("SHOW COLUMNS FROM {1}{0}{2}",
                   {Variant(backend::BackquotedText(tableName)), Variant(Prefix()), Variant(Suffix())});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementCheckIndex(const std::string& tableName,
                                                                const std::string& indexName) {
  return FormatSQL("show indexes from {0}{1}{2} where key_name = {3:s} ",
                   {Variant(Prefix()), Variant(backend::BackquotedText(tableName)), Variant(Suffix()), Variant(indexName)});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementCheckTrigger(const std::string& tableName,
                                                                  const std::string& triggerName) {
  return FormatSQL({"select 1 from information_schema.TRIGGERS", "where TRIGGER_SCHEMA={0:s}", "and TRIGGER_NAME={1:s}",
                    "and EVENT_OBJECT_TABLE={2:s}"},
                   {Variant(Connection()->Database()), Variant(triggerName), Variant(tableName)});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementIndexSchema(const std::string& tableName) {
  return FormatSQL("SHOW INDEX FROM `{0}`", {Variant(backend::BackquotedText(tableName))});
}

void TDataBaseConnectionMySQL::ExecuteScript(TStream& stream) { RunEngineScript(stream); }

void TDataBaseConnectionMySQL::GetDatabaseNames(std::vector<std::string>& list) {
  list = FMyConnection->DatabaseNames();
}

void TDataBaseConnectionMySQL::GetTableNames(std::vector<std::string>& list) { list = FMyConnection->TableNames(); }

}  // namespace qen
