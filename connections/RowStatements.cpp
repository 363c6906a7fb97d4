// Row statements of TDataBaseConnection: INSERT, UPDATE and DELETE built from
// the table's cached columns, the statement literals of parameter values,
// and the small row readers (by ID, by UUID, last inserted ID).

#include "common/DataSetUtils.h"
#include "common/Util.h"
#include "connections/Connections.h"
#include "connections/ScopedFlag.h"
#include "connections/SchemaCache.h"
#include "core/Codec.h"
#include "core/DateTime.h"
#include "core/Decimal.h"
#include "core/FormatFloat.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

namespace {

// Row statement texts a connection keeps (see TBuiltRowStatement); past
// this many, it starts over. A store's programs use a few dozen tables.
constexpr size_t MaxBuiltRowStatements = 256;

bool IsBlobType(int type) {
  switch (type) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftStream:
      return true;
    default:
      return false;
  }
}

// Blobs always travel as bound parameters: as a hex literal a large archive
// doubles in size and can pass the server's packet limit.
bool IsBoundAlways(const TParam& p) { return IsBlobType(p.DataType) || (p.DataType == ftUnknown && p.Value.IsBytes()); }

[[noreturn]] void RaiseNoPrimaryKey(const std::string& table) {
  throw Exception(FormatSQL("La tabla {0:s} no tiene definida una llave primaria. Por favor, verifique la estructura",
                            {Variant(table)}));
}

// A key column without a value would make UPDATE and DELETE touch every
// row with a NULL key (none) or, missing from the WHERE list, every row.
[[noreturn]] void RaiseMissingKey(const std::string& table, const std::string& column) {
  throw Exception(FormatSQL("Falta el valor de la llave primaria {1:s} de la tabla {0:s}; no se modificó ningún registro",
                            {Variant(table), Variant(column)}));
}

std::string Hex(const Bytes& b, TDriverOption driver) {
  std::string hex = BytesToHexString(b);
  switch (driver) {
    case drMySQL: case drSQLite: return "X'" + hex + "'";
    case drMSSQL: return "0x" + hex;
    default: return hex;
  }
}

Bytes AsBytes(const Variant& v) {
  if (v.IsBytes()) return v.AsBytes();
  std::string s = v.ToString();
  return Bytes(s.begin(), s.end());
}

// A number that loses nothing: a decimal digit for digit (its scale kept),
// a Currency's four decimals without their trailing zeros, a double in the
// general form with the shortest digits that read back as it.
std::string NumberLiteral(const Variant& v) {
  if (v.IsDecimal()) return std::string(v.DecimalText());
  if (v.Type() == VarType::Currency) return CurrToStr(v.ToCurrency(), TFormatSettings::Invariant());
  return ShortestFloatText(v.ToDouble());
}

// What a row statement's text depends on besides the table's columns: its
// kind, the options, the table name as written and, per parameter, its
// name and whether it is null.
std::string RowStatementKey(char kind, bool excludeNulls, bool ignoreAutoIncrement, const std::string& table,
                            const TParams& params) {
  std::string key;
  key.reserve(table.size() + 16 * params.Count() + 4);
  key += kind;
  key += excludeNulls ? '1' : '0';
  key += ignoreAutoIncrement ? '1' : '0';
  key += table;
  for (const TParam& p : params) {
    key += '\x1f';
    key += p.Value.IsClear() ? '0' : '1';
    key += p.Name;
  }
  return key;
}

// Literals of a value's microsecond stamp, exact over the whole range.
// A date literal's text: "yyyy-mm-dd".
std::string DateLiteralText(int64_t stamp) { return TUtil::StrDbDate(static_cast<double>(USecStampDay(stamp))); }

// A time literal's text: "hh:nn:ss" and the fraction of a second the value
// holds (milliseconds, or microseconds from a column that keeps them).
std::string TimeLiteralText(int64_t stamp) { return TimeOfDayText(USecStampTimeOfDay(stamp), 6); }

