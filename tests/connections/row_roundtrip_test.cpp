// Insert, update, save and delete round trips through the row statements on
// a keyed SQLite file and the test MariaDB server, with values bound as
// parameters and written as literals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/Util.h"
#include "connections/Connections.h"
#include "connections/SchemaCache.h"
#include "connections/SchemaFiles.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MySqlEnv.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

struct Backend {
  const char* name;
  bool literals;  // NoUseParamsForExecute
  std::function<void(TConnection&, const fs::path&)> setUp;
  const char* createTable;
};

void SetUpSqlite(TConnection& c, const fs::path& dir) {
  c.SetDriver("SQLite");
  c.SetDatabase((dir / "store.db").string());
  c.SetPassword("file-key");
}

void SetUpMySql(TConnection& c, const fs::path&) {
  c.SetDriver("MySQL");
  const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
  c.SetServer(s.Server);
  c.SetPort(s.Port);
  c.SetUsername(s.Username);
  c.SetPassword(s.Password);
  c.SetDatabase(s.Database);
  if (c.Server().empty() || c.Port() == 0) ADD_FAILURE() << "no test MariaDB: run the tests through ./test.sh";
}

const char* SqliteTable =
    "CREATE TABLE %s (ID INTEGER PRIMARY KEY AUTOINCREMENT, UUID VARCHAR(40) NOT NULL, Name VARCHAR(40), "
    "Note TEXT, Qty BIGINT, Price DOUBLE, Born DATETIME, Photo BLOB, Active BOOLEAN)";
const char* MySqlTable =
    "CREATE TABLE %s (ID INT AUTO_INCREMENT PRIMARY KEY, UUID VARCHAR(40) NOT NULL, Name VARCHAR(40), "
    "Note TEXT, Qty BIGINT, Price DOUBLE, Born DATETIME(3), Photo LONGBLOB, Active TINYINT(1))";

const Backend Backends[] = {
    {"SQLiteParams", false, SetUpSqlite, SqliteTable},
    {"SQLiteLiterals", true, SetUpSqlite, SqliteTable},
    {"MySQLParams", false, SetUpMySql, MySqlTable},
    {"MySQLLiterals", true, SetUpMySql, MySqlTable},
};

class RowTrip : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qen-rows-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    GetParam().setUp(params, dir);
    db = params.CreateDBConnection();
    db->Open();
    db->Execute("DROP TABLE IF EXISTS " + table);
    std::string create = GetParam().createTable;
    create.replace(create.find("%s"), 2, table);
    db->Execute(create);
    db->SetNoUseParamsForExecute(GetParam().literals);
  }
  void TearDown() override {
    try {
      db->SetNoUseParamsForExecute(false);
      db->Execute("DROP TABLE IF EXISTS " + table);
    } catch (...) {
    }
    db.reset();
    fs::remove_all(dir);
  }

  // The row of that UUID as a client data set (empty when there is none).
  void Read(const std::string& uuid, TClientDataSet& cds) { cds.SetData(db->GetByUUID(table, uuid)); }

  fs::path dir;
  // Tests run side by side on one server: each process has its own table.
  const std::string table = "RowTrip" + std::to_string(getpid());
  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;
};

