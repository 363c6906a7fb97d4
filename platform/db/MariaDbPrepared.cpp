// MariaDB's prepared statement (the binary protocol) kept for reuse: values
// travel in their own binary form, never as literals in the text, and large
// blobs are sent in pieces below the server's packet limit.
#include <mysql.h>
#include <mysqld_error.h>

#include <cmath>

#include "core/DateTime.h"
#include "core/Decimal.h"
#include "core/Exception.h"
#include "platform/db/MariaDbConnection.h"
#include "platform/db/ValueText.h"

namespace qen::db {

namespace {

// Blobs longer than this are sent with mysql_stmt_send_long_data in pieces
// of this size, so no single packet carries the whole value.
constexpr size_t LongDataPiece = 1024 * 1024;

struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;

MYSQL_TIME TimeOf(int64_t stamp, int type) {
  MYSQL_TIME t{};
  DateParts d;
  int64_t usec = 0;
  DecodeUSecStamp(stamp, d, usec);
  if (type != ft::Time) {
    t.year = static_cast<unsigned>(d.Year);
    t.month = static_cast<unsigned>(d.Month);
    t.day = static_cast<unsigned>(d.Day);
  }
  if (type != ft::Date) {
    const int64_t seconds = usec / 1000000;
    t.hour = static_cast<unsigned>(seconds / 3600);
    t.minute = static_cast<unsigned>(seconds / 60 % 60);
    t.second = static_cast<unsigned>(seconds % 60);
    t.second_part = static_cast<unsigned long>(usec % 1000000);
  }
  t.time_type = type == ft::Date ? MYSQL_TIMESTAMP_DATE : type == ft::Time ? MYSQL_TIMESTAMP_TIME : MYSQL_TIMESTAMP_DATETIME;
  return t;
}

class MariaDbPrepared final : public PreparedStatement {
public:
  MariaDbPrepared(StmtPtr stmt, std::string sql, std::string target)
      : FStmt(std::move(stmt)), FSql(std::move(sql)), FTarget(std::move(target)) {}

