// Table dump files as exact bytes per engine: layout, paging, the
// bookkeeping table, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "connections/Connections.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/TestFiles.h"

using namespace qen;
using qen::test::ReadFile;
using qen::test::TempDir;

namespace {

std::unique_ptr<TDataBaseConnection> Make(TConnection& params, const char* driver) {
  params.SetDriver(driver);
  params.SetDatabase("store_db");
  return params.CreateDBConnection();
}

// Pages of rows (ID, UUID "u<ID>", Name), handed out in order; every call's
// last-UUID argument is recorded.
struct PageSource {
  std::vector<std::vector<int>> pages;
  std::vector<std::string> calls;

  void operator()(const std::string& lastUUID, Variant& packet) {
    const size_t n = calls.size();
    calls.push_back(lastUUID);
    TClientDataSet cds;
    cds.FieldDefs().Add("ID", ftInteger);
    cds.FieldDefs().Add("UUID", ftWideString, 40);
    cds.FieldDefs().Add("Name", ftWideString, 20);
    cds.CreateDataSet();
    if (n < pages.size())
      for (int id : pages[n]) {
        cds.Append();
        cds.FieldByName("ID").SetAsInteger(id);
        cds.FieldByName("UUID").SetAsString("u" + std::to_string(id));
        cds.FieldByName("Name").SetAsString(id % 2 ? "O'Brien" : "");
        cds.Post();
      }
    cds.MergeChangeLog();
    packet = cds.Data();
  }
};

TClientDataSet& Schema() {
  static TClientDataSet cds;
  if (cds.FieldDefs().Count() == 0) {
    cds.FieldDefs().Add("ID", ftInteger, 0, true);
    cds.FieldDefs().Add("UUID", ftWideString, 40);
    cds.FieldDefs().Add("Name", ftWideString, 20);
  }
  return cds;
}

std::string Dump(const char* driver, const std::string& table, bool create, PageSource& source) {
  TempDir dir;
  TConnection p;
  auto db = Make(p, driver);
  const std::string file = (dir / "t.sql").string();
  db->CreateDumpFile(table, create, file, Schema(), [&](const std::string& u, Variant& v) { source(u, v); });
  return ReadFile(file);
}

TEST(DumpFile, WritesEachEnginesLayoutByteForByte) {
  const std::string bom = "\xEF\xBB\xBF";
  struct {
    const char* driver;
    const char* table;
    bool create;
    std::string expected;
  } cases[] = {
      {"MySQL", "Item", true,
       bom +
           "CREATE TABLE `Item` (\r\n`ID` INT NULL,\r\n`UUID` VARCHAR(40) NOT NULL,\r\n`Name` VARCHAR(20) NULL\r\n"
           ", PRIMARY KEY (UUID)\r\n) ENGINE=InnoDB;\r\n\r\n"
           "ALTER TABLE `Item` DROP PRIMARY KEY;\r\nTRUNCATE TABLE `Item`;\r\n"
           "INSERT INTO `Item` VALUES(1,'u1','O''Brien');\r\nINSERT INTO `Item` VALUES(2,'u2','');\r\n"
           "ALTER TABLE `Item` ADD PRIMARY KEY(UUID);\r\n"},
      {"MSSQL", "Item", false,
       bom +
           "DECLARE @SQL VARCHAR(MAX) = N'ALTER TABLE [Item] DROP CONSTRAINT '\r\nDECLARE @PK VARCHAR(100)\r\n"
           "SELECT @PK=[name] FROM sys.key_constraints WHERE [type] = 'PK' AND [parent_object_id] = "
           "OBJECT_ID('Item')\r\nSET @SQL = @SQL + @PK\r\nEXEC (@SQL);\r\n\r\nTRUNCATE TABLE [Item];\r\n"
           "INSERT INTO [Item] VALUES(1,'u1','O''Brien');\r\nINSERT INTO [Item] VALUES(2,'u2','');\r\n"
           "ALTER TABLE [Item] ADD PRIMARY KEY(UUID);\r\n"},
      {"SQLite", "Item", false,
       bom +
           "DELETE FROM [Item];\r\nBEGIN TRANSACTION;\r\n"
           "INSERT INTO [Item] VALUES(1,'u1','O''Brien');\r\nINSERT INTO [Item] VALUES(2,'u2','');\r\n"
           "COMMIT;\r\n"},
      // The bookkeeping table, in any case, keeps its own key.
      {"MySQL", "tRoV", false,
       bom + "TRUNCATE TABLE `tRoV`;\r\nINSERT INTO `tRoV` VALUES(1,'u1','O''Brien');\r\n"
             "INSERT INTO `tRoV` VALUES(2,'u2','');\r\n"},
      {"MSSQL", "TROV", false,
       bom + "\r\nTRUNCATE TABLE [TROV];\r\nINSERT INTO [TROV] VALUES(1,'u1','O''Brien');\r\n"
             "INSERT INTO [TROV] VALUES(2,'u2','');\r\n"},
  };
  for (const auto& c : cases) {
    PageSource source{{{1, 2}}, {}};
    EXPECT_EQ(Dump(c.driver, c.table, c.create, source), c.expected) << c.driver << " " << c.table;
  }
}

TEST(DumpFile, AnEmptyTableGetsOnlyTheFrame) {
  PageSource source;
  EXPECT_EQ(Dump("SQLite", "Item", false, source), "\xEF\xBB\xBF" "DELETE FROM [Item];\r\nBEGIN TRANSACTION;\r\nCOMMIT;\r\n");
  EXPECT_EQ(source.calls, std::vector<std::string>{""});
}

TEST(DumpFile, AsksForPagesAfterTheLastUUIDUntilOneIsEmpty) {
  PageSource source;
  source.pages.resize(2);
  for (int i = 1; i <= 2000; ++i) source.pages[i <= 1000 ? 0 : 1].push_back(i);
  const std::string text = Dump("MySQL", "Item", false, source);
  size_t inserts = 0;
  for (size_t at = text.find("INSERT INTO"); at != std::string::npos; at = text.find("INSERT INTO", at + 1)) ++inserts;
  EXPECT_EQ(inserts, 2000u);
  EXPECT_EQ(source.calls, (std::vector<std::string>{"", "u1000", "u2000"}));
}

TEST(DumpFile, NullsAndDatesAreWrittenWithoutBlanks) {
  TClientDataSet schema;
  schema.FieldDefs().Add("Note", ftWideString, 10);
  schema.FieldDefs().Add("Day", ftDate);
  schema.FieldDefs().Add("UUID", ftWideString, 40);
  auto source = [&](const std::string& last, Variant& packet) {
    TClientDataSet cds;
    cds.FieldDefs() = schema.FieldDefs();
    cds.CreateDataSet();
    if (last.empty()) {
      cds.Append();
      cds.FieldByName("Day").SetAsDateTime(EncodeDate(2020, 4, 23));
      cds.FieldByName("UUID").SetAsString("a");
      cds.Post();
    }
    packet = cds.Data();
  };
  TempDir dir;
  TConnection p;
  auto db = Make(p, "MSSQL");
  db->CreateDumpFile("T", false, (dir / "t.sql").string(), schema, source);
  EXPECT_NE(ReadFile(dir / "t.sql").find("\r\nINSERT INTO [T] VALUES(NULL,'2020-04-23','a');\r\n"),
            std::string::npos);
}

// A time keeps the fraction of a second its field holds, cut (never
// rounded) to the digits of the column the dump's CREATE statement makes of
// the schema's definition: a column of whole seconds never moves to the
// next second or day; a definition without digits is MySQL's milliseconds;
// SQL Server's DATETIME keeps steps of 1/300 s (its literal is cut to the
// step below, which SQL Server reads back as that step); SQLite keeps all.
TEST(DumpFile, TimesKeepTheirFractionCutToTheColumnTheCreateStatementMakes) {
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime lastMicrosecond = (static_cast<double>(USecsPerDay) - 1) / static_cast<double>(USecsPerDay);
  const struct {
    const char* driver;
    int schemaDigits;  // the schema's definition of both columns
    const char* columns;  // in the CREATE statement
    const char* values;
  } cases[] = {
      {"MySQL", 6, "`Stamp` DATETIME(6) NULL,\r\n`Clock` TIME(6) NULL",
       "('2024-02-29 23:59:59.999999','23:59:59.999999','a')"},
      {"MySQL", PrecisionNotGiven, "`Stamp` DATETIME(3) NULL,\r\n`Clock` TIME(3) NULL",
       "('2024-02-29 23:59:59.999','23:59:59.999','a')"},
      {"MySQL", 0, "`Stamp` DATETIME NULL,\r\n`Clock` TIME NULL", "('2024-02-29 23:59:59','23:59:59','a')"},
      {"MySQL", 4, "`Stamp` DATETIME(4) NULL,\r\n`Clock` TIME(4) NULL",
       "('2024-02-29 23:59:59.999900','23:59:59.999900','a')"},
      {"MSSQL", 6, "[Stamp] DATETIME NULL,\r\n[Clock] TIME(7) NULL",
       "('2024-02-29 23:59:59.997','23:59:59.999999','a')"},
      {"SQLite", PrecisionNotGiven, "[Stamp] DATETIME NULL,\r\n[Clock] TIME NULL",
       "('2024-02-29 23:59:59.999999','23:59:59.999999','a')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + std::to_string(c.schemaDigits));
    TClientDataSet schema;
    schema.FieldDefs().Add("Stamp", ftDateTime).Precision = c.schemaDigits;
    schema.FieldDefs().Add("Clock", ftTime).Precision = c.schemaDigits;
    schema.FieldDefs().Add("UUID", ftWideString, 40);
    // The rows come from columns of six digits.
    auto source = [&](const std::string& last, Variant& packet) {
      TClientDataSet cds;
      cds.FieldDefs().Add("Stamp", ftDateTime).Precision = 6;
      cds.FieldDefs().Add("Clock", ftTime).Precision = 6;
      cds.FieldDefs().Add("UUID", ftWideString, 40);
      cds.CreateDataSet();
      if (last.empty()) {
        cds.Append();
        cds.FieldByName("Stamp").SetAsDateTime(day + lastMicrosecond);
        cds.FieldByName("Clock").SetAsDateTime(lastMicrosecond);
        cds.FieldByName("UUID").SetAsString("a");
        cds.Post();
      }
      packet = cds.Data();
    };
    TempDir dir;
    TConnection p;
    auto db = Make(p, c.driver);
    db->CreateDumpFile("T", true, (dir / "t.sql").string(), schema, source);
    const std::string text = ReadFile(dir / "t.sql");
    EXPECT_NE(text.find(c.columns), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(" VALUES") + c.values + ";\r\n"), std::string::npos) << text;
  }
}

// SQL Server's DATETIME literal of a fraction: the step of 1/300 s at or
// below it, as SQL Server writes that step, which it reads back unchanged.
TEST(DumpFile, SqlServerDateTimesGoDownToTheStepBelow) {
  const struct {
    int ms;
    const char* text;
  } cases[] = {{0, "10:00:00"}, {2, "10:00:00"}, {3, "10:00:00.003"}, {6, "10:00:00.003"}, {7, "10:00:00.007"},
               {10, "10:00:00.010"}, {789, "10:00:00.787"}, {790, "10:00:00.790"}, {999, "10:00:00.997"}};
  TConnection p;
  auto db = Make(p, "MSSQL");
  for (const auto& c : cases) {
    TClientDataSet cds;
    cds.FieldDefs().Add("Stamp", ftDateTime).Precision = 3;
    cds.CreateDataSet();
    cds.Append();
    cds.FieldByName("Stamp").SetAsDateTime(EncodeDateTime(2024, 1, 2, 10, 0, 0, c.ms));
    cds.Post();
    std::string text;
    bool binary = false;
    db->GetSQLFieldValue(cds.FieldByName("Stamp"), true, text, binary);
    EXPECT_EQ(text, std::string("'2024-01-02 ") + c.text + "'") << c.ms;
  }
}

// Every value a SQL Server datetime holds (steps of 1/300 s, written
// .000, .003, .007, ... .997, up to 9999-12-31 23:59:59.997), read from a
// page's packet, is dumped as itself: also on the days a TDateTime's
// double misses a millisecond, where .997 once went down to .993.
TEST(DumpFile, EverySqlServerDateTimeStepComesBackOnEveryDay) {
  const char* const days[][2] = {{"20240229", "2024-02-29"}, {"20790605", "2079-06-05"},
                                 {"30000228", "3000-02-28"}, {"99991231", "9999-12-31"}};
  std::string rows, expected;
  int n = 0;
  for (const auto& day : days)
    for (int step = 0; step < 300; ++step) {
      const int ms = (10 * step + 1) / 3;  // SQL Server's text of the step
      char fraction[8];
      std::snprintf(fraction, sizeof fraction, "%03d", ms);
      const std::string packetTime = std::string("23:59:59") + fraction;
      const std::string sqlTime = ms ? std::string("23:59:59.") + fraction : std::string("23:59:59");
      const std::string uuid = "u" + std::to_string(10000 + ++n);
      rows += std::string("<ROW Stamp=\"") + day[0] + "T" + packetTime + "\" UUID=\"" + uuid + "\"/>";
      expected += std::string("INSERT INTO [T] VALUES('") + day[1] + " " + sqlTime + "','" + uuid + "');\r\n";
    }
  const std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                           "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                           "<FIELD attrname=\"Stamp\" fieldtype=\"dateTime\" PRECISION=\"3\"/>"
                           "<FIELD attrname=\"UUID\" fieldtype=\"string.uni\" WIDTH=\"40\"/>"
                           "</FIELDS><PARAMS/></METADATA><ROWDATA>" +
                           rows + "</ROWDATA></DATAPACKET>";
  TClientDataSet schema;
  schema.FieldDefs().Add("Stamp", ftDateTime).Precision = 3;
  schema.FieldDefs().Add("UUID", ftWideString, 40);
  auto source = [&](const std::string& last, Variant& packet) {
    packet = last.empty() ? Variant(Bytes(page.begin(), page.end())) : Variant::Null();
  };
  TempDir dir;
  TConnection p;
  auto db = Make(p, "MSSQL");
  db->CreateDumpFile("T", false, (dir / "t.sql").string(), schema, source);
  const std::string text = ReadFile(dir / "t.sql");
  EXPECT_NE(text.find("\r\nTRUNCATE TABLE [T];\r\n" + expected), std::string::npos) << text;
}

// A dump that fails half-way is never left where a loader could run it; an
// older dump of the same name stays as it was.
TEST(DumpFile, AFailureLeavesNoHalfWrittenFile) {
  TempDir dir;
  const auto file = dir / "t.sql";
  qen::test::WriteFile(file, "old dump");
  TConnection p;
  auto db = Make(p, "SQLite");
  int calls = 0;
  auto failing = [&](const std::string& u, Variant& v) {
    if (++calls == 2) throw Exception("page source down");
    PageSource source{{{1}}, {}};
    source(u, v);
  };
  EXPECT_THROW(db->CreateDumpFile("Item", true, file.string(), Schema(), failing), Exception);
  EXPECT_EQ(ReadFile(file), "old dump");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A page without a UUID field.
  auto noUUID = [&](const std::string&, Variant& v) {
    TClientDataSet cds;
    cds.FieldDefs().Add("ID", ftInteger);
    cds.CreateDataSet();
    cds.Append();
    cds.FieldByName("ID").SetAsInteger(1);
    cds.Post();
    v = cds.Data();
  };
  EXPECT_THROW(db->CreateDumpFile("Item", false, file.string(), Schema(), noUUID), Exception);
  EXPECT_EQ(ReadFile(file), "old dump");

  // A folder that cannot take the file fails before asking for a page.
  calls = 0;
  EXPECT_THROW(db->CreateDumpFile("Item", false, (dir / "missing" / "t.sql").string(), Schema(), failing),
               EInOutError);
  EXPECT_EQ(calls, 0);
}

}  // namespace
