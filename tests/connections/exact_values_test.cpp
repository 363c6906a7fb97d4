// Decimals and blobs at the edges of their types, texts of 4-byte
// characters and times with six digits of a second keep their exact value
// on every path a value takes through the database layer: read by Select
// into a data packet, written into a table dump and loaded back
// (ExecuteScript and ExecuteDumpScript), written by the row statements
// (bound and as literals) and by the data import; on a keyed SQLite file and
// on the test MariaDB. A MySQL decimal is exact; a SQLite decimal column
// holds a REAL, which must come back as the same double.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "connections/SchemaFiles.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "tests/connections/EngineTableFixture.h"

using namespace qen;
using qen::test::TempDir;

namespace {

// One row: its decimal as an SQL literal ("" for NULL), its blob as one
// ("NULL", the empty blob X'', or bytes), and its text, date-time and time
// of six digits ("" for NULL).
struct Row {
  std::string uuid;
  std::string amount;
  std::string data;
  std::string name;
  std::string stamp6;
  std::string time6;
};

// Texts, date-times and times each row takes one of, in turn: 4-byte
// characters, and the last and first microsecond of a second on dates
// before the origin, of a leap day and of the last day a double carries
// every microsecond of.
const char* const Names[] = {"Tienda \xF0\x9F\xA5\xA4", "\xF0\x9D\x84\x9E clave", "\xF0\x9F\x98\x80", ""};
const char* const Stamps[] = {"2024-02-29 23:59:59.999999", "1850-01-01 00:00:00.000001", "2079-06-04 12:34:56.123456",
                              ""};
const char* const Times[] = {"23:59:59.999999", "00:00:00.000001", "12:34:56.123456", ""};

struct Engine {
  const char* name;
  std::function<void(TConnection&, const TempDir&)> setUp;
  const char* create;  // %s is the table
  std::vector<std::string> amounts;
};

const Engine Engines[] = {
    {"SQLite", qen::test::UseSqliteFile,
     "CREATE TABLE %s (ID INTEGER NOT NULL, UUID VARCHAR(40) NOT NULL PRIMARY KEY, Amount DECIMAL(20,6), "
     "Stamp DATETIME, Stamp3 DATETIME(3), Data BLOB, Name VARCHAR(40), Stamp6 DATETIME(6), Time6 TIME(6))",
     // REALs that 15 digits do not give back.
     {"1234567890.123456", "4503599627370495.5", "0.1", "-0.0000001", "12345678901234.123"}},
    {"MySQL", qen::test::UseTestMySql,
     "CREATE TABLE %s (ID INT NOT NULL, UUID VARCHAR(40) NOT NULL, Amount DECIMAL(20,6) NULL, Stamp DATETIME NULL, "
     "Stamp3 DATETIME(3) NULL, Data LONGBLOB NULL, Name VARCHAR(40) CHARACTER SET utf8mb4 NULL, "
     "Stamp6 DATETIME(6) NULL, Time6 TIME(6) NULL, PRIMARY KEY (UUID)) ENGINE=InnoDB",
     // The edges of DECIMAL(20,6) and values a double cannot carry.
     {"12345678901234.123456", "1234567890.123456", "10000000000000.000001", "-99999999999999.999999",
      "99999999999999.999999", "0.000001", "-0.000001"}},
};

void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

// A date-time as its day and the microseconds of its time ("" for NULL).
std::string Microseconds(TDateTime value) {
  const DayAndUSec split = SplitDateTimeUSec(value);
  return std::to_string(static_cast<int64_t>(split.Day)) + " " + std::to_string(split.USec);
}
std::string Microseconds(const TField& field) { return field.IsNull() ? "" : Microseconds(field.AsDateTime()); }

class ExactValues : public qen::test::EngineTableTest<Engine> {
protected:
  ExactValues() : EngineTableTest("exact_", 2) {}
  void SetUp() override {
    MakeTable(GetParam().create);
    const char* blobs[] = {"X''", "NULL", "X'00FF'"};
    int n = 0;
    for (const std::string& amount : GetParam().amounts) {
      ++n;
      rows.push_back({"r" + std::to_string(n), amount, blobs[n % 3], Names[n % 4], Stamps[n % 4], Times[n % 4]});
    }
    ++n;
    rows.push_back({"r" + std::to_string(n), "", "X''", Names[n % 4], Stamps[n % 4], Times[n % 4]});  // a NULL decimal
    Fill();
  }

