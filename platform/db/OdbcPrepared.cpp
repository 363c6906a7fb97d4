// An ODBC statement prepared once (SQLPrepare) and run many times
// (SQLExecute) with new values bound each time.
#include <sql.h>
#include <sqlext.h>

#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/db/OdbcBinding.h"
#include "platform/db/OdbcConnection.h"
#include "platform/db/ValueText.h"

namespace qen::db {

namespace {

// Reads every diagnostic record of the handle, numbered from 1 until SQLGetDiagRec stops
// succeeding past the last one, and joins them as "[SQLSTATE] message; ...". A fixed text stands
// in when there are none, so an error message never ends in an empty ": ".
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[2048] = {0};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len))) break;
    if (!out.empty()) out += "; ";
    out += "[" + std::string(reinterpret_cast<char*>(state)) + "] " + reinterpret_cast<char*>(text);
  }
  return out.empty() ? "no diagnostic from the driver" : out;
}

// One bound value; its buffers live until the statement has run.
using Bound = detail::OdbcBound;

class OdbcPrepared final : public PreparedStatement {
public:
  // Takes ownership of the statement handle, which the destructor frees.
  OdbcPrepared(SQLHSTMT h, std::string target) : FH(h), FTarget(std::move(target)) {}
  ~OdbcPrepared() override { SQLFreeHandle(SQL_HANDLE_STMT, FH); }

  int64_t Execute(const std::vector<const Param*>& values) override {
    // Closes any cursor left by the previous run and drops the previous bindings, which still
    // point at that run's buffers, now gone.
    SQLFreeStmt(FH, SQL_CLOSE);
    SQLFreeStmt(FH, SQL_RESET_PARAMS);
    SQLSMALLINT markers = 0;
    // The count check runs only when the driver reports its markers; if SQLNumParams fails, a
    // mismatch shows up at SQLExecute instead.
    if (SQL_SUCCEEDED(SQLNumParams(FH, &markers)) && static_cast<size_t>(markers) != values.size())
      throw EDatabaseError("ODBC statement has " + std::to_string(markers) + " parameter markers but " +
                           std::to_string(values.size()) + " values were given");
    // Sized before binding, so no element moves; the buffers bound by SQLBindParameter stay valid
    // until this method returns, after SQLExecute has read them.
    std::vector<Bound> bound(values.size());
    for (size_t i = 0; i < values.size(); ++i) Bind(*values[i], i, bound[i]);
    SQLRETURN rc = SQLExecute(FH);
    // SQL_NO_DATA is what ODBC answers for a searched UPDATE or DELETE that touched no rows, so it
    // is not an error.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Fail("running a statement");
    int64_t affected = 0;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(FH, &cols);
    SQLLEN n = 0;
    // Rows affected are taken only when the first result has no columns; a query leaves 0, and a
    // driver that does not know passes SQLRowCount's -1 through.
    if (cols == 0 && SQL_SUCCEEDED(SQLRowCount(FH, &n))) affected = n;
    // Results nobody reads are dropped, batch by batch.
    while (SQL_SUCCEEDED(rc = SQLMoreResults(FH))) {
    }
    // The loop ends on anything that is not a success; only SQL_NO_DATA means the batch ran out of
    // results.
    if (rc != SQL_NO_DATA) Fail("running a statement of the batch");
    SQLFreeStmt(FH, SQL_CLOSE);
    return affected;
  }

private:
  void Bind(const Param& p, size_t i, Bound& b) {
    // ODBC numbers parameters from 1.
    if (!SQL_SUCCEEDED(detail::BindOdbcParameter(FH, static_cast<SQLUSMALLINT>(i + 1), p, b)))
      Fail("binding parameter '" + p.Name + "'");
  }

  [[noreturn]] void Fail(const std::string& doing) const {
    const std::string diagnostics = Diagnostics(SQL_HANDLE_STMT, FH);
    detail::RaiseOdbcStatementError("ODBC error " + doing + " on the " + FTarget + ": " + diagnostics, diagnostics);
  }

  SQLHSTMT FH;
  std::string FTarget;
};

}  // namespace

// The wrapper is made before SQLPrepare so that, if preparing throws, its destructor frees the
// handle.
std::unique_ptr<PreparedStatement> OdbcConnection::Prepare(const std::string& sql) {
  SQLHDBC dbc = Dbc();
  SQLHSTMT h = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h)))
    throw EDatabaseError("Cannot make a statement on the " + Target() + ": " + Diagnostics(SQL_HANDLE_DBC, dbc));
  auto statement = std::make_unique<OdbcPrepared>(h, Target());
  // SQLPrepare takes a non-const pointer; the length is passed explicitly.
  auto text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str()));
  if (!SQL_SUCCEEDED(SQLPrepare(h, text, static_cast<SQLINTEGER>(sql.size()))))
    throw EDatabaseError("ODBC error preparing a statement on the " + Target() + ": " + Diagnostics(SQL_HANDLE_STMT, h));
  return statement;
}

}  // namespace qen::db
