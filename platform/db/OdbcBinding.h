// What the direct and the prepared paths of the ODBC engine share: binding
// one parameter to a statement, and the error a failed statement raises
// (internal to platform/db).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "platform/db/Types.h"

namespace qen::db::detail {

// The storage a bound parameter points into; it must live until the
// statement has run.
struct OdbcBound {
  std::string Text;
  SQLBIGINT Int = 0;
  double Dbl = 0;
  SQL_TIMESTAMP_STRUCT Stamp{};
  SQLLEN Ind = 0;
};

// Binds p as parameter number (from 1) of h, its value kept in b.
SQLRETURN BindOdbcParameter(SQLHSTMT h, SQLUSMALLINT number, const Param& p, OdbcBound& b);

// Raises a failed statement's error, of the kind its diagnostics ("[SQLSTATE]
// message" per record) tell: EConnectionLost when the link to the server
// failed (08S01) or the connection is gone (08003), ELockConflict when the
// server ended the statement to break a deadlock (40001, SQL Server's error
// 1205), else EDatabaseError.
[[noreturn]] void RaiseOdbcStatementError(const std::string& message, const std::string& diagnostics);

}  // namespace qen::db::detail