  static std::string Literal(const std::string& text) { return text.empty() ? "NULL" : "'" + text + "'"; }
  void Fill() {
    int id = 0;
    for (const Row& r : rows)
      db->Execute("INSERT INTO " + table + " (ID, UUID, Amount, Data, Name, Stamp6, Time6) VALUES (" +
                  std::to_string(++id) + ", '" + r.uuid + "', " + (r.amount.empty() ? "NULL" : r.amount) + ", " +
                  r.data + ", " + Literal(r.name) + ", " + Literal(r.stamp6) + ", " + Literal(r.time6) + ")");
  }
  // Every row holds its value exactly: compared by the engine with the
  // literal it was made from.
  void ExpectStored(const std::string& how) {
    EXPECT_EQ(Count("1=1"), static_cast<int64_t>(rows.size())) << how;
    for (const Row& r : rows) {
      const std::string row = "UUID = '" + r.uuid + "'";
      EXPECT_EQ(Count(row + (r.amount.empty() ? " AND Amount IS NULL" : " AND Amount = " + r.amount)), 1)
          << how << ": " << r.uuid << " should hold " << r.amount << " and holds "
          << TUtil::VarToString(db->ExecuteScalar("SELECT Amount FROM " + table + " WHERE " + row));
      const std::string data = r.data == "NULL" ? " AND Data IS NULL"
                               : r.data == "X''" ? " AND Data IS NOT NULL AND LENGTH(Data) = 0"
                                                 : " AND Data = " + r.data;
      EXPECT_EQ(Count(row + data), 1) << how << ": " << r.uuid << " should hold the blob " << r.data;
      // Texts byte for byte: a collation may take two 4-byte characters
      // for one.
      EXPECT_EQ(Count(row + (r.name.empty() ? " AND Name IS NULL" : " AND HEX(Name) = HEX(" + Literal(r.name) + ")")), 1)
          << how << ": " << r.uuid << " should hold the text " << r.name << " and holds "
          << TUtil::VarToString(db->ExecuteScalar("SELECT Name FROM " + table + " WHERE " + row));
      for (const auto& [column, value] : {std::pair{"Stamp6", r.stamp6}, std::pair{"Time6", r.time6}})
        EXPECT_EQ(Count(row + " AND " + column + (value.empty() ? " IS NULL" : " = " + Literal(value))), 1)
            << how << ": " << r.uuid << " should hold the " << column << " " << value << " and holds "
            << TUtil::VarToString(
                   db->ExecuteScalar(std::string("SELECT CAST(") + column + " AS CHAR) FROM " + table + " WHERE " + row));
    }
  }
  std::vector<Row> rows;
};

TEST_P(ExactValues, SelectGivesEveryDigit) {
  TClientDataSet cds;
  cds.SetData(db->Select("SELECT * FROM " + table + " ORDER BY ID"));
  ASSERT_EQ(cds.RecordCount(), static_cast<int>(rows.size()));
  for (const Row& r : rows) {
    EXPECT_EQ(cds.FieldByName("Amount").IsNull(), r.amount.empty()) << r.uuid;
    EXPECT_EQ(cds.FieldByName("Amount").AsString(), r.amount) << r.uuid;
    EXPECT_EQ(cds.FieldByName("Data").IsNull(), r.data == "NULL") << r.uuid;
    EXPECT_EQ(cds.FieldByName("Name").AsString(), r.name) << r.uuid;
    EXPECT_EQ(Microseconds(cds.FieldByName("Stamp6")), r.stamp6.empty() ? "" : Microseconds(TDataBaseConnection::ParseDateTime(r.stamp6)))
        << r.uuid;
    EXPECT_EQ(Microseconds(cds.FieldByName("Time6")), r.time6.empty() ? "" : Microseconds(TDataBaseConnection::ParseTime(r.time6)))
        << r.uuid;
    cds.Next();
  }
}

TEST_P(ExactValues, ADumpLoadsBackEveryValue) {
  ReloadDumpBothWays([this](const std::string& how) { ExpectStored(how); });
}

// Made with its CREATE statement on a database without the table: each
// column comes back with its own type (a DATETIME stays DATETIME on MySQL,
// where the statement once widened it to DATETIME(3)).
TEST_P(ExactValues, ADumpWithItsCreateStatementMakesTheSameColumns) {
  const std::string file = Dump(true);
  db->Execute("DROP TABLE " + table);
  db->ExecuteScript(file);
  ExpectStored("the made table");
  if (std::string(GetParam().name) != "MySQL") return;
  auto columnType = [&](const char* column) {
    return TUtil::VarToString(db->ExecuteScalar(
        "SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
        table + "' AND COLUMN_NAME = '" + column + "'"));
  };
  EXPECT_EQ(columnType("Stamp"), "datetime");
  EXPECT_EQ(columnType("Stamp3"), "datetime(3)");
  EXPECT_EQ(columnType("Stamp6"), "datetime(6)");
  EXPECT_EQ(columnType("Time6"), "time(6)");
  EXPECT_EQ(columnType("Amount"), "decimal(20,6)");
}

// Rows read into a data set and written again by Insert, with the values
// bound and written as literals.
TEST_P(ExactValues, RowStatementsWriteEveryValue) {
  RewriteRowsBothWays("ID", [this](const std::string& how, bool) { ExpectStored(how); });
}

// The data import reads a decimal attribute whole, and a time's fraction.
TEST_P(ExactValues, TheImportWritesEveryValue) {
  std::filesystem::create_directories(dir / "Data");
  {
    std::ofstream file(dir / "Data" / "values.xml");
    file << "<data><rows>";
    int id = 0;
    for (const Row& r : rows) {
      file << "<row tableName=\"" << table << "\" ID=\"" << ++id << "\" UUID=\"" << r.uuid << "\"";
      if (!r.amount.empty()) file << " Amount=\"" << r.amount << "\"";
      if (r.data == "X''") file << " Data=\"\"";
      if (r.data == "X'00FF'") file << " Data=\"AP8=\"";
      if (!r.name.empty()) file << " Name=\"" << r.name << "\"";
      if (!r.stamp6.empty()) file << " Stamp6=\"" << r.stamp6 << "\"";
      if (!r.time6.empty()) file << " Time6=\"" << r.time6 << "\"";
      file << "/>";
    }
    file << "</rows></data>";
  }
  db->Execute("DELETE FROM " + table);
  ScopedProgramFolder folder(dir.path().string());
  db->SetParseQueryBeforeRun(true);
  db->ImportDataFiles({table}, {}, {});
  ExpectStored("import");
}

INSTANTIATE_TEST_SUITE_P(Engines, ExactValues, ::testing::ValuesIn(Engines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
