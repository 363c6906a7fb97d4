#include "connections/SchemaCache.h"

#include <algorithm>
#include <cctype>

#include "common/Globals.h"
#include "common/Logger.h"
#include "connections/Connections.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"

namespace qen {

TDBSchemas DBSchemas;

namespace {

bool SameName(const std::string& a, const std::string& b) { return Utf8UpperCase(a) == Utf8UpperCase(b); }

}  // namespace

// ------------------------------------------------------------------ columns

TDBColumn* TDBColumns::GetItem(const std::string& name) {
  for (auto& c : FItems)
    if (SameName(c.Name(), name)) return &c;
  return nullptr;
}

const TDBColumn* TDBColumns::GetItem(const std::string& name) const {
  for (auto& c : FItems)
    if (SameName(c.Name(), name)) return &c;
  return nullptr;
}

void TDBColumns::SetItem(const std::string& name, TDBColumn value) {
  if (TDBColumn* c = GetItem(name)) {
    *c = std::move(value);
    return;
  }
  FItems.push_back(std::move(value));
}

// ------------------------------------------------------------------- tables

TDBTablePtr TDBTables::GetItem(const std::string& name) const {
  std::lock_guard<std::mutex> guard(FGuard);
  for (const auto& t : FItems)
    if (SameName(t->Name(), name)) return t;
  return nullptr;
}

void TDBTables::SetItem(const std::string& name, TDBTablePtr value) {
  std::lock_guard<std::mutex> guard(FGuard);
  for (auto& t : FItems) {
    if (SameName(t->Name(), name)) {
      t = std::move(value);
      return;
    }
  }
  FItems.push_back(std::move(value));
}

void TDBTables::Remove(const std::string& name) {
  std::lock_guard<std::mutex> guard(FGuard);
  ++FGeneration;
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [&](const TDBTablePtr& t) { return SameName(t->Name(), name); }),
               FItems.end());
}

void TDBTables::Clear() {
  std::lock_guard<std::mutex> guard(FGuard);
  ++FGeneration;
  FItems.clear();
}

size_t TDBTables::Count() const {
  std::lock_guard<std::mutex> guard(FGuard);
  return FItems.size();
}

TDBTablePtr TDBTables::GetSafeTable(const std::string& name, TConnection& cnn) {
  return GetSafeTable(name, [&] { return ReadTableColumns(name, cnn); });
}

TDBTablePtr TDBTables::GetSafeTable(const std::string& name, const TLoader& loader) {
  const std::string key = Utf8UpperCase(name);
  uint64_t generation = 0;
  {
    std::unique_lock<std::mutex> guard(FGuard);
    for (;;) {
      for (const auto& t : FItems)
        if (Utf8UpperCase(t->Name()) == key) return t;
      if (!FLoading.count(key)) break;
      // Another thread is reading this table: wait for its answer rather
      // than asking the database a second time.
      FLoaded.wait(guard);
    }
    FLoading.insert(key);
    generation = FGeneration;
  }
  // Whatever happens, the mark goes and the waiters wake (a failed reading
  // leaves the table uncached, so the next caller tries again).
  struct Done {
    TDBTables& Self;
    const std::string& Key;
    ~Done() {
      std::lock_guard<std::mutex> guard(Self.FGuard);
      Self.FLoading.erase(Key);
      Self.FLoaded.notify_all();
    }
  } done{*this, key};
  TDBTablePtr table = loader();  // the database is reached without any lock held
  if (!table || table->Columns().Empty()) return table;
  std::lock_guard<std::mutex> guard(FGuard);
  // DDL on the table while it was read may have made this reading stale.
  if (FGeneration == generation) FItems.push_back(table);
  return table;
}

// ------------------------------------------------------------------ schemas

TDBSchema& TDBSchemas::GetItem(const std::string& name) {
  std::lock_guard<std::mutex> guard(FGuard);
  for (auto& s : FItems)
    if (SameName(s->Name(), name)) return *s;
  FItems.push_back(std::make_unique<TDBSchema>(name));
  return *FItems.back();
}

void TDBSchemas::SetItem(const std::string& name, std::unique_ptr<TDBSchema> value) {
  std::lock_guard<std::mutex> guard(FGuard);
  for (auto& s : FItems) {
    if (SameName(s->Name(), name)) {
      FReplaced.push_back(std::move(s));
      s = std::move(value);
      return;
    }
  }
  FItems.push_back(std::move(value));
}

size_t TDBSchemas::Count() const {
  std::lock_guard<std::mutex> guard(FGuard);
  return FItems.size();
}

std::string SchemaKey(const TConnection& cnn) {
  return AsciiUpperCase(cnn.Driver()) + "|" + cnn.Server() + "|" + std::to_string(cnn.Port()) + "|" + cnn.Database();
}

TDBTablePtr ReadTableColumns(const std::string& name, TConnection& cnn) {
  std::unique_ptr<TDataBaseConnection> second = cnn.CreateDBConnection();
  return ReadTableColumns(name, *second);
}

