/*
 * Connects to a MySQL or MariaDB server through the MariaDB client library and runs statements on
 * it. Parameter values are spliced into the text as SQL literals in place of "?" markers (Literal,
 * WithLiterals), since the text is sent with mysql_real_query. Every result is read through
 * MariaDbCursor, which streams rows with mysql_use_result; Query drives such a cursor to fill a
 * whole ResultSet or to discard it. Client errors become EConnectionLost, ELockConflict or
 * EDatabaseError through RaiseMySqlError. Every socket wait goes through WaitOnSocket so a
 * CancelScope can end it. A cursor must be read to its end, finished or destroyed before the
 * session runs anything else.
 */
#include "platform/db/MariaDbConnection.h"

#include <mysql.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>

#include "core/Decimal.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/db/Cancel.h"
#include "platform/db/ValueText.h"

namespace qen::db {

namespace {

// Lets a unique_ptr free a stored further result, so a result is not leaked when Lost throws
// inside Finish's loop.
struct ResultCloser {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultCloser>;

// Compared with a field's charsetnr to tell binary columns (Blob, Bytes, VarBytes) from text ones
// of the same MySQL type.
constexpr unsigned BinaryCharset = 63;

// The digits of a second a TIME or DATETIME column keeps (its "(3)"): 0
// to 6. An expression of unknown digits (the server says 39) keeps all six.
int FractionDigits(const MYSQL_FIELD& f) { return f.decimals > 6 ? 6 : static_cast<int>(f.decimals); }

// Maps a column's metadata to a field type and writes size and precision. Both are zeroed first,
// so only the cases that use them set them. Example: signed DECIMAL(10,2) has length 12 and
// decimals 2, so width is 12-1-1 = 10, giving precision 10 and size 2.
int FieldTypeOf(const MYSQL_FIELD& f, int& size, int& precision) {
  const bool binary = f.charsetnr == BinaryCharset;
  const bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
  const bool autoInc = (f.flags & AUTO_INCREMENT_FLAG) != 0;
  size = 0;
  precision = 0;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      return f.length == 1 ? ft::Boolean : ft::Smallint;
    case MYSQL_TYPE_SHORT:
      return isUnsigned ? ft::Word : ft::Smallint;
    case MYSQL_TYPE_INT24:
      return autoInc ? ft::AutoInc : ft::Integer;
    case MYSQL_TYPE_LONG:
      // An unsigned LONG can exceed the signed 32-bit range, so it needs Largeint.
      if (isUnsigned) return ft::Largeint;
      return autoInc ? ft::AutoInc : ft::Integer;
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_BIT:
      return ft::Largeint;
    case MYSQL_TYPE_YEAR:
      return ft::Smallint;
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE:
      return ft::Float;
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: {
      // The length is the display width: the digits, a point when there
      // are decimals, and a sign unless unsigned.
      size = static_cast<int>(f.decimals);
      const int width = static_cast<int>(f.length) - (f.decimals > 0 ? 1 : 0) - (isUnsigned ? 0 : 1);
      precision = width > 0 ? width : 0;
      return ft::FMTBcd;
    }
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE:
      return ft::Date;
    case MYSQL_TYPE_TIME:
      precision = FractionDigits(f);
      return ft::Time;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP:
      precision = FractionDigits(f);
      return ft::DateTime;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY:
      return binary ? ft::Blob : ft::WideMemo;
    case MYSQL_TYPE_JSON:
      return ft::WideMemo;
    default: {  // CHAR, VARCHAR, ENUM, SET, NULL
      if (binary) {
        size = static_cast<int>(f.length);
        return f.type == MYSQL_TYPE_STRING ? ft::Bytes : ft::VarBytes;
      }
      // The length is in bytes, so dividing by the charset's widest character gives characters.
      // Example: a utf8mb4 VARCHAR(50) reports 200; 200/4 = 50. An unknown charset, or a
      // char_maxlen of 0, divides by 1.
      unsigned maxlen = 1;
      if (auto cs = mariadb_get_charset_by_nr(f.charsetnr)) maxlen = cs->char_maxlen ? cs->char_maxlen : 1;
      size = static_cast<int>(f.length / maxlen);
      if (f.type == MYSQL_TYPE_NULL) size = 1;
      return ft::WideString;
    }
  }
}

// A null data pointer is SQL NULL. An empty value has a non-null pointer and length 0, so it does
// not read as NULL here.
Variant ReadValue(const char* data, unsigned long length, const MYSQL_FIELD& f, int type) {
  if (!data) return Variant::Null();
  std::string_view text(data, length);
  if (f.type == MYSQL_TYPE_BIT) {  // BIT comes as big-endian bytes
    uint64_t v = 0;
    // Example: the two bytes 0x01 0x02 give (1<<8)|2 = 258.
    for (unsigned char c : text) v = (v << 8) | c;
    return Variant::FromInt64(static_cast<int64_t>(v));
  }
  return detail::ValueFromText(text, type);  // zero dates read as NULL
}

// to_chars writes the shortest text that reads back to the same double. NaN and infinity are
// refused before formatting.
std::string NumberText(double v) {
  if (!std::isfinite(v)) throw EDatabaseError("A number that is not finite cannot be sent to MySQL");
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Example: the bytes 0xAB 0x01 give X'AB01'. The reserve covers two digits per byte plus X and the
// two quotes.
std::string HexLiteral(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "X'";
  out.reserve(n * 2 + 3);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  out.push_back('\'');
  return out;
}

// Every wait of the client on its socket (MARIADB_OPT_IO_WAIT), in place of
// the client's own poll: the same wait, ATimeoutMs long (0 or less: no end),
// cut into slices of CancelCheckInterval while a CancelScope of this thread
// is in force, and ended once its flag is set. Answers as poll() does: the
// ready count, 0 with ETIMEDOUT at the time-out, -1 with errno on a failure
// or (ECANCELED) a cancel.
int WaitOnSocket(my_socket ASocket, my_bool AIsRead, int ATimeoutMs) {
  using Clock = std::chrono::steady_clock;
  const std::atomic<bool>* cancel = CurrentCancel();
  const bool endless = ATimeoutMs <= 0;
  // Computed even when endless; it is then never read.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ATimeoutMs);
  pollfd socket{};
  socket.fd = ASocket;
  socket.events = AIsRead ? POLLIN : POLLOUT;
  for (;;) {
    if (cancel && cancel->load()) {
      errno = ECANCELED;
      return -1;
    }
    int slice = -1;
    if (!endless) {
      // Rounds up, so 0.4 ms left polls for 1 ms instead of being taken as timed out. Only a
      // deadline already passed gives left <= 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) {
        errno = ETIMEDOUT;
        return 0;
      }
      slice = static_cast<int>(left);
    }
    // Example: with 5000 ms left and a 100 ms check interval, each poll waits at most 100 ms and
    // the cancel flag is read between polls. An endless wait polls in check-sized slices.
    if (cancel) {
      const int check = static_cast<int>(CancelCheckInterval.count());
      slice = slice < 0 ? check : std::min(slice, check);
    }
    const int ready = ::poll(&socket, 1, slice);
    if (ready > 0) return ready;
    // A timed-out slice (0) or an EINTR loops back to recheck the cancel flag and the deadline;
    // only readiness or a real failure returns.
    if (ready < 0 && errno != EINTR) return ready;
  }
}

}  // namespace

MariaDbConnection::MariaDbConnection(MySqlSettings settings) : FSettings(std::move(settings)) {}

// Close runs while the handle still exists, so DoDisconnect can end the session and any cursors on
// it.
MariaDbConnection::~MariaDbConnection() { Close(); }

// An empty Server is shown as localhost, and a port of 0 is left out: "MySQL server localhost" or
// "MySQL server localhost:3306".
std::string MariaDbConnection::Target() const {
  std::string t = "MySQL server " + (FSettings.Server.empty() ? std::string("localhost") : FSettings.Server);
  if (FSettings.Port) t += ":" + std::to_string(FSettings.Port);
  return t;
}

namespace {

// Whether a client error number means the server went away:
// CR_SERVER_GONE_ERROR, CR_SERVER_LOST and CR_SERVER_LOST_EXTENDED.
bool IsMySqlConnectionLost(unsigned AErrno) noexcept { return AErrno == 2006 || AErrno == 2013 || AErrno == 2055; }

// Whether a server error number means another session's lock stopped the
// statement: ER_LOCK_WAIT_TIMEOUT and ER_LOCK_DEADLOCK.
bool IsMySqlLockConflict(unsigned AErrno) noexcept { return AErrno == 1205 || AErrno == 1213; }

}  // namespace

// A cancelled socket wait surfaces as a client error. The cancel is checked first, so the caller
// gets the silent abort rather than a lost connection. The message begins "MySQL error <number> ",
// which MySqlErrorNumber reads back.
void RaiseMySqlError(unsigned AErrno, const std::string& ADoing, const std::string& ATarget, const char* AText) {
  // A wait the caller cancelled ends as a lost connection: it was the cancel.
  if (CancelRequested()) Abort();
  const std::string message = "MySQL error " + std::to_string(AErrno) + " " + ADoing + " on " + ATarget + ": " + AText;
  if (IsMySqlConnectionLost(AErrno)) throw EConnectionLost(message);
  if (IsMySqlLockConflict(AErrno)) throw ELockConflict(message);
  throw EDatabaseError(message);
}

// Example: "MySQL error 1205 committing on ..." gives 1205. It answers 0 when the prefix is
// missing, no digits follow, the digits end the text, or a character other than a space follows
// them.
unsigned MySqlErrorNumber(std::string_view AMessage) noexcept {
  static constexpr std::string_view kPrefix = "MySQL error ";
  if (!AMessage.starts_with(kPrefix)) return 0;
  AMessage.remove_prefix(kPrefix.size());
  unsigned number = 0;
  const auto [end, error] = std::from_chars(AMessage.data(), AMessage.data() + AMessage.size(), number);
  if (error != std::errc() || end == AMessage.data() || end == AMessage.data() + AMessage.size() || *end != ' ')
    return 0;
  return number;
}

// Reads the last error of FMy, so the session must exist.
void MariaDbConnection::Fail(const std::string& doing) const {
  RaiseMySqlError(mysql_errno(FMy), doing, Target(), mysql_error(FMy));
}

// Connects on first use, so the public methods can be called before Open.
st_mysql* MariaDbConnection::My() {
  EnsureConnected();
  return FMy;
}

void MariaDbConnection::DoConnect() {
  // The handle is closed by the deleter on any throw below; FMy gets it only after a successful
  // connect.
  std::unique_ptr<MYSQL, void (*)(MYSQL*)> my(mysql_init(nullptr), mysql_close);
  if (!my) throw EDatabaseError("Cannot connect to the " + Target() + ": out of memory");
  unsigned timeout = static_cast<unsigned>(FSettings.ConnectTimeoutSeconds);
  mysql_optionsv(my.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  my_bool reconnect = 0;
  // Automatic reconnect stays off, so a dropped session surfaces as an error instead of being
  // reopened silently under way.
  mysql_optionsv(my.get(), MYSQL_OPT_RECONNECT, &reconnect);
  mysql_optionsv(my.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned localInfile = 0;  // a server must never make us read our files
  mysql_optionsv(my.get(), MYSQL_OPT_LOCAL_INFILE, &localInfile);
  // Every wait on the server can be cancelled (Cancel.h).
  mysql_optionsv(my.get(), MARIADB_OPT_IO_WAIT, &WaitOnSocket);
  // With a port given, TCP is forced; for "localhost" the client would otherwise use the local
  // socket and ignore the port.
  if (FSettings.Port != 0) {
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(my.get(), MYSQL_OPT_PROTOCOL, &protocol);
  }
  const char* host = FSettings.Server.empty() ? "localhost" : FSettings.Server.c_str();
  const char* db = FSettings.Database.empty() ? nullptr : FSettings.Database.c_str();
  if (!mysql_real_connect(my.get(), host, FSettings.Username.c_str(), FSettings.Password.c_str(), db,
                          static_cast<unsigned>(FSettings.Port), nullptr, 0)) {
    // A connect cut short by a cancel ends as the silent abort, not as a connect failure.
    if (CancelRequested()) Abort();
    std::string what = "Cannot connect to the " + Target() + " as user '" + FSettings.Username + "'";
    if (db) what += " with database '" + FSettings.Database + "'";
    const unsigned code = mysql_errno(my.get());
    ConnectFailure reason = ConnectFailure::Other;
    if (code == 2002 || code == 2003 || code == 2005 || code == 2013)  // no server, unknown host, lost greeting
      reason = ConnectFailure::Unreachable;
    else if (code == 1045 || code == 1044 || code == 1698)  // access denied
      reason = ConnectFailure::LoginRefused;
    else if (code == 1049)  // unknown database
      reason = ConnectFailure::UnknownDatabase;
    throw EConnectError(what + ": " + mysql_error(my.get()) + " (error " + std::to_string(code) + ")", reason);
  }
  FMy = my.release();
}

// Leaving FMy null makes InTransaction answer false and Rollback do nothing afterwards.
void MariaDbConnection::DoDisconnect() {
  mysql_close(FMy);
  FMy = nullptr;
}

// Does nothing inside a transaction, so the level is never changed mid-transaction. SET
// TRANSACTION applies only to the next transaction, so it must run before START TRANSACTION.
// Snapshot runs as REPEATABLE READ; Custom sends no level and keeps the session's own.
void MariaDbConnection::StartTransaction() {
  if (InTransaction()) return;
  const char* level = nullptr;
  switch (GetIsolationLevel()) {
    case IsolationLevel::ReadCommitted: level = "READ COMMITTED"; break;
    case IsolationLevel::ReadUncommitted: level = "READ UNCOMMITTED"; break;
    case IsolationLevel::RepeatableRead: case IsolationLevel::Snapshot: level = "REPEATABLE READ"; break;
    case IsolationLevel::Isolated: level = "SERIALIZABLE"; break;
    case IsolationLevel::Custom: break;
  }
  if (level) ExecuteDirect(std::string("SET TRANSACTION ISOLATION LEVEL ") + level);
  ExecuteDirect("START TRANSACTION");
}

void MariaDbConnection::Commit() {
  if (mysql_commit(My()) != 0) Fail("committing");
}

// Outside a transaction, including with no session, nothing is sent.
void MariaDbConnection::Rollback() {
  if (!InTransaction()) return;
  if (mysql_rollback(FMy) != 0) Fail("rolling back");
}

// Reads the status flags from the server's last reply; no statement is sent to the server.
bool MariaDbConnection::InTransaction() {
  if (!FMy) return false;
  unsigned status = 0;
  mariadb_get_infov(FMy, MARIADB_CONNECTION_SERVER_STATUS, &status);
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

std::string MariaDbConnection::ServerVersion() { return mysql_get_server_info(My()); }

// Each name is the first column of a row.
std::vector<std::string> MariaDbConnection::DatabaseNames() {
  ResultSet r;
  Query("SHOW DATABASES", &r);
  std::vector<std::string> out;
  for (auto& row : r.Rows) out.push_back(row[0].ToString());
  return out;
}

std::vector<std::string> MariaDbConnection::TableNames() {
  ResultSet r;
  Query("SHOW TABLES", &r);
  std::vector<std::string> out;
  for (auto& row : r.Rows) out.push_back(row[0].ToString());
  return out;
}

// The result, if any, is still read to its end by Query's Finish; otherwise the session would stay
// out of sync.
void MariaDbConnection::ExecuteDirect(std::string_view sql) { Query(sql, nullptr); }

// The parameter's field type (ParamType) decides the date text form and whether a string goes as
// hex.
std::string MariaDbConnection::Literal(const Param& p) {
  const Variant& v = p.Value;
  const int type = detail::ParamType(p);
  switch (v.Type()) {
    case VarType::Empty: case VarType::Null:
      return "NULL";
    case VarType::Integer: case VarType::Int64:
      return std::to_string(v.ToInt64());
    case VarType::Boolean:
      return v.ToBool() ? "1" : "0";
    case VarType::Double:
      return NumberText(v.ToDouble());
    case VarType::Currency:
      return DecimalFromScaled(v.ToCurrency().Scaled, 4);
    case VarType::Decimal:
      return std::string(v.DecimalText());  // an exact DECIMAL literal
    case VarType::Date:
      return "'" + detail::DateTimeText(v.ToUSecStamp(), type) + "'";
    case VarType::Bytes:
      return HexLiteral(v.AsBytes().data(), v.AsBytes().size());
    case VarType::String: {
      std::string text = v.ToString();
      if (IsBinaryFieldType(type)) return HexLiteral(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      // mysql_real_escape_string can double each byte and needs room for its terminator; the extra
      // bytes hold the quotes. n is the escaped length, so resizing to n+1 keeps the opening
      // quote. Example: it's becomes 'it\'s'.
      std::string out(text.size() * 2 + 3, '\0');
      out[0] = '\'';
      unsigned long n = mysql_real_escape_string(My(), out.data() + 1, text.data(), text.size());
      out.resize(n + 1);
      out.push_back('\'');
      return out;
    }
    case VarType::Array:
      break;
  }
  throw EDatabaseError("Parameter '" + p.Name + "' holds an array, which MySQL cannot take");
}

// Each marker is one character, so the next copy starts one past it. Example: "a=? AND b=?" with 5
// and NULL becomes "a=5 AND b=NULL". A count mismatch raises before any text is built.
std::string MariaDbConnection::WithLiterals(const std::string& sql, const std::vector<const Param*>& values) {
  std::vector<size_t> markers = FindMarkers(sql, Dialect::MySql);
  if (markers.size() != values.size())
    throw EDatabaseError("MySQL statement has " + std::to_string(markers.size()) + " parameter markers but " +
                         std::to_string(values.size()) + " values were given");
  std::string text;
  text.reserve(sql.size() + 32 * values.size());
  size_t from = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    text.append(sql, from, markers[i] - from);
    text.append(Literal(*values[i]));
    from = markers[i] + 1;
  }
  text.append(sql, from, std::string::npos);
  return text;
}

// The rows of the statement's first result come from the server as they
// are read (mysql_use_result): the client holds one row at a time. Until
// the result is read to its end, the session can run nothing else
// ("commands out of sync"), so a cursor let go early reads and drops the
// rest, and any further results of the statement.
class MariaDbConnection::MariaDbCursor final : public Cursor {
public:
  // The statement runs here. A null result with a field count of 0 is a statement without rows, so
  // only rows affected is kept; a null result with fields is a failure. FColumns belongs to
  // FResult and is valid only while FResult lives.
  MariaDbCursor(MariaDbConnection& owner, std::string_view sql) : Cursor(&owner), FConnection(owner) {
    FMy = owner.My();
    if (mysql_real_query(FMy, sql.data(), sql.size()) != 0) owner.Fail("running a statement");
    FResult = mysql_use_result(FMy);
    if (!FResult) {
      if (mysql_field_count(FMy) != 0) Lost("reading a result");
      FRowsAffected = static_cast<int64_t>(mysql_affected_rows(FMy));
      return;
    }
    const unsigned cols = mysql_num_fields(FResult);
    FColumns = mysql_fetch_fields(FResult);
    for (unsigned c = 0; c < cols; ++c) {
      const MYSQL_FIELD& field = FColumns[c];
      FieldInfo info;
      info.Name = field.name;
      info.Type = FieldTypeOf(field, info.Size, info.Precision);
      info.Table = field.org_table ? field.org_table : "";
      info.AutoIncrement = (field.flags & AUTO_INCREMENT_FLAG) != 0;
      // Required only for a NOT NULL column of a real table that is not auto-increment.
      // Expressions have an empty org_table.
      info.Required = (field.flags & NOT_NULL_FLAG) && !info.AutoIncrement && !info.Table.empty();
      FFields.push_back(std::move(info));
    }
  }
  ~MariaDbCursor() override { Detach(); }

  // After the end FResult is null, so later calls answer false; after a release they raise
  // instead. The lengths are needed because a value can hold zero bytes.
  bool Fetch(Row& row) override {
    if (!FResult) {
      if (FReleased) throw EDatabaseError("Cannot read on the " + FConnection.Target() + ": the connection was closed");
      return false;
    }
    MYSQL_ROW values = mysql_fetch_row(FResult);
    if (!values) {
      // The end and a failure look alike here: only the error number tells.
      if (mysql_errno(FMy) != 0) Lost("reading row " + std::to_string(FRowCount + 1) + " of a result");
      FreeResult();
      return false;
    }
    const unsigned long* lengths = mysql_fetch_lengths(FResult);
    const size_t cols = FFields.size();
    row.resize(cols);
    for (size_t c = 0; c < cols; ++c) row[c] = ReadValue(values[c], lengths[c], FColumns[c], FFields[c].Type);
    ++FRowCount;
    return true;
  }

  // mysql_next_result answers 0 when another result follows, -1 when none is left, and more than 0
  // on failure. Clearing FMy afterwards makes Release a no-op, and a second Finish returns after
  // draining nothing.
  void Finish() override {
    Row row;
    while (FResult && Fetch(row)) {
    }
    if (!FMy) return;
    for (;;) {
      const int next = mysql_next_result(FMy);
      if (next > 0) Lost("reading a further result");
      if (next < 0) break;
      ResultPtr further(mysql_store_result(FMy));
      if (!further && mysql_field_count(FMy) != 0) Lost("reading a further result");
    }
    FMy = nullptr;
  }

protected:
  // Errors are ignored here, since it must not raise. FReleased makes a later Fetch raise instead
  // of answering a quiet end.
  void Release() noexcept override {
    if (!FMy) return;
    FReleased = true;
    // Reads and drops the rows not fetched, then the further results, so
    // that the session is ready for its next statement.
    FreeResult();
    while (mysql_next_result(FMy) == 0) {
      if (MYSQL_RES* further = mysql_store_result(FMy)) mysql_free_result(further);
    }
    FMy = nullptr;
  }

private:
  void FreeResult() noexcept {
    if (FResult) mysql_free_result(FResult);
    FResult = nullptr;
  }
  [[noreturn]] void Lost(const std::string& doing) {
    RaiseMySqlError(mysql_errno(FMy), doing, FConnection.Target(), mysql_error(FMy));
  }

  MariaDbConnection& FConnection;
  bool FReleased = false;  // let go before its end: no more rows
  MYSQL* FMy = nullptr;
  MYSQL_RES* FResult = nullptr;
  MYSQL_FIELD* FColumns = nullptr;
};

// Without values the text is sent as it stands, with no marker scan, so a "?" in it stays as
// written.
std::unique_ptr<Cursor> MariaDbConnection::OpenCursor(const std::string& sql, const std::vector<const Param*>& values) {
  if (values.empty()) return std::make_unique<MariaDbCursor>(*this, sql);
  return std::make_unique<MariaDbCursor>(*this, WithLiterals(sql, values));
}

int64_t MariaDbConnection::Run(const std::string& sql, const std::vector<const Param*>& values, ResultSet* result) {
  if (values.empty()) return Query(sql, result);
  return Query(WithLiterals(sql, values), result);
}

// Fields are copied before any row, so an empty result still has them. If Fetch throws, the
// cursor's destructor releases the session's unread results.
int64_t MariaDbConnection::Query(std::string_view sql, ResultSet* result) {
  MariaDbCursor cursor(*this, sql);
  if (result) {
    result->Fields = cursor.Fields();
    result->Rows.clear();
    Row row;
    while (cursor.Fetch(row)) result->Rows.push_back(std::move(row));
  }
  cursor.Finish();
  return cursor.RowsAffected();
}

}  // namespace qen::db