// A date-time literal's text: with its milliseconds always, as
// StrDbDateTimeMilliSeconds writes them ("yyyy-mm-dd hh:nn:ss.zzz"), and
// microseconds when it has them.
std::string DateTimeLiteralText(int64_t stamp) {
  std::string text = DateLiteralText(stamp) + " " + TimeLiteralText(stamp);
  if (USecStampTimeOfDay(stamp) % 1000000 == 0) text += ".000";
  return text;
}

}  // namespace

const std::string* TDataBaseConnection::BuiltRowStatement(const std::string& key, const TDBTablePtr& table) {
  auto it = FBuiltRowStatements.find(key);
  if (it == FBuiltRowStatements.end() || it->second.Table != table) return nullptr;
  return &it->second.Text;
}

void TDataBaseConnection::KeepRowStatement(const std::string& key, TDBTablePtr table, const std::string& text) {
  // Many tables and column sets (a long session of ad-hoc saves): start over.
  if (FBuiltRowStatements.size() >= MaxBuiltRowStatements) FBuiltRowStatements.clear();
  FBuiltRowStatements[key] = TBuiltRowStatement{std::move(table), text};
}

TDBSchema& TDataBaseConnection::Schema() { return DBSchemas.GetItem(SchemaKey(*FConnection)); }

void TDataBaseConnection::ForgetColumnsAfter(const std::string& statement) {
  bool unknown = false;
  const std::string table = DDLTableName(statement, unknown);
  if (unknown) Schema().Tables().Clear();
  else if (!table.empty()) Schema().Tables().Remove(table);
}

std::string TDataBaseConnection::GetSQLParamValue(const TParam& param) {
  const Variant& v = param.Value;
  if (v.IsClear()) return "Null";
  switch (param.DataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: {
      std::string text = v.ToString();
      // A size of 0 means "not set": the text is then written whole.
      if (param.Size > 0 && Utf8Length(text) > static_cast<size_t>(param.Size))
        text = Utf8Copy(text, 0, static_cast<size_t>(param.Size));
      return GetTextLiteral(text);
    }
    case ftMemo: case ftFmtMemo: case ftWideMemo:
      return GetTextLiteral(v.ToString());
    case ftSmallint: case ftInteger: case ftWord: case ftShortint: case ftByte: case ftAutoInc:
    case ftLargeint: case ftLongWord:
      return std::to_string(v.ToInt64());
    case ftBoolean:
      return v.ToBool() ? "1" : "0";
    case ftFMTBcd:
      return NumberLiteral(v.ToDecimal());
    case ftFloat: case ftCurrency: case ftBCD: case ftExtended: case ftSingle:
      return NumberLiteral(v);
    case ftDate:
      return "'" + DateLiteralText(v.ToUSecStamp()) + "'";
    case ftTime:
      return "'" + TimeLiteralText(v.ToUSecStamp()) + "'";
    case ftDateTime: case ftTimeStamp:
      return "'" + DateTimeLiteralText(v.ToUSecStamp()) + "'";
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftStream:
      return Hex(AsBytes(v), GetDriver());
    default:
      break;
  }
  // Other types (GUID, no declared type): written by the kind of value.
  switch (v.Type()) {
    case VarType::Integer: case VarType::Int64: return std::to_string(v.ToInt64());
    case VarType::Boolean: return v.ToBool() ? "1" : "0";
    case VarType::Double: case VarType::Currency: case VarType::Decimal: return NumberLiteral(v);
    case VarType::Date: return "'" + DateTimeLiteralText(v.ToUSecStamp()) + "'";
    case VarType::Bytes: return Hex(v.AsBytes(), GetDriver());
    default: return GetTextLiteral(v.ToString());
  }
}

