// Statements prepared once on a session and run many times with new values:
// the engines' own prepared statements (SQLite's, MariaDB's binary protocol,
// ODBC's SQLPrepare/SQLExecute), kept per session by their text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/TextCache.h"
#include "platform/db/Types.h"

namespace qen::db {

// How many prepared statements a session keeps; the least recently used one
// is released first. A data import runs a handful of statement texts per
// table, so this holds every statement of a load of many tables at once.
constexpr size_t MaxPreparedStatements = 64;

class PreparedStatement {
public:
  virtual ~PreparedStatement() = default;
  // Runs with the values of its "?" markers, in order; any result is read
  // and dropped. Returns the rows affected (-1 when the engine does not
  // tell).
  virtual int64_t Execute(const std::vector<const Param*>& values) = 0;
};

// The prepared statements of one session by their text, most recently used
// first. Statements hold the session's handles: the owner clears the cache
// before the session closes.
class StatementCache {
public:
  // The statement of that text, or null.
  PreparedStatement* Find(const std::string& sql) {
    std::unique_ptr<PreparedStatement>* found = FItems.Find(sql);
    return found ? found->get() : nullptr;
  }
  PreparedStatement& Add(const std::string& sql, std::unique_ptr<PreparedStatement> statement) {
    return *FItems.Add(sql, std::move(statement));
  }
  void Remove(const std::string& sql) { FItems.Remove(sql); }
  void Clear() { FItems.Clear(); }
  size_t Count() const { return FItems.Count(); }

private:
  TextCache<std::unique_ptr<PreparedStatement>> FItems{MaxPreparedStatements};
};

}  // namespace qen::db
