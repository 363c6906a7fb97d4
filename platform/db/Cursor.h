// A forward-only reading of one statement's result: the engine hands the
// rows over one at a time (SQLite's sqlite3_step, MariaDB's
// mysql_use_result, ODBC's SQLFetch) and none is kept once the next is
// asked for, so a result of any size passes in the memory of one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/db/Types.h"

namespace qen::db {

class Connection;

class Cursor {
public:
  virtual ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The result's fields, known before the first row is fetched.
  const std::vector<FieldInfo>& Fields() const { return FFields; }
  // Puts the next row's values (one per field) into row and answers true;
  // false after the last row. A failure while reading (a lost connection,
  // an error the engine meets part-way) raises EDatabaseError naming the
  // row; it is never taken as the end of the result.
  virtual bool Fetch(Row& row) = 0;
  // Reads what is left of the result and of any further results of the
  // statement (a batch), raising the first failure among them; after it the
  // connection is ready for the next statement.
  virtual void Finish() = 0;
  // Rows changed by a statement without a result (-1 when the engine does
  // not tell); 0 for a result.
  int64_t RowsAffected() const { return FRowsAffected; }
  // The rows fetched so far.
  size_t RowCount() const { return FRowCount; }

protected:
  explicit Cursor(Connection* owner);
  // Frees the engine's statement without raising: called when the cursor
  // goes, or when its connection closes first.
  virtual void Release() noexcept = 0;
  // For the engines' destructors: releases once and leaves the connection.
  void Detach() noexcept;

  std::vector<FieldInfo> FFields;
  int64_t FRowsAffected = 0;
  size_t FRowCount = 0;

private:
  friend class Connection;
  Connection* FOwner;
};

// True when a field of that type carries the value as it stands. Query::Open
// gives a field with a value that does not fit a type that carries it
// (FitFieldsToValues); a reader of a cursor checks each value with this.
bool ValueFitsField(const Variant& value, int fieldType);

// Gives every field of a whole result a type that carries all its values,
// as Query::Open does: an integer field with values past 32 bits becomes
// Largeint, a field with a value of another kind becomes text.
void FitFieldsToValues(ResultSet& result);

}  // namespace qen::db