// Values that break naive quoting, an old date, a large number, and a blob
// larger than one piece of the server's long data.
TEST_P(RowTrip, InsertUpdateAndDeleteKeepEveryValue) {
  const std::string name = "O'Brien \\ Peñón";
  const TDateTime born = EncodeDateTime(1850, 3, 4, 10, 20, 30, 400);
  Bytes photo(3 * 1024 * 1024 + 7);
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<uint8_t>(i * 31);
  TParams row;
  row.Add("ID", ftAutoInc, Variant::Null());
  row.Add("UUID", ftWideString, Variant("U-1")).Size = 40;
  row.Add("Name", ftWideString, Variant(name)).Size = 40;
  row.Add("Note", ftWideMemo, Variant("nota con 'comillas' y ; punto y coma"));
  row.Add("Qty", ftLargeint, Variant::FromInt64(9007199254740993LL));
  row.Add("Price", ftFloat, Variant(1234.5));
  row.Add("Born", ftDateTime, Variant::FromDate(born));
  row.Add("Photo", ftBlob, Variant(photo));
  row.Add("Active", ftBoolean, Variant(true));
  db->Insert(table, row);
  const int32_t id = db->GetLastInsertID(table, "U-1");
  EXPECT_GT(id, 0);

  TClientDataSet cds;
  Read("U-1", cds);
  ASSERT_EQ(cds.RecordCount(), 1);
  EXPECT_EQ(cds.FieldByName("ID").AsInteger(), id);
  EXPECT_EQ(cds.FieldByName("Name").AsString(), name);
  EXPECT_EQ(cds.FieldByName("Note").AsString(), "nota con 'comillas' y ; punto y coma");
  EXPECT_EQ(cds.FieldByName("Qty").AsLargeInt(), 9007199254740993LL);
  EXPECT_DOUBLE_EQ(cds.FieldByName("Price").AsFloat(), 1234.5);
  EXPECT_EQ(TUtil::StrDbDateTimeMilliSeconds(cds.FieldByName("Born").AsDateTime()), "1850-03-04 10:20:30.400");
  EXPECT_TRUE(cds.FieldByName("Photo").AsBytes() == photo);
  EXPECT_TRUE(cds.FieldByName("Active").AsBoolean());

  TParams change;
  change.Add("ID", ftInteger, Variant(id));
  change.Add("Name", ftWideString, Variant("Nuevo"));
  change.Add("Qty", ftLargeint, Variant::Null());
  change.Add("Price", ftFloat, Variant(-0.25));
  db->Update(table, change, true);  // the null Qty is left as it was
  Read("U-1", cds);
  EXPECT_EQ(cds.FieldByName("Name").AsString(), "Nuevo");
  EXPECT_EQ(cds.FieldByName("Qty").AsLargeInt(), 9007199254740993LL);
  EXPECT_DOUBLE_EQ(cds.FieldByName("Price").AsFloat(), -0.25);
  db->Update(table, change);  // now it is written
  Read("U-1", cds);
  EXPECT_TRUE(cds.FieldByName("Qty").IsNull());

  TParams key;
  key.Add("ID", ftInteger, Variant(id));
  db->Delete(table, key);
  Read("U-1", cds);
  EXPECT_EQ(cds.RecordCount(), 0);
}

TEST_P(RowTrip, SaveInsertsAnAppendedRecordAndUpdatesAnEditedOne) {
  TClientDataSet cds;
  cds.FieldDefs().Add("ID", ftInteger);
  cds.FieldDefs().Add("UUID", ftWideString, 40);
  cds.FieldDefs().Add("Name", ftWideString, 5);
  cds.FieldDefs().Add("Born", ftDate);
  cds.CreateDataSet();
  cds.Append();
  db->InitValues(cds);
  cds.FieldByName("ID").Clear();
  cds.FieldByName("UUID").SetAsString("U-2");
  cds.FieldByName("Name").SetAsString("Ana");
  cds.FieldByName("Born").SetAsDateTime(EncodeDate(1899, 12, 29));
  cds.Post();
  db->Save(table, cds, true);
  const int32_t id = db->GetLastInsertID(table, "U-2");
  ASSERT_GT(id, 0);

  cds.MergeChangeLog();
  cds.Edit();
  cds.FieldByName("ID").SetAsInteger(id);
  cds.FieldByName("Name").SetAsString("Beto");
  cds.Post();
  db->Save(table, cds, false);

  TClientDataSet back;
  back.SetData(db->GetByID(table, id));
  ASSERT_EQ(back.RecordCount(), 1);
  EXPECT_EQ(back.FieldByName("Name").AsString(), "Beto");
  EXPECT_EQ(TUtil::StrDbDate(back.FieldByName("Born").AsDateTime()), "1899-12-29");

  db->Delete(table, cds);
  back.SetData(db->GetByID(table, id));
  EXPECT_EQ(back.RecordCount(), 0);
}

