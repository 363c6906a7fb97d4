#include "platform/db/SqliteConnection.h"

#include <sqlite3.h>

#include <cctype>
#include <memory>

#include "platform/db/SqliteBinding.h"
#include "core/Codec.h"
#include "core/Decimal.h"
#include "core/Exception.h"
#include "platform/db/ValueText.h"

namespace qen::db {

namespace {

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtCloser>;

bool Contains(const std::string& upper, const char* word) { return upper.find(word) != std::string::npos; }

// The declared column type read the way SQLite's type affinity reads it.
// The numbers in parentheses are a text's or binary's size, or a decimal's
// precision and scale (its size); other types have none.
int TypeFromDecl(const char* decl, int& size, int& precision) {
  size = 0;
  precision = 0;
  if (!decl || !*decl) return ft::Unknown;
  std::string t = AsciiUpperCase(decl);
  int first = 0, second = 0;
  if (auto p = t.find('('); p != std::string::npos) {
    first = std::atoi(t.c_str() + p + 1);
    if (auto comma = t.find(',', p); comma != std::string::npos) second = std::atoi(t.c_str() + comma + 1);
  }
  if (Contains(t, "BIGINT") || Contains(t, "INT64")) return ft::Largeint;
  if (Contains(t, "SMALLINT") || Contains(t, "TINYINT")) return ft::Smallint;
  if (Contains(t, "INT")) return ft::Integer;
  if (Contains(t, "BOOL")) return ft::Boolean;
  // "DATETIME(3)": the digits of a second it is declared to keep. A plain
  // "DATETIME" keeps the text it is given, every digit of it: six, the
  // finest a value has, so that nothing cuts what the column holds.
  const int secondDigits = t.find('(') != std::string::npos ? first : 6;
  if (Contains(t, "DATETIME") || Contains(t, "TIMESTAMP")) {
    precision = secondDigits;
    return ft::DateTime;
  }
  if (Contains(t, "DATE")) return ft::Date;
  if (Contains(t, "TIME")) {
    precision = secondDigits;
    return ft::Time;
  }
  if (Contains(t, "CHAR") || Contains(t, "CLOB") || Contains(t, "TEXT")) {
    if (first > 0 && !Contains(t, "TEXT") && !Contains(t, "CLOB")) {
      size = first;
      return ft::WideString;
    }
    return ft::WideMemo;
  }
  if (Contains(t, "BLOB") || Contains(t, "BINARY")) {
    size = first;
    return ft::Blob;
  }
  if ((Contains(t, "NUMERIC") || Contains(t, "DECIMAL")) && first > 0) {
    precision = first;
    size = second;
    return ft::FMTBcd;
  }
  if (Contains(t, "REAL") || Contains(t, "FLOA") || Contains(t, "DOUB") || Contains(t, "NUMERIC") ||
      Contains(t, "DECIMAL") || Contains(t, "MONEY"))
    return ft::Float;
  return ft::Unknown;
}

int TypeFromValue(sqlite3_stmt* s, int col) {
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: return ft::Largeint;
    case SQLITE_FLOAT: return ft::Float;
    case SQLITE_BLOB: return ft::Blob;
    default: return ft::WideMemo;
  }
}

Variant ReadValue(sqlite3_stmt* s, int col, int type) {
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      sqlite3_int64 v = sqlite3_column_int64(s, col);
      if (type == ft::Boolean) return Variant(v != 0);
      if (type == ft::FMTBcd) return Variant::FromCanonicalDecimal(DecimalFromInt64(v));
      if (type == ft::Float) return Variant(static_cast<double>(v));
      if (type == ft::Largeint || v < INT32_MIN || v > INT32_MAX) return Variant::FromInt64(v);
      return Variant(static_cast<int32_t>(v));
    }
    case SQLITE_FLOAT: {
      // A decimal column holds a REAL: its value is the decimal that reads
      // back as that double.
      const double d = sqlite3_column_double(s, col);
      std::string canonical;
      if (type == ft::FMTBcd && TryDecimalFromDouble(d, canonical)) return Variant::FromCanonicalDecimal(canonical);
      return Variant(d);
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const uint8_t*>(sqlite3_column_blob(s, col));
      return Variant(Bytes(p, p + sqlite3_column_bytes(s, col)));
    }
    default: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
      std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, col)));
      if (type == ft::Date || type == ft::Time || type == ft::DateTime) {
        auto d = detail::ParseDateTimeText(text);
        return d ? Variant::FromUSecStamp(*d) : Variant(text);
      }
      if (IsBinaryFieldType(type)) return Variant(Bytes(text.begin(), text.end()));
      return Variant(text);
    }
  }
}

