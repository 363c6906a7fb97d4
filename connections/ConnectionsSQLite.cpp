#include "connections/ConnectionsSQLite.h"

#include <filesystem>

#include "common/Util.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "connections/BackendSupport.h"

namespace qen {

// The password is the file's key: an empty one leaves the file plain. A
// missing file is created at the first connect.
TDataBaseConnectionSQLite::TDataBaseConnectionSQLite(TConnection* connection, std::unique_ptr<db::Connection> engine)
    : TEngineConnection(connection, engine ? std::move(engine)
                                           : std::make_unique<db::SqliteConnection>(connection->Database(),
                                                                                   connection->Password())) {}

// SQLite reads statement text only up to a NUL: char(0) stands for it.
void TDataBaseConnectionSQLite::AppendTextLiteral(std::string& out, std::string_view text) {
  backend::AppendTextLiteralWithNul(out, text, "||", "char(0)");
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

TServerIdentity TDataBaseConnectionSQLite::GetServerIdentity() {
  // The database is its file: the same file under any name that leads to
  // it (a link, "..") is the same database.
  const std::string& database = Connection()->Database();
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(std::filesystem::absolute(database), ec);
  return {"SQLite " + (ec ? database : file.string()), true};
}

std::string TDataBaseConnectionSQLite::GetSQLStatementFromColumns(const std::string& tableName) {
  return backend::Fill("pragma table_info('%s')", {TUtil::FixQuote(tableName)});
}

std::string TDataBaseConnectionSQLite::GetSQLStatementCheckIndex(const std::string& tableName,
                                                                 const std::string& indexName) {
  return backend::Fill(TUtil::ConcatLn({"SELECT * FROM sqlite_master", "WHERE Upper(tbl_name) = Upper('%s')",
                                        "AND type = 'index'", "AND name = '%s'"}),
                       {TUtil::FixQuote(tableName), TUtil::FixQuote(indexName)});
}

std::string TDataBaseConnectionSQLite::GetSQLStatementCheckTrigger(const std::string&, const std::string&) {
  throw Exception("GetSQLStatementCheckTrigger not implemented yet.");
}

std::string TDataBaseConnectionSQLite::GetSQLStatementIndexSchema(const std::string&) {
  throw Exception("GetSQLStatementIndexSchema not supported");
}

}  // namespace qen