// One statement text run many times is prepared by the engine once.
TEST_P(RowTrip, ManyInsertsShareOnePreparedStatement) {
  if (GetParam().literals) GTEST_SKIP() << "literal statements differ row by row";
  db->StartTransaction();
  for (int i = 0; i < 50; ++i) {
    TParams row;
    row.Add("UUID", ftWideString, Variant("M-" + std::to_string(i)));
    row.Add("Qty", ftInteger, Variant(i));
    db->Insert(table, row);
  }
  db->Commit();
  EXPECT_EQ(db->GetInternalDataBaseConnection()->PreparedCount(), 1u);
  EXPECT_EQ(TUtil::VarToInt(db->ExecuteScalar("SELECT SUM(Qty) FROM " + table)), 49 * 50 / 2);
}

// A column added after the table's columns were cached is written: the DDL
// drops the cached entry.
TEST_P(RowTrip, ColumnsAreReadAgainAfterDDL) {
  TParams row;
  row.Add("UUID", ftWideString, Variant("D-1"));
  row.Add("Extra1", ftWideString, Variant("x"));
  db->Insert(table, row);  // caches the columns; Extra1 is not one of them
  db->Execute("ALTER TABLE " + table + " ADD Extra1 VARCHAR(10)");
  row.ParamByName("UUID").Value = Variant("D-2");
  db->Insert(table, row);
  TClientDataSet cds;
  Read("D-2", cds);
  ASSERT_EQ(cds.RecordCount(), 1);
  EXPECT_EQ(cds.FieldByName("Extra1").AsString(), "x");
}

// Statement texts are kept per table and column set: the same fields with
// other null values (nulls left out) or with the auto-increment column
// written get texts of their own.
TEST_P(RowTrip, KeptStatementsFollowNullsAndOptions) {
  if (GetParam().literals) GTEST_SKIP() << "literal statements are not kept";
  TParams row;
  row.Add("ID", ftInteger, Variant(70));
  row.Add("UUID", ftWideString, Variant("K-1"));
  row.Add("Name", ftWideString, Variant::Null());
  auto has = [&](bool excludeNulls, const std::string& column) {
    const std::string text = db->GetSqlInsertSatatement(table, row, excludeNulls);
    return text.substr(0, text.find(" VALUES")).find(db->Prefix() + column + db->Suffix()) != std::string::npos;
  };
  EXPECT_FALSE(has(true, "Name"));
  EXPECT_TRUE(has(false, "Name"));
  row.ParamByName("Name").Value = Variant("Kilo");
  EXPECT_TRUE(has(true, "Name"));
  // SQLite does not report its auto-increment column: it is always written.
  if (std::string(GetParam().name).rfind("MySQL", 0) == 0) {
    EXPECT_FALSE(has(true, "ID"));
  }
  db->SetIgnoreAutoIncrement(true);
  EXPECT_TRUE(has(true, "ID"));
  db->Insert(table, row, true);
  db->SetIgnoreAutoIncrement(false);
  EXPECT_EQ(TUtil::VarToInt(db->ExecuteScalar("SELECT ID FROM " + table + " WHERE UUID='K-1'")), 70);
}

// One value of one column: NULL, the type's empty value, or a value that
// breaks naive quoting (texts hold a quote, a backslash, a NUL character and
// letters outside ASCII; bytes hold a zero).
struct ValueCase {
  const char* column;
  TFieldType type;
  const char* label;
  Variant value;
};

