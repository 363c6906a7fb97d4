// The store database's load keeps every decimal, blob, text and time of the
// central server's table: the table is read page by page through Select,
// written as the central server writes its load scripts (CreateDumpFile),
// served by the central test server and loaded by the store database load,
// into the test MariaDB (a schema the load makes) and into a SQLite file.
// The decimals sit at the edges of DECIMAL(20,6) (exact on MySQL; a REAL on
// SQLite, which must come back as the same double); the texts hold 4-byte
// characters, the times six digits of a second; and every date and time of
// the range's table, at each column's digits.
#include <gtest/gtest.h>

#include <unistd.h>

#include "common/Util.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/DateTimeRange.h"
#include "tests/wizard/installation/StoreLoadMySqlFixture.h"

namespace qen::test {
namespace {

// A table of the store's load list.
constexpr const char* kTable = "PriceListDetail";

struct Value {
  const char* uuid;
  const char* amount;  // an SQL literal; "NULL"
  const char* data;    // an SQL literal: "NULL", X'' or bytes
};

// The text, date-time and time of the row of the same place, as SQL
// literals ("NULL"): 4-byte characters, the last and first microsecond of a
// second (on a leap day, before the origin, on the last day a double
// carries every microsecond of), milliseconds and a whole second.
struct Moment {
  const char* name;
  const char* stamp6;  // of a DATETIME(6)
  const char* time6;   // of a TIME(6)
};
const Moment Moments[] = {
    {"'Tienda \xF0\x9F\xA5\xA4'", "'2024-02-29 23:59:59.999999'", "'23:59:59.999999'"},
    {"'\xF0\x9D\x84\x9E clave'", "'1850-01-01 00:00:00.000001'", "'00:00:00.000001'"},
    {"'\xF0\x9F\x98\x80'", "'2079-06-04 12:34:56.123456'", "'12:34:56.123456'"},
    {"NULL", "NULL", "NULL"},
    {"'ñandú'", "'2024-01-02 10:00:00.789'", "'10:00:00'"},
};

struct EngineCase {
  const char* name;
  TDriverOption driver;
  const char* create;  // %s is the table
  std::vector<Value> values;
};

const EngineCase Cases[] = {
    {"MySQL",
     drMySQL,
     "CREATE TABLE %s (UUID VARCHAR(38) NOT NULL, Price DECIMAL(20,6) NULL, Stamp DATETIME NULL, Data LONGBLOB NULL, "
     "Name VARCHAR(40) CHARACTER SET utf8mb4 NULL, Stamp6 DATETIME(6) NULL, Time6 TIME(6) NULL, "
     "PRIMARY KEY (UUID)) ENGINE=InnoDB",
     {{"{V-1}", "-99999999999999.999999", "X''"},
      {"{V-2}", "99999999999999.999999", "NULL"},
      {"{V-3}", "12345678901234.123456", "X'00FF'"},
      {"{V-4}", "10000000000000.000001", "X''"},
      {"{V-5}", "NULL", "X''"}}},
    {"SQLite",
     drSQLite,
     "CREATE TABLE %s (UUID VARCHAR(38) NOT NULL PRIMARY KEY, Price DECIMAL(20,6), Stamp DATETIME, Data BLOB, "
     "Name VARCHAR(40), Stamp6 DATETIME(6), Time6 TIME(6))",
     {{"{V-1}", "1234567890.123456", "X''"},
      {"{V-2}", "4503599627370495.5", "NULL"},
      {"{V-3}", "0.1", "X'00FF'"},
      {"{V-4}", "NULL", "X''"}}},
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class StoreLoadValues : public StoreLoadMySqlFixture, public ::testing::WithParamInterface<EngineCase> {
protected:
  StoreLoadValues() : StoreLoadMySqlFixture("qen_store_values_") {}

  // The central server's table, on the engine of the store database.
  std::unique_ptr<TDataBaseConnection> Central(TConnection& params) {
    if (GetParam().driver == drMySQL) {
      SetTestMySql(params);
    } else {
      params.SetDriver("SQLite");
      params.SetDatabase((Dir / "central-table.db").string());
    }
    return params.CreateDBConnection();
  }

  // The store database after the load.
  std::unique_ptr<TDataBaseConnection> Store(TConnection& params) {
    if (GetParam().driver == drMySQL) return Connect(params, true);
    params.SetDriver("SQLite");
    params.SetDatabase((Dir / "service" / (Database + ".db3")).string());
    return params.CreateDBConnection();
  }

  TStoreDatabaseLoadParams LoadParams() const {
    if (GetParam().driver == drMySQL) return MySqlParams();
    TStoreDatabaseLoadParams p = Params(GetParam().driver);
    p.DatabaseName = Database;
    return p;
  }

  // Makes the central server's load script of kTable from the central
  // table source, as the central server makes it, with and without the
  // CREATE statement, and serves it; the table is dropped.
  void ServeDumpOf(TDataBaseConnection& central, const std::string& source) {
    TClientDataSet schema;
    schema.SetData(central.Select("SELECT * FROM " + source + " WHERE 1=0"));
    const TGetDataEvent pages = [&](const std::string& last, Variant& packet) {
      packet = central.Select("SELECT * FROM " + source + " WHERE UUID > '" + last + "' ORDER BY UUID LIMIT 2");
    };
    const std::string script = (Dir / "script.sql").string();
    central.CreateDumpFile(kTable, false, script, schema, pages);
    const std::string withoutCreate = ReadFile(script);
    central.CreateDumpFile(kTable, true, script, schema, pages);
    const std::string withCreate = ReadFile(script);
    central.Execute("DROP TABLE " + source);
    const std::string bom = "\xEF\xBB\xBF";
    ASSERT_EQ(withCreate.substr(withCreate.size() - (withoutCreate.size() - bom.size())), withoutCreate.substr(bom.size()));
    Server.AddDump(DriverName(GetParam().driver), kTable, withoutCreate,
                   withCreate.substr(bom.size(), withCreate.size() - withoutCreate.size()));
  }
};

TEST_P(StoreLoadValues, TheLoadedTableHoldsEveryValueExactly) {
  // The central side: the table filled, its load script made the way the
  // central server makes it, with and without the CREATE statement.
  TConnection centralParams;
  auto central = Central(centralParams);
  const std::string source = "values_src_" + std::to_string(::getpid());
  central->Execute("DROP TABLE IF EXISTS " + source);
  std::string create = GetParam().create;
  create.replace(create.find("%s"), 2, source);
  central->Execute(create);
  const std::vector<Value>& values = GetParam().values;
  for (size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    const Moment& m = Moments[i];
    central->Execute("INSERT INTO " + source + " (UUID, Price, Data, Name, Stamp6, Time6) VALUES ('" + v.uuid + "', " +
                     v.amount + ", " + v.data + ", " + m.name + ", " + m.stamp6 + ", " + m.time6 + ")");
  }
  ServeDumpOf(*central, source);
  if (HasFatalFailure()) return;

  Load(LoadParams());

  TConnection storeParams;
  auto store = Store(storeParams);
  EXPECT_TRUE(View.DetailsStartingWith("Error: Reintentando").empty());
  const std::string table = store->GetPrefix() + kTable + store->GetSuffix();
  EXPECT_EQ(TUtil::VarToInt(store->ExecuteScalar("SELECT COUNT(*) FROM " + table)),
            static_cast<int>(GetParam().values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    const Moment& m = Moments[i];
    SCOPED_TRACE(v.uuid);
    const std::string row = "SELECT COUNT(*) FROM " + table + " WHERE UUID = '" + v.uuid + "'";
    const std::string price = std::string(v.amount) == "NULL" ? " AND Price IS NULL" : std::string(" AND Price = ") + v.amount;
    EXPECT_EQ(TUtil::VarToInt(store->ExecuteScalar(row + price)), 1) << "Price " << v.amount;
    const std::string data = std::string(v.data) == "NULL" ? " AND Data IS NULL"
                             : std::string(v.data) == "X''" ? " AND Data IS NOT NULL AND LENGTH(Data) = 0"
                                                            : std::string(" AND Data = ") + v.data;
    EXPECT_EQ(TUtil::VarToInt(store->ExecuteScalar(row + data)), 1) << "Data " << v.data;
    // Texts byte for byte: a collation may take two 4-byte characters for one.
    const std::string name =
        std::string(m.name) == "NULL" ? " AND Name IS NULL" : std::string(" AND HEX(Name) = HEX(") + m.name + ")";
    EXPECT_EQ(TUtil::VarToInt(store->ExecuteScalar(row + name)), 1) << "Name " << m.name;
    for (const auto& [column, value] : {std::pair{"Stamp6", m.stamp6}, std::pair{"Time6", m.time6}}) {
      const std::string is = std::string(value) == "NULL" ? " IS NULL" : std::string(" = ") + value;
      EXPECT_EQ(TUtil::VarToInt(store->ExecuteScalar(row + " AND " + column + is)), 1)
          << column << " " << value << " holds "
          << TUtil::VarToString(store->ExecuteScalar(std::string("SELECT CAST(") + column + " AS CHAR) FROM " + table +
                                                     " WHERE UUID = '" + v.uuid + "'"));
    }
  }
  if (GetParam().driver == drMySQL) {
    auto columnType = [&](const char* column) {
      return TUtil::VarToString(store->ExecuteScalar(
          std::string("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                      "AND TABLE_NAME = '") +
          kTable + "' AND COLUMN_NAME = '" + column + "'"));
    };
    EXPECT_EQ(columnType("Stamp"), "datetime");
    EXPECT_EQ(columnType("Stamp6"), "datetime(6)");
    EXPECT_EQ(columnType("Time6"), "time(6)");
  }
}

// Every date and time of the range's table (support/DateTimeRange.h) is
// loaded as the central table holds it, at its column's digits of a second
// (on SQLite a plain DATETIME and TIME hold all six): none fails the central
// server's select, none moves by a digit.
TEST_P(StoreLoadValues, TheLoadedTableHoldsEveryDateAndTimeExactly) {
  TConnection centralParams;
  auto central = Central(centralParams);
  const std::string source = "dates_src_" + std::to_string(::getpid());
  const std::vector<DateTimeColumn> columns = DateTimeColumnsOn(GetParam().driver == drSQLite);
  central->Execute("DROP TABLE IF EXISTS " + source);
  central->Execute("CREATE TABLE " + source + " (UUID VARCHAR(38) NOT NULL" + DateTimeColumnDefinitions(columns) +
                   (GetParam().driver == drMySQL ? ", PRIMARY KEY (UUID)) ENGINE=InnoDB" : ", PRIMARY KEY (UUID))"));
  const auto uuid = [](size_t row) { return "{D-" + std::to_string(100 + row) + "}"; };
  const std::vector<std::string> instants(std::begin(DateTimeInstants), std::end(DateTimeInstants));
  for (size_t i = 0; i < instants.size(); ++i)
    central->Execute("INSERT INTO " + source + " (UUID" + DateTimeColumnNames(columns) + ") VALUES ('" + uuid(i) +
                     "'" + DateTimeColumnValues(columns, instants[i]) + ")");
  ServeDumpOf(*central, source);
  if (HasFatalFailure()) return;

  Load(LoadParams());

  TConnection storeParams;
  auto store = Store(storeParams);
  const std::string table = store->GetPrefix() + kTable + store->GetSuffix();
  EXPECT_EQ(TUtil::VarToInt(store->ExecuteScalar("SELECT COUNT(*) FROM " + table)), static_cast<int>(instants.size()));
  for (size_t i = 0; i < instants.size(); ++i) {
    SCOPED_TRACE(instants[i]);
    const std::string row = " WHERE UUID = '" + uuid(i) + "'";
    for (const DateTimeColumn& c : columns) {
      const std::string expected = DateTimeColumnText(instants[i], c);
      EXPECT_EQ(TUtil::VarToInt(store->ExecuteScalar("SELECT COUNT(*) FROM " + table + row + " AND " + c.Name +
                                                     " = '" + expected + "'")),
                1)
          << c.Name << " should hold " << expected << " and holds "
          << TUtil::VarToString(
                 store->ExecuteScalar(std::string("SELECT CAST(") + c.Name + " AS CHAR) FROM " + table + row));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreLoadValues, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qen::test