std::string TDataBaseConnection::GetSqlInsertSatatement(const std::string& ATableName, const TParams& AParams,
                                                        bool AExcludeNulls) {
  TDBTablePtr table = Schema().Tables().GetSafeTable(ATableName, *FConnection);
  // With literal values the text changes with every row: nothing to keep.
  std::string key;
  if (!FNoUseParamsForExecute) {
    key = RowStatementKey('I', AExcludeNulls, FIgnoreAutoIncrement, ATableName, AParams);
    if (const std::string* built = BuiltRowStatement(key, table)) return *built;
  }
  const std::string prefix = GetPrefix();
  const std::string suffix = GetSuffix();
  std::string names, values;
  for (const TDBColumn& column : table->Columns()) {
    if (column.Extra() == "auto_increment" && !FIgnoreAutoIncrement) continue;
    const TParam* p = AParams.Find(column.Name());
    if (!p) continue;
    if (AExcludeNulls && p->Value.IsClear()) continue;
    names += prefix + column.Name() + suffix + ", ";
    if (FNoUseParamsForExecute && !IsBoundAlways(*p)) values += GetSQLParamValue(*p) + ", ";
    else values += ":" + column.Name() + ", ";
  }
  if (names.size() >= 2) names.resize(names.size() - 2);
  if (values.size() >= 2) values.resize(values.size() - 2);
  std::string text = FormatSQL("INSERT INTO {0}{2}{1}({3}) VALUES({4:nfq})",
                               {Variant(prefix), Variant(suffix), Variant(ATableName), Variant(names), Variant(values)});
  if (!key.empty()) KeepRowStatement(key, std::move(table), text);
  return text;
}

std::string TDataBaseConnection::GetSqlInsertSatatement(const std::string& ATableName, const TDataSet& AFields,
                                                        bool AExcludeNulls) {
  return GetSqlInsertSatatement(ATableName, *CreateDBParamsFromFields(AFields), AExcludeNulls);
}

std::string TDataBaseConnection::GetSqlUpdateSatatement(const std::string& ATableName, const TParams& AParams,
                                                        bool AExcludeNulls) {
  TDBTablePtr table = Schema().Tables().GetSafeTable(ATableName, *FConnection);
  std::string key;
  if (!FNoUseParamsForExecute) {
    key = RowStatementKey('U', AExcludeNulls, false, ATableName, AParams);
    if (const std::string* built = BuiltRowStatement(key, table)) return *built;
  }
  const std::string prefix = GetPrefix();
  const std::string suffix = GetSuffix();
  std::string setList, whereList, missingKey;
  bool hasKey = false;
  for (const TDBColumn& column : table->Columns()) {
    const TParam* p = AParams.Find(column.Name());
    if (column.IsPrimaryKey()) {
      hasKey = true;
      if (!p || p->Value.IsClear()) {
        if (missingKey.empty()) missingKey = column.Name();
        continue;
      }
    }
    if (!p) continue;
    const std::string value = FNoUseParamsForExecute && !IsBoundAlways(*p)
                                  ? GetSQLParamValue(*p)
                                  : FormatSQL(":{0}", {Variant(column.Name())});
    const std::vector<Variant> args{Variant(column.Name()), Variant(prefix), Variant(suffix), Variant(value)};
    if (column.IsPrimaryKey()) {
      whereList += FormatSQL("{1}{0}{2} = {3:nfq} AND ", args);
      continue;
    }
    if (AExcludeNulls && p->Value.IsClear()) continue;
    setList += FormatSQL("{1}{0}{2} = {3:nfq}, ", args);
  }
  if (setList.empty()) return {};
  if (!hasKey) RaiseNoPrimaryKey(ATableName);
  if (!missingKey.empty()) RaiseMissingKey(ATableName, missingKey);
  setList.resize(setList.size() - 2);
  whereList.resize(whereList.size() - 5);
  whereList += " ";
  std::string text = FormatSQL("UPDATE {0}{2}{1} SET {3:nfq} WHERE {4:nfq}",
                               {Variant(prefix), Variant(suffix), Variant(ATableName), Variant(setList), Variant(whereList)});
  if (!key.empty()) KeepRowStatement(key, std::move(table), text);
  return text;
}

std::string TDataBaseConnection::GetSqlUpdateSatatement(const std::string& ATableName, const TDataSet& AFields,
                                                        bool AExcludeNulls) {
  return GetSqlUpdateSatatement(ATableName, *CreateDBParamsFromFields(AFields), AExcludeNulls);
}