  int64_t Execute(const std::vector<const Param*>& values) override {
    try {
      return Run(values);
    } catch (const EDatabaseError&) {
      // After DDL on a table the server may ask for the statement to be
      // prepared again (ER_NEED_REPREPARE); do so once.
      if (mysql_stmt_errno(FStmt.get()) != ER_NEED_REPREPARE) throw;
      if (mysql_stmt_prepare(FStmt.get(), FSql.data(), FSql.size()) != 0) Fail("preparing a statement again");
      return Run(values);
    }
  }

private:
  int64_t Run(const std::vector<const Param*>& values) {
    MYSQL_STMT* stmt = FStmt.get();
    const size_t n = values.size();
    if (mysql_stmt_param_count(stmt) != n)
      throw EDatabaseError("MySQL statement has " + std::to_string(mysql_stmt_param_count(stmt)) +
                           " parameter markers but " + std::to_string(n) + " values were given");
    std::vector<MYSQL_BIND> binds(n);
    std::vector<int64_t> ints(n);
    std::vector<double> doubles(n);
    std::vector<MYSQL_TIME> times(n);
    std::vector<std::string> texts(n);
    std::vector<unsigned long> lengths(n);
    std::vector<size_t> longData;
    for (size_t i = 0; i < n; ++i) {
      const Param& p = *values[i];
      const Variant& v = p.Value;
      const int type = detail::ParamType(p);
      MYSQL_BIND& b = binds[i];
      b = MYSQL_BIND{};
      const uint8_t* bytes = nullptr;
      size_t size = 0;
      switch (v.Type()) {
        case VarType::Empty: case VarType::Null:
          b.buffer_type = MYSQL_TYPE_NULL;
          break;
        case VarType::Integer: case VarType::Int64: case VarType::Boolean:
          ints[i] = detail::IntegerToBind(v);
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &ints[i];
          break;
        case VarType::Double:
          doubles[i] = v.ToDouble();
          if (!std::isfinite(doubles[i])) throw EDatabaseError("A number that is not finite cannot be sent to MySQL");
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = &doubles[i];
          break;
        case VarType::Currency:
          texts[i] = DecimalFromScaled(v.ToCurrency().Scaled, 4);
          b.buffer_type = MYSQL_TYPE_NEWDECIMAL;
          break;
        case VarType::Decimal:
          texts[i] = v.DecimalText();
          b.buffer_type = MYSQL_TYPE_NEWDECIMAL;
          break;
        case VarType::Date:
          times[i] = TimeOf(v.ToUSecStamp(), type);
          b.buffer_type = type == ft::Date ? MYSQL_TYPE_DATE : type == ft::Time ? MYSQL_TYPE_TIME : MYSQL_TYPE_DATETIME;
          b.buffer = &times[i];
          break;
        case VarType::Bytes:
          bytes = v.AsBytes().data();
          size = v.AsBytes().size();
          b.buffer_type = MYSQL_TYPE_BLOB;
          break;
        case VarType::String:
          texts[i] = v.ToString();
          b.buffer_type = IsBinaryFieldType(type) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
          break;
        case VarType::Array:
          throw EDatabaseError("Parameter '" + p.Name + "' holds an array, which MySQL cannot take");
      }
      if (b.buffer_type == MYSQL_TYPE_STRING || b.buffer_type == MYSQL_TYPE_NEWDECIMAL ||
          (b.buffer_type == MYSQL_TYPE_BLOB && !bytes)) {
        bytes = reinterpret_cast<const uint8_t*>(texts[i].data());
        size = texts[i].size();
      }
      if (bytes || b.buffer_type == MYSQL_TYPE_BLOB || b.buffer_type == MYSQL_TYPE_STRING) {
        if (b.buffer_type == MYSQL_TYPE_BLOB && size > LongDataPiece) {
          longData.push_back(i);
          continue;
        }
        lengths[i] = static_cast<unsigned long>(size);
        b.buffer = const_cast<uint8_t*>(bytes);
        b.buffer_length = lengths[i];
        b.length = &lengths[i];
      }
    }
    if (mysql_stmt_bind_param(stmt, binds.data())) Fail("binding the parameters");
    for (size_t i : longData) {
      const Variant& v = values[i]->Value;
      const uint8_t* data = v.IsBytes() ? v.AsBytes().data() : reinterpret_cast<const uint8_t*>(texts[i].data());
      const size_t size = v.IsBytes() ? v.AsBytes().size() : texts[i].size();
      for (size_t at = 0; at < size; at += LongDataPiece) {
        const size_t piece = std::min(LongDataPiece, size - at);
        if (mysql_stmt_send_long_data(stmt, static_cast<unsigned>(i), reinterpret_cast<const char*>(data + at), piece))
          Fail("sending parameter '" + values[i]->Name + "'");
      }
    }
    if (mysql_stmt_execute(stmt)) Fail("running a statement");
    int64_t affected = static_cast<int64_t>(mysql_stmt_affected_rows(stmt));
    if (mysql_stmt_field_count(stmt) > 0) {  // a result nobody reads: drop it
      mysql_stmt_store_result(stmt);
      mysql_stmt_free_result(stmt);
      affected = 0;
    }
    return affected;
  }

  [[noreturn]] void Fail(const std::string& doing) const {
    RaiseMySqlError(mysql_stmt_errno(FStmt.get()), doing, FTarget, mysql_stmt_error(FStmt.get()));
  }

  StmtPtr FStmt;
  std::string FSql;
  std::string FTarget;
};

}  // namespace

std::unique_ptr<PreparedStatement> MariaDbConnection::Prepare(const std::string& sql) {
  StmtPtr stmt(mysql_stmt_init(My()));
  if (!stmt) Fail("making a prepared statement");
  if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0) {
    // Some statements cannot be prepared; they run as text each time.
    if (mysql_stmt_errno(stmt.get()) == ER_UNSUPPORTED_PS) return Connection::Prepare(sql);
    RaiseMySqlError(mysql_stmt_errno(stmt.get()), "preparing a statement", Target(), mysql_stmt_error(stmt.get()));
  }
  return std::make_unique<MariaDbPrepared>(std::move(stmt), sql, Target());
}

}  // namespace qen::db