TDBTablePtr ReadTableColumns(const std::string& name, TDataBaseConnection& db) {
  std::unique_ptr<TDataBaseQuery> query = db.CreateDBQuery();
  auto table = std::make_shared<TDBTable>(name);
  const std::string sql = db.GetSQLStatementFromColumns(name);
  query->SetParamCheck(false);
  query->SetSQL(sql);
  if (GlobalSQLDebug && Logger) Logger->Log(sql, llDebug);
  query->Open();
  const bool sqlite = db.GetDriver() == drSQLite;
  auto text = [&](const char* field) { return Trim(query->FieldByName(field).AsString()); };
  while (!query->Eof()) {
    TDBColumn column;
    if (sqlite) {
      column.SetName(text("name"));
      column.SetIsPrimaryKey(query->FieldByName("pk").Value().ToInt64() != 0);
      column.SetDefault(text("dflt_value"));
    } else {
      column.SetName(text("Field"));
      column.SetIsPrimaryKey(text("Key") == "PRI");
      column.SetDefault(text("Default"));
      column.SetExtra(text("Extra"));
    }
    table->Columns().Add(std::move(column));
    query->Next();
  }
  return table;
}

namespace {

// Reads the words of a statement's head: bare words upper-cased, quoted
// names unquoted.
class Words {
public:
  explicit Words(const std::string& s) : FText(s) {}

  // The next word; empty at the end or at punctuation other than a name.
  std::string Next(bool* quoted = nullptr) {
    SkipBlanks();
    if (quoted) *quoted = false;
    if (FPos >= FText.size()) return {};
    char c = FText[FPos];
    char close = c == '[' ? ']' : c == '`' ? '`' : c == '"' ? '"' : '\0';
    if (close) {
      if (quoted) *quoted = true;
      std::string out;
      for (++FPos; FPos < FText.size(); ++FPos) {
        if (FText[FPos] == close) {
          if (FPos + 1 < FText.size() && FText[FPos + 1] == close) {
            out.push_back(close);
            ++FPos;
            continue;
          }
          ++FPos;
          break;
        }
        out.push_back(FText[FPos]);
      }
      return out;
    }
    size_t start = FPos;
    while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_' ||
                                   FText[FPos] == '$' || static_cast<unsigned char>(FText[FPos]) >= 0x80))
      ++FPos;
    return FText.substr(start, FPos - start);
  }
  // The next character that is not a blank, without taking it.
  char Peek() {
    SkipBlanks();
    return FPos < FText.size() ? FText[FPos] : '\0';
  }
  void Skip() { ++FPos; }

private:
  void SkipBlanks() {
    for (;;) {
      while (FPos < FText.size() && static_cast<unsigned char>(FText[FPos]) <= ' ') ++FPos;
      if (FText.compare(FPos, 2, "--") == 0 || (FPos < FText.size() && FText[FPos] == '#')) {
        FPos = FText.find('\n', FPos);
        if (FPos == std::string::npos) FPos = FText.size();
        continue;
      }
      if (FText.compare(FPos, 2, "/*") == 0) {
        FPos = FText.find("*/", FPos + 2);
        FPos = FPos == std::string::npos ? FText.size() : FPos + 2;
        continue;
      }
      return;
    }
  }
  const std::string& FText;
  size_t FPos = 0;
};

}  // namespace

std::string DDLTableName(const std::string& statement, bool& unknown) {
  unknown = false;
  Words w(statement);
  const std::string verb = AsciiUpperCase(w.Next());
  if (verb == "RENAME" || verb == "EXEC" || verb == "EXECUTE" || verb == "SP_RENAME") {
    // RENAME TABLE and sp_rename touch two names; drop everything.
    const std::string rest = AsciiUpperCase(statement);
    unknown = verb == "RENAME" || rest.find("SP_RENAME") != std::string::npos;
    return {};
  }
  if (verb != "CREATE" && verb != "ALTER" && verb != "DROP") return {};
  std::string what = AsciiUpperCase(w.Next());
  if (what == "TEMPORARY" || what == "TEMP" || what == "OR") {
    if (what == "OR") w.Next();  // CREATE OR REPLACE TABLE
    what = AsciiUpperCase(w.Next());
  }
  if (what == "DATABASE" || what == "SCHEMA") {
    unknown = true;
    return {};
  }
  if (what != "TABLE") return {};
  bool quoted = false;
  std::string name;
  for (;;) {
    name = w.Next(&quoted);
    if (quoted) break;
    const std::string upper = AsciiUpperCase(name);
    if (upper != "IF" && upper != "NOT" && upper != "EXISTS") break;
  }
  while (w.Peek() == '.') {
    w.Skip();
    name = w.Next();
  }
  if (name.empty()) {
    unknown = true;
    return {};
  }
  // DROP TABLE a, b and ALTER TABLE a RENAME TO b name more than one table.
  if (w.Peek() == ',') unknown = true;
  if (verb == "ALTER" && AsciiUpperCase(statement).find("RENAME") != std::string::npos) unknown = true;
  return name;
}

}  // namespace qen
