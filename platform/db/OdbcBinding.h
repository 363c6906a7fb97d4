// Binding one parameter to an ODBC statement, shared by the direct and the
// prepared paths of the ODBC engine (internal to platform/db).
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

}  // namespace qen::db::detail
