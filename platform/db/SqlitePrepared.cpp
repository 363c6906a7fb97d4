// SQLite's prepared statement kept for reuse: reset and bound again for
// every run instead of being parsed again.
#include <sqlite3.h>

#include "core/Exception.h"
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
    const Variant& v = p.Value;
    const int type = detail::ParamType(p);
    int rc = SQLITE_OK;
    switch (v.Type()) {
      case VarType::Empty: case VarType::Null:
        rc = sqlite3_bind_null(FStmt, at);
        break;
      case VarType::Integer: case VarType::Int64: case VarType::Boolean:
        rc = sqlite3_bind_int64(FStmt, at, v.ToInt64());
        break;
      case VarType::Double: case VarType::Currency:
        rc = sqlite3_bind_double(FStmt, at, v.ToDouble());
        break;
      case VarType::Date: {
        const std::string& text = texts.emplace_back(detail::DateTimeText(v.ToDateTime(), type));
        rc = sqlite3_bind_text(FStmt, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        break;
      }
      case VarType::Bytes: {
        const Bytes& b = v.AsBytes();
        rc = sqlite3_bind_blob64(FStmt, at, b.data(), b.size(), SQLITE_STATIC);
        break;
      }
      case VarType::String: {
        const std::string& text = texts.emplace_back(v.ToString());
        if (IsBinaryFieldType(type))
          rc = sqlite3_bind_blob64(FStmt, at, text.data(), text.size(), SQLITE_STATIC);
        else
          rc = sqlite3_bind_text64(FStmt, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
      case VarType::Array:
        throw EDatabaseError("Parameter '" + p.Name + "' holds an array, which SQLite cannot bind");
    }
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
