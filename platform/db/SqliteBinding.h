// Binding one parameter to a SQLite statement, shared by the direct and the
// prepared paths of the SQLite engine (internal to platform/db).
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/db/Types.h"

namespace qen::db::detail {

// Binds p at position `at` (from 1) of stmt. Texts made for the binding are
// kept in texts, which must live (and not reallocate: reserve it) until the
// statement has run. Answers SQLite's result code.
int BindSqliteParameter(sqlite3_stmt* stmt, int at, const Param& p, std::vector<std::string>& texts);

}  // namespace qen::db::detail
