// The process-wide cache of table columns that the row statements build on:
// schemas (one per database: engine, server, port and database), their
// tables, and each table's columns with its primary key and the columns the
// engine fills by itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qen {

class TConnection;
class TDataBaseConnection;

// One column of a table, as the database lists it.
class TDBColumn {
public:
  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }
  bool IsPrimaryKey() const { return FIsPrimaryKey; }
  void SetIsPrimaryKey(bool value) { FIsPrimaryKey = value; }
  const std::string& Default() const { return FDefault; }
  void SetDefault(std::string value) { FDefault = std::move(value); }
  // "auto_increment" for a column the engine fills by itself.
  const std::string& Extra() const { return FExtra; }
  void SetExtra(std::string value) { FExtra = std::move(value); }

private:
  std::string FName;
  bool FIsPrimaryKey = false;
  std::string FDefault;
  std::string FExtra;
};

// The columns of one table in the order the database listed them.
class TDBColumns {
public:
  TDBColumns() = default;
  TDBColumns(const TDBColumns& other) : FItems(other.FItems) {}
  TDBColumns& operator=(const TDBColumns& other) {
    FItems = other.FItems;
    return *this;
  }

  // The first column of that name (case ignored); null when there is none.
  TDBColumn* GetItem(const std::string& name);
  const TDBColumn* GetItem(const std::string& name) const;
  // Replaces the first column of that name, or appends the value.
  void SetItem(const std::string& name, TDBColumn value);
  void Add(TDBColumn value) { FItems.push_back(std::move(value)); }
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  const TDBColumn& operator[](size_t i) const { return FItems.at(i); }
  std::vector<TDBColumn>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TDBColumn>::const_iterator end() const { return FItems.end(); }

  // The list's own re-entrant lock, for callers that share it.
  void Lock() { FLock.lock(); }
  void UnLock() { FLock.unlock(); }

private:
  std::vector<TDBColumn> FItems;
  std::recursive_mutex FLock;
};

class TDBTable {
public:
  TDBTable() = default;
  explicit TDBTable(std::string name) : FName(std::move(name)) {}
  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }
  TDBColumns& Columns() { return FColumns; }
  const TDBColumns& Columns() const { return FColumns; }
  void SetColumns(const TDBColumns& value) { FColumns = value; }

private:
  std::string FName;
  TDBColumns FColumns;
};

// A table once read is never changed: a newer reading replaces it, so a
// caller holding the pointer keeps a consistent column list.
using TDBTablePtr = std::shared_ptr<const TDBTable>;

// The cached tables of one schema.
class TDBTables {
public:
  // Reads a table's columns from the database; may raise.
  using TLoader = std::function<TDBTablePtr()>;

  TDBTables() = default;
  TDBTables(const TDBTables&) = delete;
  TDBTables& operator=(const TDBTables&) = delete;

  // The cached table of that name (case ignored); null when not cached.
  TDBTablePtr GetItem(const std::string& name) const;
  // Replaces the cached table of that name, or adds the value.
  void SetItem(const std::string& name, TDBTablePtr value);
  // Drops the cached table of that name (after DDL on it); a reading of it
  // that is under way is not kept either.
  void Remove(const std::string& name);
  // Drops every cached table (after a script, which may hold any DDL).
  void Clear();
  size_t Count() const;

  // The cached table, read from the database on a miss through a private
  // connection made from cnn. Two threads that miss the same table read it
  // once: the second waits for the first's reading. No lock is held while
  // the database is reached. A table without columns (one that does not
  // exist) is returned but never cached.
  TDBTablePtr GetSafeTable(const std::string& name, TConnection& cnn);
  TDBTablePtr GetSafeTable(const std::string& name, const TLoader& loader);

  // The list's own re-entrant lock, for callers that share it; the
  // operations above do not need it.
  void Lock() { FLock.lock(); }
  void UnLock() { FLock.unlock(); }

private:
  mutable std::mutex FGuard;
  std::condition_variable FLoaded;
  std::vector<TDBTablePtr> FItems;
  std::set<std::string> FLoading;  // upper-cased names being read
  uint64_t FGeneration = 0;        // raised by every Remove and Clear
  std::recursive_mutex FLock;
};

class TDBSchema {
public:
  explicit TDBSchema(std::string name) : FName(std::move(name)) {}
  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }
  TDBTables& Tables() { return FTables; }

private:
  std::string FName;
  TDBTables FTables;
};

// All schemas of the process.
class TDBSchemas {
public:
  TDBSchemas() = default;
  TDBSchemas(const TDBSchemas&) = delete;
  TDBSchemas& operator=(const TDBSchemas&) = delete;

  // The schema of that name (case ignored), made empty when missing. A
  // schema is never freed before the process ends, so the reference stays
  // good.
  TDBSchema& GetItem(const std::string& name);
  // Replaces the schema of that name, or adds the value.
  void SetItem(const std::string& name, std::unique_ptr<TDBSchema> value);
  size_t Count() const;

private:
  mutable std::mutex FGuard;
  std::vector<std::unique_ptr<TDBSchema>> FItems;
  std::vector<std::unique_ptr<TDBSchema>> FReplaced;  // kept alive: callers may hold references
};

// The cache of the process.
extern TDBSchemas DBSchemas;

// The name of a database's schema entry: engine, server, port and database
// (the file path for SQLite). Connections to different databases never
// share column lists, whatever their names.
std::string SchemaKey(const TConnection& cnn);

// The table's columns as the database lists them now, read through a
// private connection made from cnn, or through the connection given.
TDBTablePtr ReadTableColumns(const std::string& name, TConnection& cnn);
TDBTablePtr ReadTableColumns(const std::string& name, TDataBaseConnection& db);

// The table named by a statement that changes a table's columns or key
// (CREATE, ALTER, DROP, RENAME or TRUNCATE TABLE); empty for any other
// statement. Sets `unknown` when the statement is DDL whose table cannot be
// told (the caller then drops every cached table).
std::string DDLTableName(const std::string& statement, bool& unknown);

}  // namespace qen