std::vector<ValueCase> ValueCases() {
  const std::string text = std::string("O'Brien \\ Peñón ") + '\0' + " fin";
  const std::string memo = "línea 1\r\nlínea 2 " + text;
  const Bytes bytes{0x00, 0xFF, 0x27, 0x5C, 0x00};
  return {
      {"Name", ftWideString, "null", Variant::Null()},  {"Name", ftWideString, "empty", Variant("")},
      {"Name", ftWideString, "value", Variant(text)},    {"Note", ftWideMemo, "null", Variant::Null()},
      {"Note", ftWideMemo, "empty", Variant("")},        {"Note", ftWideMemo, "value", Variant(memo)},
      {"Note", ftMemo, "null", Variant::Null()},         {"Note", ftMemo, "empty", Variant("")},
      {"Note", ftMemo, "value", Variant(memo)},          {"Qty", ftLargeint, "null", Variant::Null()},
      {"Qty", ftLargeint, "empty", Variant(0)},          {"Qty", ftLargeint, "value", Variant::FromInt64(-9007199254740993LL)},
      {"Price", ftFloat, "null", Variant::Null()},       {"Price", ftFloat, "empty", Variant(0.0)},
      {"Price", ftFloat, "value", Variant(-0.25)},       {"Born", ftDateTime, "null", Variant::Null()},
      {"Born", ftDateTime, "value", Variant::FromDate(EncodeDateTime(1850, 3, 4, 10, 20, 30, 400))},
      {"Photo", ftBlob, "null", Variant::Null()},        {"Photo", ftBlob, "empty", Variant(Bytes{})},
      {"Photo", ftBlob, "value", Variant(bytes)},        {"Active", ftBoolean, "null", Variant::Null()},
      {"Active", ftBoolean, "empty", Variant(false)},    {"Active", ftBoolean, "value", Variant(true)},
  };
}

// The stored value of the case's column in the row of that UUID, checked
// against the case.
void ExpectStored(const TClientDataSet& cds, const ValueCase& c) {
  ASSERT_EQ(cds.RecordCount(), 1);
  const TField& f = cds.FieldByName(c.column);
  ASSERT_EQ(f.IsNull(), c.value.IsNull());
  if (c.value.IsNull()) return;
  switch (c.type) {
    case ftBlob: EXPECT_TRUE(f.AsBytes() == c.value.AsBytes()); break;
    case ftLargeint: EXPECT_EQ(f.AsLargeInt(), c.value.ToInt64()); break;
    case ftFloat: EXPECT_DOUBLE_EQ(f.AsFloat(), c.value.ToDouble()); break;
    case ftDateTime:
      EXPECT_EQ(TUtil::StrDbDateTimeMilliSeconds(f.AsDateTime()), TUtil::StrDbDateTimeMilliSeconds(c.value.ToDateTime()));
      break;
    case ftBoolean: EXPECT_EQ(f.AsBoolean(), c.value.ToBool()); break;
    default: EXPECT_EQ(f.AsString(), c.value.ToString()); break;
  }
}