// SQLite reads statement text only up to a NUL, so the rest of the
// statement would be lost: a literal holding one must be bound instead.
void CheckNoNul(std::string_view sql, const std::string& target) {
  if (sql.find('\0') != std::string_view::npos)
    throw EDatabaseError("Cannot run a statement on " + target +
                         ": its text holds a NUL character, which SQLite cannot take in statement text "
                         "(bind such a value as a parameter)");
}

// True when the text after a prepared statement holds more than blanks,
// semicolons and comments.
bool HoldsAnotherStatement(sqlite3* db, const char* tail, const char* end) {
  if (!tail) return false;
  while (tail < end && (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';')) ++tail;
  if (tail >= end) return false;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, nullptr);
  StmtPtr next(raw);
  return rc != SQLITE_OK || next != nullptr;  // a statement that does not prepare is one too
}

}  // namespace

SqliteConnection::SqliteConnection(std::string path, std::string key) : FPath(std::move(path)), FKey(std::move(key)) {}

SqliteConnection::~SqliteConnection() { Close(); }

void SqliteConnection::Fail(const std::string& doing, int code) const {
  std::string message = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(code);
  throw EDatabaseError("SQLite error " + std::to_string(code) + " " + doing + " on " + Target() + ": " + message);
}

sqlite3* SqliteConnection::Db() {
  EnsureConnected();
  return FDb;
}

void SqliteConnection::DoConnect() {
  sqlite3* db = nullptr;
  // A connection is used by one thread at a time (the caller's own, or
  // handed over while the caller waits): SQLite need not lock it for every
  // call, as Qt's driver opens it too.
  int rc = sqlite3_open_v2(FPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw EDatabaseError("Cannot open the SQLite " + Target() + ": " + message);
  }
  if (!FKey.empty() && sqlite3_key(db, FKey.data(), static_cast<int>(FKey.size())) != SQLITE_OK)
    throw EDatabaseError("Cannot set the encryption key of the SQLite " + Target() + ": " + sqlite3_errmsg(db));
  sqlite3_busy_timeout(db, 10000);
  // The key is only checked when a page is read: read one now, so that a
  // wrong key (or a file that is no database) fails here and not later.
  rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    if (rc == SQLITE_NOTADB)
      message += FKey.empty() ? " (the file may be encrypted: a key is needed)" : " (wrong encryption key, or not a database)";
    throw EDatabaseError("Cannot open the SQLite " + Target() + ": " + message);
  }
  FDb = guard.release();
}

void SqliteConnection::DoDisconnect() {
  sqlite3_close_v2(FDb);
  FDb = nullptr;
}

void SqliteConnection::StartTransaction() {
  if (InTransaction()) return;
  ExecuteDirect("BEGIN");
}

void SqliteConnection::Commit() { ExecuteDirect("COMMIT"); }

void SqliteConnection::Rollback() {
  if (InTransaction()) ExecuteDirect("ROLLBACK");
}

