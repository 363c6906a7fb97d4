#include "connections/Connections.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "common/Util.h"
#include "connections/BackendSupport.h"
#include "core/Codec.h"
#include "core/DateTime.h"
#include "core/Decimal.h"
#include "core/Exception.h"
#include "core/FormatFloat.h"
#include "connections/ConnectionsMSSQL.h"
#include "connections/ConnectionsMySQL.h"
#include "connections/ConnectionsSQLite.h"
#include "connections/SchemaCache.h"

namespace qen {

bool TServerIdentity::SameDatabaseName(std::string_view A, std::string_view B) const {
  return CaseSensitiveNames ? A == B : SameText(A, B);
}

bool TServerIdentity::HoldsDatabase(const std::vector<std::string>& ANames, std::string_view AName) const {
  return std::any_of(ANames.begin(), ANames.end(), [&](const std::string& AOne) { return SameDatabaseName(AOne, AName); });
}

bool GlobalSQLDebug = false;
bool GlobalSQLLog = false;

// The engine layer hands field types up as the data set's ordinals: every
// type it names must keep the data set's number.
namespace {

struct SameFieldType {
  int Engine;
  TFieldType DataSet;
};

constexpr SameFieldType FieldTypePairs[] = {
    {db::ft::Unknown, ftUnknown}, {db::ft::String, ftString}, {db::ft::Smallint, ftSmallint},
    {db::ft::Integer, ftInteger}, {db::ft::Word, ftWord}, {db::ft::Boolean, ftBoolean},
    {db::ft::Float, ftFloat}, {db::ft::Currency, ftCurrency}, {db::ft::BCD, ftBCD},
    {db::ft::Date, ftDate}, {db::ft::Time, ftTime}, {db::ft::DateTime, ftDateTime},
    {db::ft::Bytes, ftBytes}, {db::ft::VarBytes, ftVarBytes}, {db::ft::AutoInc, ftAutoInc},
    {db::ft::Blob, ftBlob}, {db::ft::Memo, ftMemo}, {db::ft::Graphic, ftGraphic},
    {db::ft::FmtMemo, ftFmtMemo}, {db::ft::FixedChar, ftFixedChar}, {db::ft::WideString, ftWideString},
    {db::ft::Largeint, ftLargeint}, {db::ft::DataSet, ftDataSet}, {db::ft::Guid, ftGuid},
    {db::ft::TimeStamp, ftTimeStamp}, {db::ft::FMTBcd, ftFMTBcd}, {db::ft::FixedWideChar, ftFixedWideChar},
    {db::ft::WideMemo, ftWideMemo}, {db::ft::LongWord, ftLongWord}, {db::ft::Shortint, ftShortint},
    {db::ft::Byte, ftByte}, {db::ft::Extended, ftExtended}, {db::ft::Single, ftSingle},
};

constexpr bool FieldTypesAgree() {
  for (const SameFieldType& p : FieldTypePairs)
    if (p.Engine != static_cast<int>(p.DataSet)) return false;
  return true;
}

static_assert(FieldTypesAgree(), "platform/db/Types.h and platform/dataset/DataSet.h disagree on a field type ordinal");
// A column's precision becomes its field definition's as it is.
static_assert(db::PrecisionNotGiven == PrecisionNotGiven,
              "platform/db/Types.h and platform/dataset/DataSet.h disagree on the precision not given");

}  // namespace

TDriverOption ParseDriverName(std::string_view driver) {
  const std::string upper = AsciiUpperCase(driver);
  if (upper == "INTERBASE") return drInterbase;
  if (upper == "MYSQL") return drMySQL;
  if (upper == "MSSQL") return drMSSQL;
  if (upper == "SQLITE") return drSQLite;
  return drUnknow;
}

const char* DriverName(TDriverOption driver) {
  switch (driver) {
    case drInterbase: return "Interbase";
    case drMySQL: return "MySQL";
    case drMSSQL: return "MSSQL";
    case drSQLite: return "SQLite";
    case drUnknow: break;
  }
  return "";
}

namespace {

std::mutex FactoryLock;
TDBConnectionFactory& CurrentFactory() {
  static TDBConnectionFactory factory = CreateDefaultDBConnection;
  return factory;
}

TDBConnectionFactory SwapFactory(TDBConnectionFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryLock);
  std::swap(CurrentFactory(), factory);
  return factory;
}

}  // namespace

