/*
 * Holds the engine-independent part of the database layer. It covers parameter lookup, the
 * connection's field-type map applied to fetched rows, and cursors that register with their
 * connection so Close can release them. It also covers scripts run statement by statement under
 * transaction rules, and Query, which parses markers, binds values by name and keeps a whole
 * result for row navigation. Where an engine offers no cursor or prepared statement of its own,
 * OpenCursor and Prepare here fall back to Run. Parsed results are cached per connection and
 * checked against the current dialect.
 */
#include "platform/db/Connection.h"

#include <algorithm>
#include <sstream>

#include "core/Codec.h"
#include "core/Exception.h"
#include "platform/db/Cancel.h"
#include "platform/db/ValueText.h"

namespace qen::db {

bool IsTextFieldType(int t) {
  switch (t) {
    case ft::String: case ft::Memo: case ft::FmtMemo: case ft::FixedChar: case ft::WideString:
    case ft::FixedWideChar: case ft::WideMemo: case ft::Guid:
      return true;
    default:
      return false;
  }
}

bool IsBinaryFieldType(int t) {
  switch (t) {
    case ft::Bytes: case ft::VarBytes: case ft::Blob: case ft::Graphic:
      return true;
    default:
      return false;
  }
}

// Compares names with SameText; the first match wins.
Param* Params::Find(std::string_view name) {
  for (auto& p : FItems)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

const Param* Params::Find(std::string_view name) const {
  for (auto& p : FItems)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

Param& Params::ParamByName(std::string_view name) {
  if (Param* p = Find(name)) return *p;
  throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
}

Param& Params::Add(std::string_view name, int dataType, Variant value) {
  // An existing name returns the existing parameter unchanged, and the dataType and value given
  // are ignored.
  if (Param* p = Find(name)) return *p;
  FItems.push_back(Param{std::string(name), dataType, std::move(value)});
  return FItems.back();
}

int ResultSet::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (SameText(Fields[i].Name, name)) return static_cast<int>(i);
  // Returns -1 when the name is absent, and the caller decides whether that is an error.
  return -1;
}

void DataTypeMap::AddFieldNameRule(std::string fieldName, int fieldType, int fieldLength) {
  FRules.push_back(DataTypeRule{std::move(fieldName), fieldType, fieldLength});
}

namespace {

Variant ConvertTo(const Variant& v, int type) {
  // A clear value becomes Null for every target type, before any conversion is tried.
  if (v.IsClear()) return Variant::Null();
  switch (type) {
    case ft::Smallint: case ft::Integer: case ft::Word: case ft::AutoInc: case ft::Shortint: case ft::Byte:
      return Variant(v.ToInt());
    case ft::Largeint: case ft::LongWord:
      return Variant::FromInt64(v.ToInt64());
    case ft::Boolean:
      return Variant(v.ToBool());
    case ft::Float: case ft::Single: case ft::Extended:
      return Variant(v.ToDouble());
    case ft::FMTBcd:
      return v.ToDecimal();
    case ft::Currency: case ft::BCD:
      return Variant(v.ToCurrency());
    case ft::Date: case ft::Time: case ft::DateTime: case ft::TimeStamp:
      // A value that is already a Date is kept; anything else is converted through a microsecond
      // stamp.
      return v.Type() == VarType::Date ? v : Variant::FromUSecStamp(v.ToUSecStamp());
    default:
      if (IsBinaryFieldType(type)) {
        if (v.IsBytes()) return v;
        std::string s = v.ToString();
        return Variant(Bytes(s.begin(), s.end()));
      }
      // Text targets take a byte value byte for byte rather than through ToString.
      if (v.IsBytes()) return Variant(std::string(v.AsBytes().begin(), v.AsBytes().end()));
      return Variant(v.ToString());
  }
}

}  // namespace

namespace {

// The rules of a map resolved against one result's fields: which field
// takes which type, and each value converted as its row is read.
class FieldRetyping {
public:
  FieldRetyping(const std::vector<DataTypeRule>& rules, std::vector<FieldInfo>& fields) {
    for (size_t c = 0; c < fields.size(); ++c) {
      FieldInfo& f = fields[c];
      const DataTypeRule* rule = nullptr;
      for (const auto& r : rules)
        if (SameText(r.FieldName, f.Name)) rule = &r;  // the last rule added wins
      if (!rule) continue;
      if (rule->FieldLength >= 0) f.Size = rule->FieldLength;
      if (rule->FieldType == f.Type) continue;
      f.Type = rule->FieldType;
      FColumns.push_back(c);
    }
  }
  bool Empty() const { return FColumns.empty(); }
  // Converts the retyped values of one row (rowNumber counts from 1).
  void Apply(const std::vector<FieldInfo>& fields, Row& row, size_t rowNumber) const {
    for (size_t c : FColumns) {
      const FieldInfo& f = fields[c];
      try {
        row[c] = ConvertTo(row[c], f.Type);
      } catch (const Exception& e) {
        // Reports the column, the table when known, and the row, so one bad value in a large
        // result can be found.
        throw EDatabaseError("Cannot convert the value of column '" + f.Name + "'" +
                             (f.Table.empty() ? std::string() : " of table '" + f.Table + "'") + " in row " +
                             std::to_string(rowNumber) + " to field type " + std::to_string(f.Type) + ": " +
                             e.Message());
      }
    }
  }

private:
  std::vector<size_t> FColumns;
};

// A cursor whose rows pass through a connection's type map.
class MappedCursor final : public Cursor {
public:
  MappedCursor(std::unique_ptr<Cursor> inner, const DataTypeMap& map)
      : Cursor(nullptr), FInner(std::move(inner)), FRetyping(map.Rules(), (FFields = FInner->Fields())) {}

  bool Fetch(Row& row) override {
    if (!FInner->Fetch(row)) return false;
    // Counts the row before Apply, so the first row is reported as row 1.
    ++FRowCount;
    FRetyping.Apply(FFields, row, FRowCount);
    return true;
  }
  void Finish() override { FInner->Finish(); }

protected:
  void Release() noexcept override {}

private:
  std::unique_ptr<Cursor> FInner;
  FieldRetyping FRetyping;
};

// For engines without a cursor of their own: the whole result, fetched
// through Run, handed out row by row.
class FetchedCursor final : public Cursor {
public:
  // Rows are moved out one at a time, and Finish skips the rest by moving the position to the end.
  explicit FetchedCursor(ResultSet result, int64_t affected) : Cursor(nullptr), FResult(std::move(result)) {
    FFields = FResult.Fields;
    FRowsAffected = affected;
  }
  bool Fetch(Row& row) override {
    if (FRowCount >= FResult.Rows.size()) return false;
    row = std::move(FResult.Rows[FRowCount++]);
    return true;
  }
  void Finish() override { FRowCount = FResult.Rows.size(); }

protected:
  void Release() noexcept override {}

private:
  ResultSet FResult;
};

}  // namespace

void DataTypeMap::Apply(ResultSet& result) const {
  if (FRules.empty()) return;
  FieldRetyping retyping(FRules, result.Fields);
  if (retyping.Empty()) return;
  // Row numbers passed to Apply start at 1, matching the row numbers in cursor error messages.
  for (size_t r = 0; r < result.Rows.size(); ++r) retyping.Apply(result.Fields, result.Rows[r], r + 1);
}

Cursor::Cursor(Connection* owner) : FOwner(owner) {
  // Registration lets Connection::ReleaseCursors reach every live cursor of the session.
  if (FOwner) FOwner->FCursors.push_back(this);
}

Cursor::~Cursor() {
  if (!FOwner) return;
  auto& list = FOwner->FCursors;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Unregisters first and then releases, so a later destructor call finds no owner and leaves the
// list alone.
void Cursor::Detach() noexcept {
  if (FOwner) {
    auto& list = FOwner->FCursors;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    FOwner = nullptr;
  }
  Release();
}

// Clears each cursor's owner, so the cursor objects stay valid but their destructors no longer
// touch this list.
void Connection::ReleaseCursors() noexcept {
  for (Cursor* c : FCursors) {
    c->Release();
    c->FOwner = nullptr;
  }
  FCursors.clear();
}

std::unique_ptr<Cursor> Connection::OpenCursor(const std::string& sql, const std::vector<const Param*>& values) {
  ResultSet result;
  const int64_t affected = Run(sql, values, &result);
  return std::make_unique<FetchedCursor>(std::move(result), affected);
}

int64_t Connection::ReadAll(const std::string& sql, const std::vector<const Param*>& values, ResultSet& result) {
  // Reads through OpenCursor, so engines with a real cursor take the same path; the rows affected
  // are read only after Finish.
  std::unique_ptr<Cursor> cursor = OpenCursor(sql, values);
  result.Fields = cursor->Fields();
  result.Rows.clear();
  Row row;
  while (cursor->Fetch(row)) result.Rows.push_back(std::move(row));
  cursor->Finish();
  return cursor->RowsAffected();
}

void Connection::Open() {
  if (IsConnected()) return;
  DoConnect();
  if (!AfterConnect) return;
  // If AfterConnect throws, the session is closed again and the same exception is rethrown.
  try {
    AfterConnect(*this);
  } catch (...) {
    // A session that could not be set up is not handed out half-made.
    DoDisconnect();
    throw;
  }
}

void Connection::Close() {
  // Cursors are released and statements dropped before the disconnect, so none of them outlives
  // its session.
  ReleaseCursors();
  FStatements.Clear();
  if (IsConnected()) DoDisconnect();
}

namespace {

// For engines without prepared statements of their own.
class RunEachTime final : public PreparedStatement {
public:
  RunEachTime(Connection& owner, std::string sql) : FOwner(owner), FSql(std::move(sql)) {}
  int64_t Execute(const std::vector<const Param*>& values) override { return FOwner.Run(FSql, values, nullptr); }

private:
  Connection& FOwner;
  std::string FSql;
};

}  // namespace

std::unique_ptr<PreparedStatement> Connection::Prepare(const std::string& sql) {
  return std::make_unique<RunEachTime>(*this, sql);
}

int64_t Connection::RunPrepared(const std::string& sql, const std::vector<const Param*>& values) {
  EnsureConnected();
  // Prepared statements are cached by their SQL text until Close clears them, so each session
  // prepares a text once.
  PreparedStatement* statement = FStatements.Find(sql);
  if (!statement) statement = &FStatements.Add(sql, Prepare(sql));
  return statement->Execute(values);
}

std::shared_ptr<const ParsedSql> Connection::Parsed(const std::string& sql) {
  const Dialect dialect = GetDialect();
  // A cached parse is reused only when it was made for the current dialect.
  if (auto* kept = FParsed.Find(sql); kept && kept->first == dialect) return kept->second;
  auto parsed = std::make_shared<const ParsedSql>(ParseParams(sql, dialect));
  // A text without markers is run as it stands and seldom again.
  if (!parsed->Names.empty()) FParsed.Add(sql, {dialect, parsed});
  return parsed;
}

void Connection::RollbackScriptTransaction() {
  if (InTransaction()) Rollback();
}

void Connection::RunScript(std::string_view text) {
  std::istringstream in{std::string(text)};
  RunScript(in);
}

// In whole mode, a script with no caller transaction runs inside one transaction of its own. The
// script's own transaction statements are then skipped so they cannot end that transaction early.
// The stream is read in 1 MiB chunks and fed to the splitter.
void Connection::RunScript(std::istream& in) {
  EnsureConnected();
  const bool callerTransaction = InTransaction();
  const bool whole = RunsScriptsWhole();
  if (whole && !callerTransaction) StartTransaction();
  ScriptSplitter splitter(GetDialect(), [this, whole](std::string_view statement, size_t line) {
    if (whole && IsScriptTransactionStatement(statement)) return;
    // A cancel is obeyed between statements (and, on a server the wait
    // reaches, inside one: Cancel.h), not only once the script ran through.
    if (CancelRequested()) Abort();
    try {
      ExecuteDirect(statement);
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      const std::string message = "Script statement at line " + std::to_string(line) + " failed: " + e.Message();
      // A caller may run the script again once the other session is done.
      if (dynamic_cast<const ELockConflict*>(&e)) throw ELockConflict(message);
      throw EDatabaseError(message);
    }
  });
  try {
    std::string chunk(1 << 20, '\0');
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      std::streamsize got = in.gcount();
      if (got <= 0) break;
      splitter.Feed(std::string_view(chunk.data(), static_cast<size_t>(got)));
    }
    if (in.bad()) throw EInOutError("Could not read the script stream");
    splitter.Finish();
    // Commits only the script's own transaction, and only if it is still open.
    if (whole && !callerTransaction && InTransaction()) Commit();
  } catch (...) {
    // Rolls back only when the transaction was not the caller's; a transaction the caller started
    // is left to the caller.
    if (!callerTransaction && IsConnected()) {
      try {
        RollbackScriptTransaction();
      } catch (...) {
        // The script's own error is the one the caller needs to see.
      }
    }
    throw;
  }
}

void Query::SetConnection(Connection* connection) {
  Close();
  FConnection = connection;
  // Another engine may read the markers otherwise.
  FParsed.reset();
}

void Query::SetSQL(std::string text) {
  Close();
  FSQL = std::move(text);
  Reparse();
}

void Query::SetParamCheck(bool value) {
  FParamCheck = value;
  Reparse();
}

namespace {

// Whether params are already those the names give, in order: each name
// once, whatever its case.
bool ParamsMatch(const Params& params, const std::vector<std::string>& names) {
  // For example, markers [a, b, a] match params [a, b]: a and b advance next to 2, and the second
  // a was already seen. Markers [a] with params [a, b] fail because next stops at 1.
  size_t next = 0;
  for (const auto& name : names) {
    if (next < params.Count() && SameText(params[next].Name, name)) {
      ++next;
      continue;
    }
    bool seen = false;
    for (size_t i = 0; i < next && !seen; ++i) seen = SameText(params[i].Name, name);
    if (!seen) return false;
  }
  return next == params.Count();
}

}  // namespace

void Query::Reparse() {
  // With ParamCheck off, the text is not parsed and the parameters are left untouched.
  if (!FParamCheck) {
    FParsed.reset();
    return;
  }
  FParsed = FConnection ? FConnection->Parsed(FSQL)
                        : std::make_shared<const ParsedSql>(ParseParams(FSQL, Dialect::Sqlite));
  if (ParamsMatch(FParams, FParsed->Names)) return;
  Params fresh;
  // Rebuilds the list in marker order with each name once, copying over any parameter of the same
  // name so values set before survive.
  for (const auto& name : FParsed->Names) {
    Param& p = fresh.Add(name);
    if (const Param* old = FParams.Find(name)) p = *old;  // keep values set before
  }
  FParams = std::move(fresh);
}

std::shared_ptr<const ParsedSql> Query::Runnable(Connection& c) const {
  // With ParamCheck off, the text is sent as it stands and binds nothing.
  if (!FParamCheck) return std::make_shared<const ParsedSql>(ParsedSql{FSQL, {}});
  return FParsed ? FParsed : c.Parsed(FSQL);
}

Connection& Query::Checked() const {
  if (!FConnection) throw EDatabaseError("The query has no database connection");
  return *FConnection;
}

std::vector<const Param*> Query::Bindings(const ParsedSql& parsed) const {
  // Yields one binding per marker occurrence, so a name used twice binds the same Param. A name
  // with no parameter binds a default Param.
  static const Param unbound{};
  std::vector<const Param*> out;
  out.reserve(parsed.Names.size());
  for (const auto& name : parsed.Names) {
    const Param* p = FParams.Find(name);
    out.push_back(p ? p : &unbound);
  }
  return out;
}

int64_t Query::ExecSQL() {
  Connection& c = Checked();
  Close();
  c.EnsureConnected();
  if (!FParamCheck) {
    c.ExecuteDirect(FSQL);
    // A directly executed text reports -1, because no count is taken from ExecuteDirect.
    FRowsAffected = -1;
    return FRowsAffected;
  }
  const std::shared_ptr<const ParsedSql> parsed = Runnable(c);
  // A statement with parameters is prepared once per session and reused.
  if (AutoPrepare && !parsed->Names.empty()) FRowsAffected = c.RunPrepared(parsed->Text, Bindings(*parsed));
  else FRowsAffected = c.Run(parsed->Text, Bindings(*parsed), nullptr);
  return FRowsAffected;
}

void Query::Open() {
  Connection& c = Checked();
  // Close first drops any earlier result and sets Eof, so a failing Run leaves the query closed.
  Close();
  c.EnsureConnected();
  const std::shared_ptr<const ParsedSql> parsed = Runnable(c);
  ResultSet result;
  FRowsAffected = c.Run(parsed->Text, Bindings(*parsed), &result);
  detail::FitFieldsToValues(result);
  c.TypeMap().Apply(result);
  FResult = std::move(result);
  FActive = true;
  First();
}

std::unique_ptr<Cursor> Query::OpenCursor() {
  Connection& c = Checked();
  Close();
  c.EnsureConnected();
  const std::shared_ptr<const ParsedSql> parsed = Runnable(c);
  std::unique_ptr<Cursor> cursor = c.OpenCursor(parsed->Text, Bindings(*parsed));
  FRowsAffected = cursor->RowsAffected();
  // Wraps the cursor only when the connection has type rules; RowsAffected is read before
  // wrapping.
  if (c.TypeMap().Rules().empty()) return cursor;
  return std::make_unique<MappedCursor>(std::move(cursor), c.TypeMap());
}

void Query::Close() {
  FActive = false;
  FResult = ResultSet{};
  FRow = 0;
  FEof = true;
}

ResultSet Query::TakeResult() {
  ResultSet r = std::move(FResult);
  Close();
  return r;
}

int Query::FieldByName(std::string_view name) const {
  int i = FResult.FieldIndex(name);
  if (i < 0) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return i;
}

const Variant& Query::Value(int field) const {
  if (!FActive) throw EDatabaseError("Cannot read a field of a closed query");
  if (field < 0 || static_cast<size_t>(field) >= FResult.Fields.size())
    throw EDatabaseError("Field index " + std::to_string(field) + " out of range");
  static const Variant null = Variant::Null();
  // Past the last row, for example on an empty result, a Null is returned instead of an error.
  if (FRow >= FResult.Rows.size()) return null;
  return FResult.Rows[FRow][static_cast<size_t>(field)];
}

void Query::SetValue(int field, Variant value) {
  if (!FActive || FRow >= FResult.Rows.size()) throw EDatabaseError("The query has no current row");
  if (field < 0 || static_cast<size_t>(field) >= FResult.Fields.size())
    throw EDatabaseError("Field index " + std::to_string(field) + " out of range");
  FResult.Rows[FRow][static_cast<size_t>(field)] = std::move(value);
}

void Query::First() {
  FRow = 0;
  FEof = FResult.Rows.empty();
}

void Query::Next() {
  // Stays on the last row and only sets Eof, so FRow never points past the rows.
  if (FRow + 1 < FResult.Rows.size()) {
    ++FRow;
    return;
  }
  FEof = true;
}

void Query::Last() {
  // On an empty result, FRow stays 0 and Eof is set.
  FRow = FResult.Rows.empty() ? 0 : FResult.Rows.size() - 1;
  FEof = FResult.Rows.empty();
}

bool Query::Eof() const { return !FActive || FEof; }

}  // namespace qen::db