// BEGIN [DEFERRED | IMMEDIATE | EXCLUSIVE] [TRANSACTION], and COMMIT or END
// [TRANSACTION], in any case and spacing.
bool SqliteConnection::IsScriptTransactionStatement(std::string_view statement) const {
  std::vector<std::string> words;
  for (size_t i = 0; i < statement.size();) {
    if (std::isspace(static_cast<unsigned char>(statement[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < statement.size() && !std::isspace(static_cast<unsigned char>(statement[end]))) ++end;
    if (words.size() == 3) return false;
    words.push_back(AsciiUpperCase(statement.substr(i, end - i)));
    i = end;
  }
  if (words.empty()) return false;
  size_t next = 1;
  if (words[0] == "BEGIN") {
    if (next < words.size() && (words[next] == "DEFERRED" || words[next] == "IMMEDIATE" || words[next] == "EXCLUSIVE"))
      ++next;
  } else if (words[0] != "COMMIT" && words[0] != "END") {
    return false;
  }
  if (next < words.size() && words[next] == "TRANSACTION") ++next;
  return next == words.size();
}

bool SqliteConnection::InTransaction() { return FDb && sqlite3_get_autocommit(FDb) == 0; }

std::string SqliteConnection::ServerVersion() { return sqlite3_libversion(); }

std::vector<std::string> SqliteConnection::DatabaseNames() {
  ResultSet r;
  Run("PRAGMA database_list", {}, &r);
  std::vector<std::string> out;
  int col = r.FieldIndex("name");
  for (auto& row : r.Rows) out.push_back(row[static_cast<size_t>(col)].ToString());
  return out;
}

std::vector<std::string> SqliteConnection::TableNames() {
  ResultSet r;
  Run("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "ORDER BY name",
      {}, &r);
  std::vector<std::string> out;
  for (auto& row : r.Rows) out.push_back(row[0].ToString());
  return out;
}

void SqliteConnection::ExecuteDirect(std::string_view sql) {
  CheckNoNul(sql, Target());
  sqlite3* db = Db();
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &raw, &tail);
    StmtPtr stmt(raw);
    if (rc != SQLITE_OK) Fail("preparing a statement", rc);
    p = tail ? tail : end;
    if (!stmt) continue;  // blanks or a comment
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Fail("running a statement", rc);
  }
}

namespace {

// Field descriptions of a prepared statement; a field without a declared
// type (an expression) is Unknown until its first row tells.
std::vector<FieldInfo> DescribeFields(sqlite3* db, sqlite3_stmt* stmt) {
  std::vector<FieldInfo> fields;
  const int cols = sqlite3_column_count(stmt);
  for (int c = 0; c < cols; ++c) {
    FieldInfo f;
    f.Name = sqlite3_column_name(stmt, c);
    f.Type = TypeFromDecl(sqlite3_column_decltype(stmt, c), f.Size, f.Precision);
    const char* table = sqlite3_column_table_name(stmt, c);
    const char* origin = sqlite3_column_origin_name(stmt, c);
    const char* dbName = sqlite3_column_database_name(stmt, c);
    if (table && origin) {
      f.Table = table;
      int notNull = 0, primaryKey = 0, autoInc = 0;
      if (sqlite3_table_column_metadata(db, dbName, table, origin, nullptr, nullptr, &notNull, &primaryKey, &autoInc) ==
          SQLITE_OK) {
        f.AutoIncrement = autoInc != 0;
        f.Required = notNull != 0 && !f.AutoIncrement;
      }
    }
    fields.push_back(std::move(f));
  }
  return fields;
}

}  // namespace

// The statement is stepped once when the cursor opens, so that fields of
// expressions take their type from the first row before anyone reads them.
class SqliteConnection::SqliteCursor final : public Cursor {
public:
  SqliteCursor(SqliteConnection& owner, const std::string& sql, const std::vector<const Param*>& values)
      : Cursor(&owner), FDb(owner.Db()), FTarget(owner.Target()) {
    FStmt = owner.PrepareOne(sql);
    if (!FStmt) return;
    try {
      Start(values);
    } catch (...) {
      Finalize();  // a constructor that throws runs no destructor
      throw;
    }
  }
  ~SqliteCursor() override { Detach(); }

  bool Fetch(Row& row) override {
    if (FClosed) throw EDatabaseError("Cannot read on " + FTarget + ": the connection was closed");
    if (!FHasRow) return false;
    const size_t cols = FFields.size();
    row.resize(cols);
    for (size_t c = 0; c < cols; ++c) row[c] = ReadValue(FStmt, static_cast<int>(c), FFields[c].Type);
    ++FRowCount;
    Step();
    if (!FHasRow) Done();
    return true;
  }

  void Finish() override {
    while (FHasRow) Step();
    Done();
  }

protected:
  void Release() noexcept override {
    FClosed = FStmt != nullptr;
    Finalize();
  }

private:
  void Start(const std::vector<const Param*>& values) {
    const int markers = sqlite3_bind_parameter_count(FStmt);
    if (markers != static_cast<int>(values.size()))
      throw EDatabaseError("SQLite statement has " + std::to_string(markers) + " parameter markers but " +
                           std::to_string(values.size()) + " values were given");
    // The values are copied: their texts must live as long as the cursor.
    FParams.reserve(values.size());
    for (const Param* p : values) FParams.push_back(*p);
    FTexts.reserve(values.size());
    for (int i = 0; i < markers; ++i) {
      const Param& p = FParams[static_cast<size_t>(i)];
      const int rc = detail::BindSqliteParameter(FStmt, i + 1, p, FTexts);
      if (rc != SQLITE_OK) Fail("binding parameter '" + p.Name + "'", rc);
    }
    FFields = DescribeFields(FDb, FStmt);
    Step();
    for (size_t c = 0; c < FFields.size(); ++c) {
      FieldInfo& f = FFields[c];
      if (f.Type != ft::Unknown) continue;
      const int col = static_cast<int>(c);
      f.Type = FHasRow && sqlite3_column_type(FStmt, col) != SQLITE_NULL ? TypeFromValue(FStmt, col) : ft::WideMemo;
    }
    if (!FHasRow) Done();
  }
  void Step() {
    if (!FStmt) throw EDatabaseError("Cannot read on " + FTarget + ": the connection was closed");
    const int rc = sqlite3_step(FStmt);
    FHasRow = rc == SQLITE_ROW;
    if (FHasRow || rc == SQLITE_DONE) return;
    Fail("reading row " + std::to_string(FRowCount + 1) + " of a result", rc);
  }
  void Done() {
    if (!FStmt) return;
    FRowsAffected = FFields.empty() ? sqlite3_changes(FDb) : 0;
    Finalize();
  }
  void Finalize() noexcept {
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    FHasRow = false;
  }
  [[noreturn]] void Fail(const std::string& doing, int code) const {
    throw EDatabaseError("SQLite error " + std::to_string(code) + " " + doing + " on " + FTarget + ": " +
                         sqlite3_errmsg(FDb));
  }

  sqlite3* FDb;
  std::string FTarget;
  sqlite3_stmt* FStmt = nullptr;
  std::vector<Param> FParams;
  std::vector<std::string> FTexts;
  bool FHasRow = false;
  bool FClosed = false;  // let go before its end: no more rows
};

sqlite3_stmt* SqliteConnection::PrepareOne(const std::string& sql) {
  CheckNoNul(sql, Target());
  sqlite3* db = Db();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail);
  StmtPtr stmt(raw);
  if (rc != SQLITE_OK) Fail("preparing a statement", rc);
  if (!stmt) return nullptr;
  if (HoldsAnotherStatement(db, tail, sql.data() + sql.size()))
    throw EDatabaseError("Cannot run the statement on " + Target() +
                         ": the text holds more than one statement, and SQLite runs one at a time here "
                         "(run several statements as a script)");
  return stmt.release();
}

