// Statement execution of TDataBaseConnection: Execute, ExecuteScalar,
// Select and ExecuteScript, with their debug and failure logging.
#include <chrono>

#include "common/Globals.h"
#include "common/Logger.h"
#include "common/Util.h"
#include "connections/Connections.h"
#include "core/Codec.h"
#include "core/SysUtils.h"
#include "platform/dataset/DataPacket.h"

namespace qen {

namespace {

// A statement longer than this is cut in the log (dump inserts run to
// megabytes); LastSQLStatement keeps it whole.
constexpr size_t MaxLoggedStatement = 16 * 1024;

std::string CutForLog(const std::string& sql) {
  if (sql.size() <= MaxLoggedStatement) return sql;
  size_t cut = MaxLoggedStatement;
  while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;  // whole code points
  return sql.substr(0, cut) + " ... (" + std::to_string(sql.size() - cut) + " more bytes)";
}

std::string LogText(const std::string& sql) { return TUtil::AddIndent(CutForLog(sql), 2); }

void Log(const std::string& text, TLogLevel level) {
  if (Logger) Logger->Log(text, level);
}

bool IsLoggedAsBytes(int type) {
  switch (type) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftADT: case ftArray: case ftReference: case ftDataSet:
      return true;
    default:
      return false;
  }
}

void LogParams(const TParams& params, TLogLevel level) {
  if (!Logger || params.Empty()) return;
  TLogParams list;
  for (const auto& p : params) {
    Variant value = p.Value;
    list.push_back(TLogParam{p.Name, IsLoggedAsBytes(p.DataType), [value] { return value; }});
  }
  Logger->Log(&list, level);
}

// The row count written in full: counts past 65535 are common in dumps.
std::string PrettyCount(int64_t value, const std::string& label, const std::string& plural) {
  return std::to_string(value) + (value == 1 || plural.empty() ? label : plural);
}

class Stopwatch {
public:
  TDateTime Elapsed() const {
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FStart).count();
    return ms / MSecsPerDay;
  }

private:
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

std::string Timing(int64_t count, const char* label, const char* plural, TDateTime elapsed) {
  return PrettyCount(count, label, plural) + " en " + TUtil::PrettyTime(elapsed, false);
}

// Field definitions of a result as a client data set takes them: unique
// names, and types it can hold.
void DefineFields(TFieldDefs& defs, const std::vector<db::FieldInfo>& fields, bool required) {
  for (const auto& f : fields) {
    std::string name = f.Name.empty() ? "Column" : f.Name;
    for (int n = 1; defs.Find(name); ++n) name = f.Name + "_" + std::to_string(n);
    auto type = static_cast<TFieldType>(f.Type);
    int size = f.Size;
    if (!IsSupportedFieldType(type)) type = ftWideMemo, size = 0;
    if ((type == ftWideString || type == ftString || type == ftFixedChar || type == ftFixedWideChar) && size <= 0)
      type = ftWideMemo;
    TFieldDef& def = defs.Add(name, type, size, required && f.Required);
    // A decimal's digits; a time's or date-time's digits of a second, so
    // that a table made from these definitions keeps its columns' own.
    if (type == ftFMTBcd || type == ftTime || type == ftDateTime || type == ftTimeStamp) def.Precision = f.Precision;
    if (!f.Table.empty()) def.Origin = f.Table + "." + f.Name;
  }
}

// A value in the form its packet field takes: texts of binary fields as
// bytes, bytes of text fields as text.
void ToPacketForm(db::Row& row, const std::vector<bool>& binary) {
  row.resize(binary.size());
  for (size_t i = 0; i < binary.size(); ++i) {
    Variant& v = row[i];
    if (v.IsString() && binary[i]) {
      std::string_view text = v.AsStringView();
      v = Variant(Bytes(text.begin(), text.end()));
    } else if (v.IsBytes() && !binary[i]) {
      v = Variant(std::string_view(reinterpret_cast<const char*>(v.AsBytes().data()), v.AsBytes().size()));
    }
  }
}

std::vector<bool> BinaryFields(const TFieldDefs& defs) {
  std::vector<bool> binary(static_cast<size_t>(defs.Count()));
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = db::IsBinaryFieldType(defs[static_cast<int>(i)].DataType);
  return binary;
}

// Writes the rows of a result into a packet in server order, releasing each
// row once it is written: the rows shrink as the packet grows, and the
// packet's bytes become the result without a copy.
Bytes WritePacket(const TFieldDefs& defs, std::vector<db::Row>&& rows) {
  dataset_detail::DataPacketWriter writer(defs);
  const std::vector<bool> binary = BinaryFields(defs);
  for (auto& row : rows) {
    ToPacketForm(row, binary);
    writer.WriteRow(row.data());
    db::Row().swap(row);
  }
  rows.clear();
  rows.shrink_to_fit();
  return writer.Finish();
}

bool RowFits(const db::Row& row, const std::vector<db::FieldInfo>& fields) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (!db::ValueFitsField(row[i], fields[i].Type)) return false;
  return true;
}

