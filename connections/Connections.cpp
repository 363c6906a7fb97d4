#include "connections/Connections.h"

#include <cstdlib>

#include "common/Util.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/FormatFloat.h"
#include "connections/ConnectionsMSSQL.h"
#include "connections/ConnectionsMySQL.h"
#include "connections/ConnectionsSQLite.h"
#include "connections/SchemaCache.h"

namespace qen {

bool GlobalSQLDebug = false;
bool GlobalSQLLog = false;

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
  const std::string upper = AsciiUpperCase(FDriver);
  if (upper == "INTERBASE") throw Exception("Driver Interbase deprecated");
  if (SameText(FDriver, "MySQL")) return std::make_unique<TDataBaseConnectionMySQL>(this);
  if (upper == "MSSQL") return std::make_unique<TDataBaseConnectionMSSQL>(this);
  if (upper == "SQLITE") return std::make_unique<TDataBaseConnectionSQLite>(this);
  throw Exception(TUtil::FormatSQL("Driver \"{0}\" not supported in connection \"{1}\"", {Variant(FDriver), Variant(FName)}));
}

TDriverOption TConnection::GetDriverOption() const {
  const std::string upper = AsciiUpperCase(FDriver);
  if (upper == "INTERBASE") return drInterbase;
  if (upper == "MYSQL") return drMySQL;
  if (upper == "MSSQL") return drMSSQL;
  if (upper == "SQLITE") return drSQLite;
  return drUnknow;
}

// ------------------------------------------------------- TDataBaseConnection

TDataBaseConnection::TDataBaseConnection(TConnection* connection) : FConnection(connection) {
  const std::string& driver = connection->Driver();
  const std::string upper = AsciiUpperCase(driver);
  if (upper == "INTERBASE") FDriver = drInterbase;
  else if (upper == "MYSQL") FDriver = drMySQL;
  else if (upper == "MSSQL") FDriver = drMSSQL;
  else if (upper == "SQLITE") FDriver = drSQLite;
  else throw Exception("Driver \"" + driver + "\" not supported.");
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

namespace {

// Reads a TStream as a std::istream for the engine's script runner.
class StreamBuf : public std::streambuf {
public:
  explicit StreamBuf(TStream& s) : FStream(s), FBuf(1 << 20) {}

protected:
  int_type underflow() override {
    int64_t n = FStream.Read(FBuf.data(), static_cast<int64_t>(FBuf.size()));
    if (n <= 0) return traits_type::eof();
    setg(FBuf.data(), FBuf.data(), FBuf.data() + n);
    return traits_type::to_int_type(FBuf[0]);
  }

private:
  TStream& FStream;
  std::vector<char> FBuf;
};

}  // namespace

void TDataBaseConnection::RunEngineScript(TStream& stream) {
  db::Connection* engine = GetInternalDataBaseConnection();
  StreamBuf buf(stream);
  std::istream in(&buf);
  try {
    engine->RunScript(in);
  } catch (...) {
    Schema().Tables().Clear();
    throw;
  }
  // A script may change any table: its columns are read again when needed.
  Schema().Tables().Clear();
}

void TDataBaseConnection::GetSQLFieldValue(const TField& field, bool isLast, std::string& text, bool& binary) {
  text = "NULL";
  if (!field.IsNull()) {
    switch (field.DataType()) {
      case ftString: case ftMemo: case ftFmtMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      case ftWideMemo:
        text = "'" + TUtil::FixQuote(field.AsString()) + "'";
        if (GetDriver() == drMySQL) {
          std::string doubled;
          doubled.reserve(text.size());
          for (char c : text) {
            doubled.push_back(c);
            if (c == '\\') doubled.push_back('\\');
          }
          text = std::move(doubled);
        }
        break;
      case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
      case ftShortint: case ftByte:
        text = std::to_string(field.AsLargeInt());
        break;
      case ftBoolean:
        text = field.AsBoolean() ? "1" : "0";
        break;
      case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle: {
        // The platform's picture: 15 significant digits, half away from
        // zero, never "-0.000000"; independent of the C library's locale.
        text = FormatFloat("0.000000", field.AsFloat(), TFormatSettings::Invariant());
        break;
      }
      case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
        DateParts d;
        TimeParts t;
        DecodeDateTime(field.AsDateTime(), d, t);
        char buf[64];
        if (field.DataType() == ftDate)
          std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d'", d.Year, d.Month, d.Day);
        else if (field.DataType() == ftTime)
          std::snprintf(buf, sizeof buf, "'%02d:%02d:%02d'", t.Hour, t.Minute, t.Second);
        else
          std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d:%02d'", d.Year, d.Month, d.Day, t.Hour, t.Minute,
                        t.Second);
        text = buf;
        break;
      }
      case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftStream: {
        Bytes b = field.AsBytes();
        if (b.empty()) break;
        std::string hex = BytesToHexString(b);
        switch (GetDriver()) {
          case drMySQL: case drSQLite: text = "X'" + hex + "'"; break;
          case drMSSQL: text = "0x" + hex; break;
          default: text = hex; break;
        }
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
