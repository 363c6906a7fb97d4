// A table dump made by CreateDumpFile, run back through the script runner on
// a keyed SQLite file and on the test MariaDB server, gives the rows it was
// made from.
#include <gtest/gtest.h>

#include <functional>

#include "common/DataSetUtils.h"
#include "common/Util.h"
#include "connections/Connections.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "support/TestFiles.h"

using namespace qen;
using qen::test::TempDir;

namespace {

struct Backend {
  const char* name;
  std::function<void(TConnection&, const TempDir&)> setUp;
};

void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

const Backend Backends[] = {
    {"SQLite",
     [](TConnection& c, const TempDir& dir) {
       c.SetDriver("SQLite");
       c.SetDatabase((dir / "store.db").string());
       c.SetPassword("file-key");
     }},
    {"MySQL",
     [](TConnection& c, const TempDir&) {
       const db::MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
       if (s.Server.empty() || s.Port == 0) ADD_FAILURE() << "no test MariaDB: run the tests through ./test.sh";
       qen::test::SetTestMySql(c);
     }},
};

const char* Table = "dumptrip";

// The rows the dump is made from, ordered by UUID.
void FillRows(TClientDataSet& rows) {
  TFieldDefs& defs = rows.FieldDefs();
  defs.Add("ID", ftInteger, 0, true);
  defs.Add("UUID", ftWideString, 40, true);
  defs.Add("Name", ftWideString, 60);
  defs.Add("Note", ftWideMemo);
  defs.Add("Qty", ftLargeint);
  defs.Add("Price", ftFloat);
  defs.Add("Day", ftDate);
  defs.Add("Stamp", ftDateTime);
  defs.Add("Photo", ftBlob);
  defs.Add("Active", ftBoolean);
  rows.CreateDataSet();
  rows.Append();
  rows.FieldByName("ID").SetAsInteger(1);
  rows.FieldByName("UUID").SetAsString("a-null-row");
  rows.Post();
  rows.Append();
  rows.FieldByName("ID").SetAsInteger(2);
  rows.FieldByName("UUID").SetAsString("b-full-row");
  // NUL characters too, which no engine can read raw in every reader.
  rows.FieldByName("Name").SetAsString(std::string("O'Brien \\ \\' ñandú Ü \"x\" ") + '\0' + "\\" + '\0');
  rows.FieldByName("Note").SetAsString(std::string(70000, 'z') + "\r\n; -- /* línea */ 'q'" + '\0');
  rows.FieldByName("Qty").SetAsLargeInt(9007199254740993LL);
  rows.FieldByName("Price").SetAsFloat(-12345678.123456);
  rows.FieldByName("Day").SetAsDateTime(EncodeDate(1850, 3, 1));
  rows.FieldByName("Stamp").SetAsDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 58, 0));
  Bytes photo(300000);
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<uint8_t>(i * 7);
  rows.FieldByName("Photo").SetAsBytes(photo);
  rows.FieldByName("Active").SetAsBoolean(true);
  rows.Post();
  rows.Append();
  rows.FieldByName("ID").SetAsInteger(3);
  rows.FieldByName("UUID").SetAsString("c-empty-text");
  rows.FieldByName("Name").SetAsString("");
  rows.FieldByName("Qty").SetAsLargeInt(-9223372036854775807LL);
  rows.FieldByName("Price").SetAsFloat(0);
  rows.FieldByName("Active").SetAsBoolean(false);
  rows.Post();
  rows.MergeChangeLog();
}

// Hands out the rows after the given UUID, two at a time.
TGetDataEvent PagesOf(TClientDataSet& rows) {
  return [&rows](const std::string& last, Variant& packet) {
    TClientDataSet page;
    page.FieldDefs() = rows.FieldDefs();
    page.CreateDataSet();
    for (rows.First(); !rows.Eof() && page.RecordCount() < 2; rows.Next()) {
      if (rows.FieldByName("UUID").AsString() <= last) continue;
      page.Append();
      CopyDataSetRecord(page, rows);
      page.Post();
    }
    page.MergeChangeLog();
    packet = page.Data();
  };
}

class DumpTrip : public ::testing::TestWithParam<Backend> {};