// The rows of a cursor written into a packet as they are fetched: one row
// is held at a time besides the packet. A field's type comes from the
// engine before any row is read; when a later value does not fit it (a
// number past 32 bits in an integer column, a text that is no date in a
// date column), the field must take another type, as a fully fetched
// result gives it: the rows written so far are read back from the packet,
// the rest fetched, and the whole result fitted and written again. That
// happens only for such odd stored values.
Bytes StreamPacket(db::Cursor& cursor, bool required, TFieldDefs& defs) {
  std::vector<db::FieldInfo> fields = cursor.Fields();
  DefineFields(defs, fields, required);
  const std::vector<bool> binary = BinaryFields(defs);
  Bytes packet;
  db::Row row;
  {
    dataset_detail::DataPacketWriter writer(defs);
    bool refit = false;
    while (cursor.Fetch(row)) {
      if (!RowFits(row, fields)) {
        refit = true;
        break;
      }
      ToPacketForm(row, binary);
      writer.WriteRow(row.data());
    }
    packet = writer.Finish();
    if (!refit) {
      cursor.Finish();
      return packet;
    }
  }
  db::ResultSet all;
  all.Fields = std::move(fields);
  {
    dataset_detail::PacketContent written = dataset_detail::ReadDataPacket(
        std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
    Bytes().swap(packet);
    const size_t count = all.Fields.size();
    all.Rows.reserve(written.Rows->size() + 1);
    for (size_t r = 0; r < written.Rows->size(); ++r) {
      const Variant* values = written.Rows->Values(r);
      all.Rows.emplace_back(values, values + count);
    }
  }
  do {
    all.Rows.push_back(std::move(row));
  } while (cursor.Fetch(row));
  cursor.Finish();
  db::FitFieldsToValues(all);
  defs.Clear();
  DefineFields(defs, all.Fields, required);
  return WritePacket(defs, std::move(all.Rows));
}

}  // namespace

std::string TDataBaseConnection::GetFixedStatement(const std::string& AStmt) {
  std::string result = AStmt;
  if (FParseQueryBeforeRun) {
    const std::string prefix = GetPrefix();
    const std::string suffix = GetSuffix();
    std::string out;
    out.reserve(result.size());
    bool inLiteral = false;
    for (char c : AStmt) {
      if (c == '\'') inLiteral = !inLiteral;
      if (!inLiteral && c == '[') out += prefix;
      else if (!inLiteral && c == ']') out += suffix;
      else out.push_back(c);
    }
    result = std::move(out);
  }
  if (BackslashEscapesInLiterals()) {
    std::string out;
    out.reserve(result.size());
    bool inLiteral = false;
    for (char c : result) {
      if (c == '\'') inLiteral = !inLiteral;
      out.push_back(c);
      if (inLiteral && c == '\\') out.push_back('\\');
    }
    result = std::move(out);
  }
  return result;
}

const std::string& TDataBaseConnection::FixedStatementWithParams(const std::string& statement) {
  db::TextCache<std::string>& kept = FFixedStatements[FParseQueryBeforeRun ? 1 : 0];
  if (const std::string* fixed = kept.Find(statement)) return *fixed;
  return kept.Add(statement, GetFixedStatement(statement));
}

void TDataBaseConnection::AssignParams(const TParams* params, TDataBaseQuery& query) {
  if (!params) return;
  query.SetParamCheck(true);
  query.SetAutoPrepare(true);
  for (auto& target : query.GetParams()) {
    const TParam* source = params->Find(target.Name);
    if (!source) continue;
    target.DataType = source->DataType;
    target.Name = source->Name;
    // A memo travels as text; a null memo stays null, never the empty text.
    if ((source->DataType == ftMemo || source->DataType == ftWideMemo) && !source->Value.IsClear())
      target.Value = Variant(source->Value.ToString());
    else
      target.Value = source->Value;
  }
}

void TDataBaseConnection::Execute(const std::string& statement, const TParams* params) {
  if (statement.empty()) return;
  std::unique_ptr<TDataBaseQuery> query = CreateDBQuery();
  query->SetSQL(params ? FixedStatementWithParams(statement) : GetFixedStatement(statement));
  const std::string sql = query->GetSQL();
  // Built only for a log that writes it.
  const auto logText = [&sql] { return LogText(sql); };
  const bool debug = GlobalSQLDebug || FSQLDebug;
  try {
    if (!FNoUseParamsForExecute) AssignParams(params, *query);
    if (debug) {
      Log(logText(), llDebug);
      LogParams(query->GetParams(), llDebug);
    }
    if (GlobalSQLLog) Log(logText(), llVirtualWallet);
    Stopwatch watch;
    try {
      query->ExecSQL();
    } catch (const std::exception& e) {
      if (!debug) Log(logText(), llDebug);
      Log(e.what(), llError);
      LogParams(query->GetParams(), llError);
      throw;
    }
    if (debug) Log(Timing(query->AffectedRows(), " fila afectada", " filas afectadas", watch.Elapsed()), llDebug);
  } catch (...) {
    FLastSQLStatement = sql;
    ForgetColumnsAfter(sql);
    throw;
  }
  FLastSQLStatement = sql;
  ForgetColumnsAfter(sql);
}