std::unique_ptr<TDataBaseConnection> CreateDefaultDBConnection(TConnection& params, TDriverOption driver) {
  switch (driver) {
    case drMySQL: return std::make_unique<TDataBaseConnectionMySQL>(&params);
    case drMSSQL: return std::make_unique<TDataBaseConnectionMSSQL>(&params);
    case drSQLite: return std::make_unique<TDataBaseConnectionSQLite>(&params);
    case drUnknow: case drInterbase: break;
  }
  throw Exception("Driver \"" + params.Driver() + "\" not supported.");
}

TScopedDBConnectionFactory::TScopedDBConnectionFactory(TDBConnectionFactory factory)
    : FPrevious(SwapFactory(std::move(factory))) {}

TScopedDBConnectionFactory::~TScopedDBConnectionFactory() { SwapFactory(std::move(FPrevious)); }

// ---------------------------------------------------------------- TConnection

TConnection::TConnection()
    : FPorts(std::make_unique<std::vector<int32_t>>()),
      FSSLPorts(std::make_unique<std::vector<int32_t>>()),
      FUserParams(std::make_unique<std::vector<std::string>>()) {}

TConnection::~TConnection() = default;

std::string TConnection::UserParamValue(const std::string& name) const {
  for (const auto& entry : *FUserParams) {
    auto eq = entry.find('=');
    if (eq != std::string::npos && SameText(std::string_view(entry).substr(0, eq), name)) return entry.substr(eq + 1);
  }
  return {};
}