std::string TDataBaseConnection::GetSqlStatementLimit(const TDriverOptions& ADriverOptions, int ALimit) {
  const TDriverOption driver = GetDriver();
  if (ALimit <= 0 || !ADriverOptions.count(driver)) return {};
  switch (driver) {
    case drMySQL: case drSQLite: return "LIMIT " + std::to_string(ALimit);
    case drMSSQL: return "TOP " + std::to_string(ALimit);
    default: return {};
  }
}

void TDataBaseConnection::ExecuteRowStatement(const std::string& statement, const TParams& params) {
  // With literal values only the blobs are left as markers; they are bound
  // even then.
  ScopedFlag bindAlways(FNoUseParamsForExecute, false);
  Execute(statement, &params);
}

void TDataBaseConnection::Insert(const std::string& ATableName, const TParams& AParams) {
  Insert(ATableName, AParams, false);
}

void TDataBaseConnection::Insert(const std::string& ATableName, const TParams& AParams, bool AExcludeNulls) {
  ExecuteRowStatement(GetSqlInsertSatatement(ATableName, AParams, AExcludeNulls), AParams);
}

void TDataBaseConnection::Insert(const std::string& ATableName, const TDataSet& AFields) {
  Insert(ATableName, AFields, false);
}

void TDataBaseConnection::Insert(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls) {
  Insert(ATableName, *CreateDBParamsFromFields(AFields), AExcludeNulls);
}

void TDataBaseConnection::Update(const std::string& ATableName, const TParams& AParams) {
  Update(ATableName, AParams, false);
}

void TDataBaseConnection::Update(const std::string& ATableName, const TParams& AParams, bool AExcludeNulls) {
  ExecuteRowStatement(GetSqlUpdateSatatement(ATableName, AParams, AExcludeNulls), AParams);
}

void TDataBaseConnection::Update(const std::string& ATableName, const TDataSet& AFields) {
  Update(ATableName, AFields, false);
}

void TDataBaseConnection::Update(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls) {
  Update(ATableName, *CreateDBParamsFromFields(AFields), AExcludeNulls);
}

void TDataBaseConnection::Insert(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls,
                                 bool AAddToTrov) {
  // The UUID is read first, so a data set without one fails before the row
  // is written instead of after.
  const std::string uuid = AAddToTrov ? AFields.FieldByName("UUID").AsString() : std::string();
  Insert(ATableName, AFields, AExcludeNulls);
  if (AAddToTrov) AddToTrov(ATableName, uuid);
}

void TDataBaseConnection::Update(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls,
                                 bool AAddToTrov) {
  const std::string uuid = AAddToTrov ? AFields.FieldByName("UUID").AsString() : std::string();
  Update(ATableName, AFields, AExcludeNulls);
  if (AAddToTrov) AddToTrov(ATableName, uuid);
}

void TDataBaseConnection::Save(const std::string& tableName, const TClientDataSet& cds, bool excludeNulls) {
  if (cds.UpdateStatus() == TUpdateStatus::usInserted) Insert(tableName, cds, excludeNulls);
  else Update(tableName, cds, excludeNulls);
}

void TDataBaseConnection::Delete(const std::string& tableName, const TParams& params) {
  TDBTablePtr table = Schema().Tables().GetSafeTable(tableName, *FConnection);
  const std::string prefix = GetPrefix();
  const std::string suffix = GetSuffix();
  std::string whereList, missingKey;
  for (const TDBColumn& column : table->Columns()) {
    if (!column.IsPrimaryKey()) continue;
    const TParam* p = params.Find(column.Name());
    if (!p || p->Value.IsClear()) {
      if (missingKey.empty()) missingKey = column.Name();
      continue;
    }
    whereList += FormatSQL("{1}{0}{2} = :{0} AND ", {Variant(column.Name()), Variant(prefix), Variant(suffix)});
  }
  if (whereList.empty() && missingKey.empty()) RaiseNoPrimaryKey(tableName);
  if (!missingKey.empty()) RaiseMissingKey(tableName, missingKey);
  whereList.resize(whereList.size() - 5);
  whereList += " ";
  // The key values always travel as parameters.
  ExecuteRowStatement(FormatSQL("DELETE FROM {0}{2}{1} WHERE {3}",
                                {Variant(prefix), Variant(suffix), Variant(tableName), Variant(whereList)}),
                      params);
}