TEST_P(DumpTrip, LoadedDumpGivesTheRowsBack) {
  TempDir dir;
  TConnection params;
  GetParam().setUp(params, dir);
  auto db = params.CreateDBConnection();
  db->Open();
  db->Execute(std::string("DROP TABLE IF EXISTS ") + Table);
  TClientDataSet rows;
  FillRows(rows);
  const std::string file = (dir / "dump.sql").string();

  // Made with its CREATE statement on an empty database, then again without
  // it over the loaded table: the second load replaces the rows.
  for (bool create : {true, false}) {
    db->CreateDumpFile(Table, create, file, rows, PagesOf(rows));
    db->ExecuteScript(file);
    TClientDataSet got;
    got.SetData(db->Select(std::string("SELECT * FROM ") + Table + " ORDER BY UUID"));
    ASSERT_EQ(got.RecordCount(), rows.RecordCount()) << "create " << create;
    for (rows.First(), got.First(); !rows.Eof(); rows.Next(), got.Next()) {
      const std::string row = rows.FieldByName("UUID").AsString();
      for (int i = 0; i < rows.FieldCount(); ++i) {
        const TField& want = rows.Fields(i);
        const TField& have = got.FieldByName(want.FieldName());
        SCOPED_TRACE(row + "." + want.FieldName());
        ASSERT_EQ(have.IsNull(), want.IsNull());
        if (want.IsNull()) continue;
        switch (want.DataType()) {
          case ftFloat: EXPECT_DOUBLE_EQ(have.AsFloat(), want.AsFloat()); break;
          case ftDate: case ftDateTime: EXPECT_EQ(have.AsDateTime(), want.AsDateTime()); break;
          case ftBlob: EXPECT_TRUE(have.AsBytes() == want.AsBytes()); break;
          case ftBoolean: EXPECT_EQ(have.AsBoolean(), want.AsBoolean()); break;
          case ftLargeint: case ftInteger: EXPECT_EQ(have.AsLargeInt(), want.AsLargeInt()); break;
          default: EXPECT_EQ(have.AsString(), want.AsString()); break;
        }
      }
    }
  }
  db->Execute(std::string("DROP TABLE ") + Table);
}

// A SQLite dump empties its table before its transaction begins: when a row
// then fails (here a NUL character written raw into its literal, as older
// writers did, which SQLite cannot read), the table keeps the rows it had.
TEST(SqliteDump, ADumpThatFailsLeavesTheTableAsItWas) {
  TempDir dir;
  TConnection params;
  Backends[0].setUp(params, dir);
  auto db = params.CreateDBConnection();
  db->Execute("CREATE TABLE [dumptrip] (ID INTEGER, UUID VARCHAR(40) PRIMARY KEY, Name VARCHAR(60))");
  db->Execute("INSERT INTO [dumptrip] VALUES (1, 'old', 'kept')");
  const std::string file = (dir / "dump.sql").string();
  test::WriteFile(file, std::string("\xEF\xBB\xBF"
                                    "DELETE FROM [dumptrip];\r\n"
                                    "BEGIN TRANSACTION;\r\n"
                                    "INSERT INTO [dumptrip] VALUES(2,'new','a');\r\n"
                                    "INSERT INTO [dumptrip] VALUES(3,'nul','a") +
                            '\0' + "b');\r\nCOMMIT;\r\n");
  try {
    db->ExecuteScript(file);
    ADD_FAILURE() << "the dump loaded";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("line 4"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(TUtil::VarToString(db->ExecuteScalar("SELECT GROUP_CONCAT(UUID || '=' || Name) FROM [dumptrip]")),
            "old=kept");
}

// A dump that fails just before its last statement (the key coming back, or
// the COMMIT), over a table that already held the rows.
TEST_P(DumpTrip, ADumpThatFailsPartWayCanBeUndoneAndRunAgain) {
  const std::string table = "dumpundo";  // LoadedDumpGivesTheRowsBack may run at the same time
  TempDir dir;
  TConnection params;
  GetParam().setUp(params, dir);
  auto db = params.CreateDBConnection();
  db->Open();
  db->Execute("DROP TABLE IF EXISTS " + table);
  TClientDataSet rows;
  FillRows(rows);
  const std::string file = (dir / "dump.sql").string();
  db->CreateDumpFile(table, true, file, rows, PagesOf(rows));
  db->ExecuteScript(file);
  db->CreateDumpFile(table, false, file, rows, PagesOf(rows));
  std::string script = qen::test::ReadFile(file);
  const size_t last = script.rfind("\r\n", script.size() - 3) + 2;
  const std::string broken = script.substr(0, last) + "INSERT INTO NoSuchTable VALUES (1);\r\n" + script.substr(last);

  TStringStream failing(broken);
  EXPECT_THROW(db->ExecuteDumpScript(failing), Exception);
  db->ResetDumpTable(table);
  const std::string rowCount = "SELECT COUNT(*) FROM " + table;
  EXPECT_EQ(db->ExecuteScalar(rowCount).ToInt64(), 0);
  TStringStream good(script);
  db->ExecuteDumpScript(good);  // the script drops the key first: it must be back
  EXPECT_EQ(db->ExecuteScalar(rowCount).ToInt64(), rows.RecordCount());
  db->Execute("DROP TABLE " + table);
}

INSTANTIATE_TEST_SUITE_P(Engines, DumpTrip, ::testing::ValuesIn(Backends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