namespace {

int32_t PortOrZero(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

void TConnection::AddPorts(const std::string& ports) {
  // "," and line breaks both separate; a break at the very end adds no item.
  std::vector<std::string> items;
  std::string current;
  bool pending = false;
  for (size_t i = 0; i < ports.size(); ++i) {
    char c = ports[i];
    if (c == ',' || c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < ports.size() && ports[i + 1] == '\n') ++i;
      items.push_back(current);
      current.clear();
      pending = false;
      continue;
    }
    current.push_back(c);
    pending = true;
  }
  if (pending) items.push_back(current);
  if (!items.empty()) FPorts->push_back(PortOrZero(items[0]));
  if (items.size() >= 2) FSSLPorts->push_back(PortOrZero(items[1]));
}

std::unique_ptr<TDataBaseConnection> TConnection::CreateDBConnection() {
  const TDriverOption driver = ParseDriverName(FDriver);
  if (driver == drInterbase) throw Exception("Driver Interbase deprecated");
  if (driver == drUnknow)
    throw Exception(TUtil::FormatSQL("Driver \"{0}\" not supported in connection \"{1}\"", {Variant(FDriver), Variant(FName)}));
  TDBConnectionFactory factory;
  {
    std::lock_guard<std::mutex> guard(FactoryLock);
    factory = CurrentFactory();
  }
  return factory(*this, driver);
}

TDriverOption TConnection::GetDriverOption() const { return ParseDriverName(FDriver); }

// ------------------------------------------------------- TDataBaseConnection

TDataBaseConnection::TDataBaseConnection(TConnection* connection)
    : FConnection(connection), FDriver(ParseDriverName(connection->Driver())) {
  if (FDriver == drUnknow) throw Exception("Driver \"" + connection->Driver() + "\" not supported.");
}

TDataBaseConnection::~TDataBaseConnection() { FConnection = nullptr; }

void TDataBaseConnection::SetTransactionIsolationLevel(TTransactionIsolationLevel level) {
  FTransactionIsolationLevel = level;
}

std::string TDataBaseConnection::GetName() { return FConnection->Name(); }

TDriverOption TDataBaseConnection::GetDriver() { return FDriver; }

TConnection* TDataBaseConnection::GetConnection() { return FConnection; }

void TDataBaseConnection::Lock() {
  if (!FCanLock) return;
  FLock.lock();
  FLockOwner = std::this_thread::get_id();
  ++FLockDepth;
  FLocked = true;
}

void TDataBaseConnection::Unlock() {
  if (!FCanLock) return;
  // Leaving a lock another thread holds (or none) would corrupt the mutex.
  if (FLockDepth == 0 || FLockOwner != std::this_thread::get_id()) throw EInvalidOperation("Object lock not owned");
  FLocked = false;
  if (--FLockDepth == 0) FLockOwner = std::thread::id();
  FLock.unlock();
}

std::string TDataBaseConnection::GetTextLiteral(std::string_view text) {
  std::string out;
  AppendTextLiteral(out, text);
  return out;
}

void TDataBaseConnection::AppendTextLiteral(std::string& out, std::string_view text) { backend::AppendQuoted(out, text); }

namespace {

// v in exactly `width` digits.
char* PutDigits(char* out, int v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

// A MySQL dump literal: quotes doubled, and, since scripts do not pass
// through GetFixedStatement, backslashes doubled and a NUL character
// written as its escape, which every MySQL client reads.
constexpr std::array<bool, 256> MySqlSpecialBytes() {
  std::array<bool, 256> special{};
  special['\''] = special['\\'] = special[0] = true;
  return special;
}
constexpr std::array<bool, 256> kMySqlSpecial = MySqlSpecialBytes();

void AppendMySqlDumpText(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 8);
  out += '\'';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  for (;;) {
    const auto* run = p;
    while (p < end && !kMySqlSpecial[*p]) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    out += *p == '\'' ? "''" : *p == '\\' ? "\\\\" : "\\0";
    ++p;
  }
  out += '\'';
}

// SQL Server's DATETIME keeps steps of 1/300 s and rounds a literal that
// falls between two steps, so ".999" would move to the next second: the
// fraction (at most milliseconds) goes down to the step at or below it,
// written as SQL Server writes that step (.000, .003, .007, .010, ...).
int64_t SqlServerDateTimeStep(int64_t usecOfDay) {
  const int64_t ms = usecOfDay / 1000 % 1000;
  const int64_t step = (3 * ms + 1) / 10;
  return usecOfDay - usecOfDay % 1000000 + (10 * step + 1) / 3 * 1000;
}

// A dump's date or time literal of a microsecond stamp: 'yyyy-mm-dd',
// 'hh:nn:ss' or both, the time with its fraction of a second cut (never
// rounded) to `digits`, so a column of fewer digits never takes the value
// into the next second or day: three digits when whole milliseconds, else
// six.
void AppendDumpDateTime(std::string& out, int64_t stamp, TFieldType type, int digits, bool sqlServerSteps) {
  DateParts d;
  int64_t usec = 0;
  DecodeUSecStamp(stamp, d, usec);
  usec = CutToSecondDigits(usec, digits);
  if (sqlServerSteps) usec = SqlServerDateTimeStep(usec);
  char buf[64];
  char* p = buf;
  *p++ = '\'';
  if (type != ftTime) {
    if (d.Year < 0 || d.Year > 9999) {  // outside the platform's years: as printf writes it
      p += std::snprintf(p, 24, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    } else {
      p = PutDigits(p, d.Year, 4);
      *p++ = '-';
      p = PutDigits(p, d.Month, 2);
      *p++ = '-';
      p = PutDigits(p, d.Day, 2);
    }
    if (type != ftDate) *p++ = ' ';
  }
  if (type != ftDate) {
    const int seconds = static_cast<int>(usec / 1000000);
    const int fraction = static_cast<int>(usec % 1000000);
    p = PutDigits(p, seconds / 3600, 2);
    *p++ = ':';
    p = PutDigits(p, seconds / 60 % 60, 2);
    *p++ = ':';
    p = PutDigits(p, seconds % 60, 2);
    if (fraction != 0) {
      *p++ = '.';
      p = fraction % 1000 == 0 ? PutDigits(p, fraction / 1000, 3) : PutDigits(p, fraction, 6);
    }
  }
  *p++ = '\'';
  out.append(buf, p);
}

}  // namespace

int TDataBaseConnection::DumpSecondDigits(const TField& field, TFieldType columnType, int columnPrecision) {
  // The field holds milliseconds when its definition gives no digits.
  const int held = field.Precision() == PrecisionNotGiven ? 3 : std::clamp(field.Precision(), 0, 6);
  return std::min(held, ColumnSecondDigits(columnType, columnPrecision, GetDriver()));
}

void TDataBaseConnection::GetSQLFieldValue(const TField& field, bool isLast, std::string& text, bool& binary) {
  GetDumpFieldValue(field, DumpSecondDigits(field, field.DataType(), field.Precision()), isLast, text, binary);
}

void TDataBaseConnection::GetDumpFieldValue(const TField& field, int secondDigits, bool isLast, std::string& text,
                                            bool& binary) {
  text.clear();
  // A nested data set's field holds no value of its own (its type has no
  // literal); every other field's is read in place.
  static const Variant kNull = Variant::Null();
  const Variant& value = field.DataType() == ftDataSet ? kNull : field.StoredValue();
  if (field.DataType() == ftDataSet ? field.IsNull() : value.IsClear()) {
    text = "NULL";
  } else {
    switch (field.DataType()) {
      case ftString: case ftMemo: case ftFmtMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      case ftWideMemo: {
        std::string copy;
        std::string_view view;
        if (value.IsString()) {
          view = value.AsStringView();
        } else {
          copy = field.AsString();
          view = copy;
        }
        if (BackslashEscapesInLiterals()) AppendMySqlDumpText(text, view);
        else AppendTextLiteral(text, view);
        break;
      }
      case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
      case ftShortint: case ftByte: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value.IsOrdinal() ? value.ToInt64() : field.AsLargeInt());
        text.assign(buf, r.ptr);
        break;
      }
      case ftBoolean:
        text = field.AsBoolean() ? "1" : "0";
        break;
      case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle: {
        // At least six decimals ("1.500000"), and every digit the value
        // has: a decimal (and a Currency) exactly, a double as the shortest
        // text that reads back as the same double. Never "-0.000000".
        if (value.IsDecimal()) AppendDecimalLiteral(text, value.DecimalText(), 6);
        else if (value.Type() == VarType::Currency) AppendDecimalLiteral(text, DecimalFromScaled(value.ToCurrency().Scaled, 4), 6);
        else AppendShortestFixed(text, value.ToDouble(), 6);
        break;
      }
      case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
        const TFieldType type = field.DataType();
        AppendDumpDateTime(text, value.ToUSecStamp(), type, secondDigits, GetDriver() == drMSSQL && type != ftTime);
        break;
      }
      case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftStream: {
        // An empty value is the engine's empty binary literal (X'' or 0x),
        // never NULL: a loaded table keeps its empty blobs.
        text = GetBinaryLiteral(BytesToHexString(field.AsBytes()));
        binary = true;
        break;
      }
      default:
        throw Exception("Field data type not supported: \"" + std::to_string(static_cast<int>(field.DataType())) + "\"");
    }
  }
  if (!isLast) text += ",";
}

