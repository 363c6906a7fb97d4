#include "connections/ConnectionsSQLite.h"

#include "common/Util.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "connections/BackendSupport.h"

namespace qen {

TDataBaseConnectionSQLite::TDataBaseConnectionSQLite(TConnection* connection) : TDataBaseConnection(connection) {
  // The password is the file's key: an empty one leaves the file plain. A
  // missing file is created at the first connect.
  FLiteConnection = std::make_unique<db::SqliteConnection>(connection->Database(), connection->Password());
}

TDataBaseConnectionSQLite::~TDataBaseConnectionSQLite() {
  if (FLiteConnection) FLiteConnection->Close();
}

void TDataBaseConnectionSQLite::SetTransactionIsolationLevel(TTransactionIsolationLevel level) {
  TDataBaseConnection::SetTransactionIsolationLevel(level);
  FLiteConnection->SetIsolationLevel(static_cast<db::IsolationLevel>(level));
}

bool TDataBaseConnectionSQLite::GetInTransaction() { return FLiteConnection->InTransaction(); }

std::string TDataBaseConnectionSQLite::GetPrefix() { return "["; }

std::string TDataBaseConnectionSQLite::GetSuffix() { return "]"; }

std::string TDataBaseConnectionSQLite::GetServerVersion() { return FLiteConnection->ServerVersion(); }

TDataTypeMap& TDataBaseConnectionSQLite::GetDataTypeMap() { return FLiteConnection->TypeMap(); }

void TDataBaseConnectionSQLite::Close() { FLiteConnection->Close(); }

void TDataBaseConnectionSQLite::Commit() { FLiteConnection->Commit(); }

void TDataBaseConnectionSQLite::Open() { FLiteConnection->Open(); }

void TDataBaseConnectionSQLite::Rollback() {
  if (GetInTransaction()) FLiteConnection->Rollback();
}

void TDataBaseConnectionSQLite::StartTransaction() {
  FLiteConnection->EnsureConnected();
  if (!FLiteConnection->InTransaction()) FLiteConnection->StartTransaction();
}

std::unique_ptr<TDataBaseQuery> TDataBaseConnectionSQLite::CreateDBQuery() {
  return std::make_unique<TDataBaseQuerySQLite>(this);
}

bool TDataBaseConnectionSQLite::ExistsTable(const std::string& ATableName) {
  return backend::PacketHasRows(Select("SELECT name FROM sqlite_master WHERE type='table' AND UPPER(name)={0:s}",
                                       std::vector<Variant>{Variant(AsciiUpperCase(ATableName))}));
}

int64_t TDataBaseConnectionSQLite::GetSizeDataTable(const std::string&) {
  throw Exception("GetSizeDataTable not supported yet");
}

db::Connection* TDataBaseConnectionSQLite::GetInternalDataBaseConnection() { return FLiteConnection.get(); }

std::string TDataBaseConnectionSQLite::GetSQLStatementFromColumns(const std::string& tableName) {
  return backend::Fill("pragma table_info('%s')", {backend::LiteralText(tableName)});
}

std::string TDataBaseConnectionSQLite::GetSQLStatementCheckIndex(const std::string& tableName,
                                                                 const std::string& indexName) {
  return backend::Fill(TUtil::ConcatLn({"SELECT * FROM sqlite_master", "WHERE Upper(tbl_name) = Upper('%s')",
                                        "AND type = 'index'", "AND name = '%s'"}),
                       {backend::LiteralText(tableName), backend::LiteralText(indexName)});
}

std::string TDataBaseConnectionSQLite::GetSQLStatementCheckTrigger(const std::string&, const std::string&) {
  throw Exception("GetSQLStatementCheckTrigger not implemented yet.");
}

std::string TDataBaseConnectionSQLite::GetSQLStatementIndexSchema(const std::string&) {
  throw Exception("GetSQLStatementIndexSchema not supported");
}

void TDataBaseConnectionSQLite::ExecuteScript(TStream& stream) { RunEngineScript(stream); }

void TDataBaseConnectionSQLite::GetDatabaseNames(std::vector<std::string>& list) {
  list = FLiteConnection->DatabaseNames();
}

void TDataBaseConnectionSQLite::GetTableNames(std::vector<std::string>& list) { list = FLiteConnection->TableNames(); }

}  // namespace qen
