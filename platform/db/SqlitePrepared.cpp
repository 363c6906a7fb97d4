// SQLite's prepared statement kept for reuse: reset and bound again for
// every run instead of being parsed again.
#include <sqlite3.h>

#include "core/Exception.h"
#include "platform/db/SqliteBinding.h"
#include "platform/db/SqliteConnection.h"
#include "platform/db/ValueText.h"

namespace qen::db {

namespace {

class SqlitePrepared final : public PreparedStatement {
public:
  SqlitePrepared(sqlite3* db, sqlite3_stmt* stmt, std::string target)
      : FDb(db), FStmt(stmt), FTarget(std::move(target)) {}
  ~SqlitePrepared() override { sqlite3_finalize(FStmt); }

  int64_t Execute(const std::vector<const Param*>& values) override {
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
    const int markers = sqlite3_bind_parameter_count(FStmt);
    if (markers != static_cast<int>(values.size()))
      throw EDatabaseError("SQLite statement has " + std::to_string(markers) + " parameter markers but " +
                           std::to_string(values.size()) + " values were given");
    // Texts made for binding live until the statement has run, so SQLite
    // need not copy them.
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (int i = 0; i < markers; ++i) Bind(*values[static_cast<size_t>(i)], i + 1, texts);
    int rc;
    while ((rc = sqlite3_step(FStmt)) == SQLITE_ROW) {
    }
    const bool hasResult = sqlite3_column_count(FStmt) > 0;
    sqlite3_reset(FStmt);
    if (rc != SQLITE_DONE) Fail("running a statement", rc);
    return hasResult ? 0 : sqlite3_changes(FDb);
  }

private:
  void Bind(const Param& p, int at, std::vector<std::string>& texts) {
    const int rc = detail::BindSqliteParameter(FStmt, at, p, texts);
    if (rc != SQLITE_OK) Fail("binding parameter '" + p.Name + "'", rc);
  }

  [[noreturn]] void Fail(const std::string& doing, int code) const {
    throw EDatabaseError("SQLite error " + std::to_string(code) + " " + doing + " on " + FTarget + ": " +
                         sqlite3_errmsg(FDb));
  }

  sqlite3* FDb;
  sqlite3_stmt* FStmt;
  std::string FTarget;
};

}  // namespace

std::unique_ptr<PreparedStatement> SqliteConnection::Prepare(const std::string& sql) {
  sqlite3* db = Db();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail("preparing a statement", rc);
  }
  if (!stmt) return Connection::Prepare(sql);  // blanks or a comment
  return std::make_unique<SqlitePrepared>(db, stmt, Target());
}

}  // namespace qen::db