void TDataBaseConnection::Delete(const std::string& tableName, const TDataSet& fields) {
  Delete(tableName, *CreateDBParamsFromFields(fields));
}

std::unique_ptr<TParams> TDataBaseConnection::CreateDBParamsFromFields(const TDataSet& fields) {
  auto params = std::make_unique<TParams>();
  for (int i = 0; i < fields.FieldCount(); ++i) {
    const TField& f = fields.Fields(i);
    TParam& p = params->Add(f.FieldName(), f.DataType());
    p.Size = f.Size();
    p.Value = f.IsNull() ? Variant::Null() : f.Value();
  }
  return params;
}

void TDataBaseConnection::InitValues(TDataSet& ds) {
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& f = ds.Fields(i);
    if (SameText(f.FieldName(), "RecordStatusID")) {
      f.SetValue(Variant(1));
      continue;
    }
    switch (f.DataType()) {
      case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
        f.SetAsString("");
        break;
      case ftBoolean:
        f.SetAsBoolean(false);
        break;
      case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
      case ftLargeint: case ftFMTBcd: case ftLongWord: case ftShortint: case ftByte: case ftExtended: case ftSingle:
        f.SetValue(Variant(0));
        break;
      case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        f.SetAsDateTime(Now());
        break;
      default:
        f.Clear();
        break;
    }
  }
}

Variant TDataBaseConnection::GetByID(const std::string& TableName, int ID) {
  return Select("SELECT * FROM {0}{1}{2} WHERE ID={3}",
                std::vector<Variant>{Variant(GetPrefix()), Variant(TableName), Variant(GetSuffix()), Variant(ID)});
}

Variant TDataBaseConnection::GetByUUID(const std::string& TableName, const std::string& UUID) {
  return Select("SELECT * FROM {0}{1}{2} WHERE UUID={3:s}",
                std::vector<Variant>{Variant(GetPrefix()), Variant(TableName), Variant(GetSuffix()), Variant(UUID)});
}

Variant TDataBaseConnection::GetDataFromDataSet(TDataSet& ds) {
  TClientDataSet copy;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const TField& f = ds.Fields(i);
    TFieldDef& def = copy.FieldDefs().Add(f.FieldName(), f.DataType(), f.Size(), f.Required());
    def.Precision = f.Precision();
    def.Origin = f.Origin();
    if (const TClientDataSet* nested = f.NestedDataSet()) def.ChildDefs = nested->FieldDefs();
  }
  copy.CreateDataSet();
  for (ds.First(); !ds.Eof(); ds.Next()) {
    copy.Append();
    CopyDataSetRecord(copy, ds);
    copy.Post();
  }
  copy.MergeChangeLog();
  return copy.Data();
}

int32_t TDataBaseConnection::GetLastInsertID(const std::string& ATableName, const std::string& AUUID) {
  // MySQL's LAST_INSERT_ID() is the session's and is not changed by a
  // trigger's insert. SQL Server's @@IDENTITY is: a trigger writing to the
  // bookkeeping table would hand back that table's ID, so SQL Server reads
  // the row back by its UUID like the other engines.
  if (GetDriver() == drMySQL) return TUtil::VarToInt(ExecuteScalar("SELECT LAST_INSERT_ID()"));
  return TUtil::VarToInt(ExecuteScalar("SELECT ID FROM {0}{1}{2} WHERE UUID={3:s}",
                                       std::vector<Variant>{Variant(GetPrefix()), Variant(ATableName),
                                                            Variant(GetSuffix()), Variant(AUUID)}));
}

}  // namespace qen