std::unique_ptr<Cursor> SqliteConnection::OpenCursor(const std::string& sql, const std::vector<const Param*>& values) {
  return std::make_unique<SqliteCursor>(*this, sql, values);
}

int64_t SqliteConnection::Run(const std::string& sql, const std::vector<const Param*>& values, ResultSet* result) {
  if (result) return ReadAll(sql, values, *result);
  StmtPtr stmt(PrepareOne(sql));
  if (!stmt) return 0;
  const int markers = sqlite3_bind_parameter_count(stmt.get());
  if (markers != static_cast<int>(values.size()))
    throw EDatabaseError("SQLite statement has " + std::to_string(markers) + " parameter markers but " +
                         std::to_string(values.size()) + " values were given");
  // Texts made for binding live until the statement has run.
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (int i = 0; i < markers; ++i) {
    const Param& p = *values[static_cast<size_t>(i)];
    const int rc = detail::BindSqliteParameter(stmt.get(), i + 1, p, texts);
    if (rc != SQLITE_OK) Fail("binding parameter '" + p.Name + "'", rc);
  }
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) Fail("running a statement", rc);
  return sqlite3_column_count(stmt.get()) > 0 ? 0 : sqlite3_changes(Db());
}

namespace detail {

int BindSqliteParameter(sqlite3_stmt* stmt, int at, const Param& p, std::vector<std::string>& texts) {
  const Variant& v = p.Value;
  const int type = ParamType(p);
  switch (v.Type()) {
    case VarType::Empty: case VarType::Null:
      return sqlite3_bind_null(stmt, at);
    case VarType::Integer: case VarType::Int64: case VarType::Boolean:
      return sqlite3_bind_int64(stmt, at, IntegerToBind(v));
    case VarType::Double: case VarType::Currency: case VarType::Decimal:
      // A decimal column holds a REAL: the double nearest the decimal.
      return sqlite3_bind_double(stmt, at, v.ToDouble());
    case VarType::Date: {
      const std::string& text = texts.emplace_back(DateTimeText(v.ToUSecStamp(), type));
      return sqlite3_bind_text64(stmt, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    case VarType::Bytes: {
      // SQLite binds NULL for a blob without a data pointer, which an empty
      // vector may give: an empty blob is bound as one of no bytes.
      const Bytes& b = v.AsBytes();
      if (b.empty()) return sqlite3_bind_zeroblob(stmt, at, 0);
      return sqlite3_bind_blob64(stmt, at, b.data(), b.size(), SQLITE_STATIC);
    }
    case VarType::String: {
      const std::string& text = texts.emplace_back(v.ToString());
      if (IsBinaryFieldType(type)) return sqlite3_bind_blob64(stmt, at, text.data(), text.size(), SQLITE_STATIC);
      return sqlite3_bind_text64(stmt, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    case VarType::Array:
      throw EDatabaseError("Parameter '" + p.Name + "' holds an array, which SQLite cannot bind");
  }
  return SQLITE_MISUSE;
}

}  // namespace detail

}  // namespace qen::db