void TDataBaseConnection::Execute(const std::string& statement, const std::vector<Variant>& values,
                                  const TParams* params) {
  Execute(TUtil::FormatSQL(statement, values), params);
}

std::string TDataBaseConnection::GetStatementWithLimit(const std::string& statement, int limit) {
  return statement + " LIMIT " + std::to_string(limit);
}

void TDataBaseConnection::Execute(const std::string& statement, int limit, const TParams* params) {
  Execute(Trim(GetStatementWithLimit(Trim(statement), limit)), params);
}

Variant TDataBaseConnection::ExecuteScalar(const std::string& statement, const TParams* params) {
  std::unique_ptr<TDataBaseQuery> query = CreateDBQuery();
  query->SetSQL(params ? FixedStatementWithParams(statement) : GetFixedStatement(statement));
  const std::string sql = query->GetSQL();
  // Built only for a log that writes it.
  const auto logText = [&sql] { return LogText(sql); };
  const bool debug = GlobalSQLDebug || FSQLDebug;
  Variant result;
  try {
    AssignParams(params, *query);
    if (debug) Log(logText(), llDebug);
    Stopwatch watch;
    try {
      query->Open();
    } catch (const std::exception& e) {
      if (!debug) Log(logText(), llDebug);
      Log(e.what(), llError);
      throw;
    }
    db::Query& data = query->GetDataSet();
    if (debug) {
      data.Last();
      TDateTime elapsed = watch.Elapsed();
      data.First();
      Log(Timing(static_cast<int64_t>(data.RecordCount()), " fila leída", " filas leídas", elapsed), llDebug);
    }
    result = data.Fields().empty() ? Variant::Null() : data.Value(0);
  } catch (...) {
    FLastSQLStatement = sql;
    throw;
  }
  FLastSQLStatement = sql;
  return result;
}

Variant TDataBaseConnection::ExecuteScalar(const std::string& statement, const std::vector<Variant>& values,
                                           const TParams* params) {
  return ExecuteScalar(TUtil::FormatSQL(statement, values), params);
}

Variant TDataBaseConnection::ExecuteScalar(const std::vector<std::string>& statement, const TParams* params) {
  return ExecuteScalar(TUtil::ConcatLn(statement), params);
}

Variant TDataBaseConnection::ExecuteScalar(const std::vector<std::string>& statement, const std::vector<Variant>& values,
                                           const TParams* params) {
  return ExecuteScalar(TUtil::FormatSQL(TUtil::ConcatLn(statement), values), params);
}

Variant TDataBaseConnection::Select(const std::string& queryText, const TParams* params) {
  std::unique_ptr<TDataBaseQuery> query = CreateDBQuery();
  query->SetSQL(params ? FixedStatementWithParams(queryText) : GetFixedStatement(queryText));
  const std::string sql = query->GetSQL();
  // Built only for a log that writes it.
  const auto logText = [&sql] { return LogText(sql); };
  const bool debug = GlobalSQLDebug || FSQLDebug;
  Variant packet;
  try {
    AssignParams(params, *query);
    if (debug) Log(logText(), llDebug);
    if (GlobalSQLLog) Log(logText(), llVirtualWallet);
    Stopwatch watch;
    TFieldDefs defs;
    size_t rowCount = 0;
    try {
      db::Query& data = query->GetDataSet();
      auto* engineQuery = dynamic_cast<TEngineQuery*>(query.get());
      if (engineQuery) {
        // Rows go from the engine straight into the packet's bytes.
        std::unique_ptr<db::Cursor> cursor = data.OpenCursor();
        packet = Variant(StreamPacket(*cursor, engineQuery->Options().RequiredFields, defs));
        rowCount = cursor->RowCount();
      } else {
        query->Open();
        DefineFields(defs, data.Fields(), FRequiredFields);
        std::vector<db::Row> rows = std::move(data.TakeResult().Rows);
        rowCount = rows.size();
        packet = Variant(WritePacket(defs, std::move(rows)));
      }
    } catch (const std::exception& e) {
      if (!debug) Log(logText(), llDebug);
      Log(e.what(), llError);
      throw;
    }
    if (debug) Log(Timing(static_cast<int64_t>(rowCount), " fila leída", " filas leídas", watch.Elapsed()), llDebug);
  } catch (...) {
    FLastSQLStatement = sql;
    throw;
  }
  FLastSQLStatement = sql;
  return packet;
}

Variant TDataBaseConnection::Select(const std::string& queryText, const std::vector<Variant>& values,
                                    const TParams* params) {
  return Select(TUtil::FormatSQL(queryText, values), params);
}

Variant TDataBaseConnection::Select(const std::vector<std::string>& queryText, const TParams* params) {
  return Select(TUtil::ConcatLn(queryText), params);
}

Variant TDataBaseConnection::Select(const std::vector<std::string>& queryText, const std::vector<Variant>& values,
                                    const TParams* params) {
  return Select(TUtil::FormatSQL(TUtil::ConcatLn(queryText), values), params);
}

void TDataBaseConnection::ExecuteScript(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  stream.SetPosition(0);
  ExecuteScript(stream);
}

}  // namespace qen