// Every kind of value is stored as given by Insert, Update and Save, bound
// or written as literals: NULL stays NULL and an empty text or blob stays
// empty.
TEST_P(RowTrip, EveryValueIsStoredAsGiven) {
  int n = 0;
  for (const ValueCase& c : ValueCases()) {
    SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.type) + " " + c.label);
    const std::string uuid = "V-" + std::to_string(++n);
    TClientDataSet cds;

    TParams row;
    row.Add("UUID", ftWideString, Variant(uuid + "i")).Size = 40;
    row.Add(c.column, c.type, c.value).Size = c.type == ftWideString ? 40 : 0;
    db->Insert(table, row);
    Read(uuid + "i", cds);
    ExpectStored(cds, c);

    // Updated from another value to this one.
    TParams other;
    other.Add("UUID", ftWideString, Variant(uuid + "u")).Size = 40;
    other.Add("Name", ftWideString, Variant("otro")).Size = 40;
    other.Add("Note", ftWideMemo, Variant("otro"));
    other.Add("Qty", ftLargeint, Variant(7));
    other.Add("Price", ftFloat, Variant(7.5));
    other.Add("Born", ftDateTime, Variant::FromDate(EncodeDate(2020, 1, 2)));
    other.Add("Photo", ftBlob, Variant(Bytes{1, 2}));
    other.Add("Active", ftBoolean, Variant(true));
    db->Insert(table, other);
    TParams change;
    change.Add("ID", ftInteger, Variant(db->GetLastInsertID(table, uuid + "u")));
    change.Add(c.column, c.type, c.value).Size = c.type == ftWideString ? 40 : 0;
    db->Update(table, change);
    Read(uuid + "u", cds);
    ExpectStored(cds, c);

    // Saved from a client data set: appended, then edited back to the value.
    TClientDataSet record;
    record.FieldDefs().Add("ID", ftInteger);
    record.FieldDefs().Add("UUID", ftWideString, 40);
    record.FieldDefs().Add(c.column, c.type, c.type == ftWideString ? 40 : 0);
    record.CreateDataSet();
    record.Append();
    record.FieldByName("UUID").SetAsString(uuid + "s");
    if (!c.value.IsNull()) record.FieldByName(c.column).SetValue(c.value);
    record.Post();
    db->Save(table, record, false);
    Read(uuid + "s", cds);
    ExpectStored(cds, c);
    record.MergeChangeLog();
    record.Edit();
    record.FieldByName("ID").SetAsInteger(db->GetLastInsertID(table, uuid + "s"));
    record.FieldByName(c.column).SetValue(other.ParamByName(c.column).Value);
    record.Post();
    db->Save(table, record, false);
    record.MergeChangeLog();
    record.Edit();
    if (c.value.IsNull()) record.FieldByName(c.column).Clear();
    else record.FieldByName(c.column).SetValue(c.value);
    record.Post();
    db->Save(table, record, false);
    Read(uuid + "s", cds);
    ExpectStored(cds, c);
  }
}

// The data import writes an attribute a row lacks as NULL and an empty one
// as the empty value, bound or as literals.
TEST_P(RowTrip, ImportKeepsNullAndEmptyApart) {
  fs::create_directories(dir / "Data");
  std::ofstream(dir / "Data" / "10-rows.xml")
      << "<data><rows>"
      << "<row tableName=\"" << table << "\" UUID=\"imp-null\"/>"
      << "<row tableName=\"" << table << "\" UUID=\"imp-empty\" Name=\"\" Note=\"\" Photo=\"\"/>"
      << "<row tableName=\"" << table << "\" UUID=\"imp-value\" Name=\"a &amp; b\" Note=\"x&#10;y\" Photo=\"AP8=\"/>"
      << "</rows></data>";
  ScopedProgramFolder folder(dir.string());
  db->SetParseQueryBeforeRun(true);
  db->ImportDataFiles({table}, {}, {});
  const struct {
    const char* uuid;
    std::vector<ValueCase> cases;
  } rows[] = {
      {"imp-null",
       {{"Name", ftWideString, "null", Variant::Null()},
        {"Note", ftWideMemo, "null", Variant::Null()},
        {"Photo", ftBlob, "null", Variant::Null()}}},
      {"imp-empty",
       {{"Name", ftWideString, "empty", Variant("")},
        {"Note", ftWideMemo, "empty", Variant("")},
        {"Photo", ftBlob, "empty", Variant(Bytes{})}}},
      {"imp-value",
       {{"Name", ftWideString, "value", Variant("a & b")},
        {"Note", ftWideMemo, "value", Variant("x\ny")},
        {"Photo", ftBlob, "value", Variant(Bytes{0x00, 0xFF})}}},
  };
  for (const auto& row : rows) {
    TClientDataSet cds;
    Read(row.uuid, cds);
    for (const ValueCase& c : row.cases) {
      SCOPED_TRACE(std::string(row.uuid) + " " + c.column);
      ExpectStored(cds, c);
    }
  }
}

void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Engines, RowTrip, ::testing::ValuesIn(Backends), BackendName);

}  // namespace