// ---------------------------------------------------------------- queries

TDataBaseQuery::~TDataBaseQuery() { FDataBaseConnection = nullptr; }

TEngineQuery::TEngineQuery(TDataBaseConnection* connection) {
  FOptions.RequiredFields = connection->RequiredFields();
  SetDataBaseConnection(connection);
}

TEngineQuery::~TEngineQuery() = default;

void TEngineQuery::SetDataBaseConnection(TDataBaseConnection* value) {
  FDataBaseConnection = value;
  db::Connection* engine = value ? value->GetInternalDataBaseConnection() : nullptr;
  if (value && !engine) throw EInvalidOperation("Invalid class typecast");
  FQuery.SetConnection(engine);
}

TDriverOption TEngineQuery::GetDriver() { return FDataBaseConnection->GetDriver(); }

Variant TEngineQuery::GetFieldValue(const std::string& FieldName) {
  return FQuery.Value(FQuery.FieldByName(FieldName));
}

void TEngineQuery::SetFieldValue(const std::string& FieldName, const Variant& Value) {
  FQuery.SetValue(FQuery.FieldByName(FieldName), Value);
}

void TEngineQuery::ExecSQL() {
  FAffectedRows = -1;
  FAffectedRows = FQuery.ExecSQL();
}

void TEngineQuery::Open() { FQuery.Open(); }

TDataBaseField TEngineQuery::FieldByName(const std::string& FieldName) {
  return TDataBaseField(FQuery, FQuery.FieldByName(FieldName));
}

}  // namespace qen
