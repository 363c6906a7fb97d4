// Every date and time an engine's column holds comes back exactly, at the
// column's digits of a second, over the whole range of dates: read by Select
// into a data set and its data packet, the packet read back, a table dump
// loaded back (ExecuteScript and ExecuteDumpScript), the row statements
// (bound and as literals) and the data import; on a keyed SQLite file and on
// the test MariaDB. The values (support/DateTimeRange.h) sit where a
// TDateTime's double misses microseconds and milliseconds; on SQLite a plain
// DATETIME and TIME, which keep the text they are given, hold six digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "connections/SchemaFiles.h"
#include "core/DateTime.h"
#include "support/DateTimeRange.h"
#include "tests/connections/EngineTableFixture.h"

using namespace qen;
using qen::test::DateTimeColumn;
using qen::test::DateTimeColumnText;
using qen::test::DateTimePacketText;
using qen::test::TempDir;

namespace {

struct Engine {
  const char* name;
  bool sqlite;
  std::function<void(TConnection&, const TempDir&)> setUp;
  const char* keyColumns;  // ID and UUID, the key, as the engine declares them
  const char* tableEnd;
  // Instants this engine holds beyond MariaDB's range: SQLite keeps any
  // text, and a data packet's dates start at 0001-01-01.
  std::vector<std::string> extraInstants;
};

const Engine Engines[] = {
    {"SQLite", true, qen::test::UseSqliteFile, "ID INTEGER NOT NULL, UUID VARCHAR(40) NOT NULL PRIMARY KEY", ")",
     {"0001-01-01 00:00:00.000000", "0001-01-01 00:00:00.000001"}},
    {"MySQL", false, qen::test::UseTestMySql, "ID INT NOT NULL, UUID VARCHAR(40) NOT NULL", ", PRIMARY KEY (UUID)) ENGINE=InnoDB", {}},
};

void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

class DateTimeRange : public qen::test::EngineTableTest<Engine> {
protected:
  DateTimeRange() : EngineTableTest("dates_", 3), columns(qen::test::DateTimeColumnsOn(GetParam().sqlite)) {}
  void SetUp() override {
    MakeTable(std::string("CREATE TABLE %s (") + GetParam().keyColumns + qen::test::DateTimeColumnDefinitions(columns) +
              GetParam().tableEnd);
    for (const char* instant : qen::test::DateTimeInstants) instants.push_back(instant);
    for (const std::string& instant : GetParam().extraInstants) instants.push_back(instant);
    for (size_t i = 0; i < instants.size(); ++i)
      db->Execute("INSERT INTO " + table + " (ID, UUID" + qen::test::DateTimeColumnNames(columns) + ") VALUES (" +
                  std::to_string(i + 1) + ", '" + Uuid(i) + "'" + qen::test::DateTimeColumnValues(columns, instants[i]) +
                  ")");
  }
  static std::string Uuid(size_t row) { return "r" + std::to_string(100 + row); }
  // The text a column holds the instant as: on SQLite the stored text
  // itself. A statement literal writes a date and time with its
  // milliseconds always ("yyyy-mm-dd hh:nn:ss.zzz").
  static std::string Expected(const std::string& instant, const DateTimeColumn& c, bool literals) {
    std::string text = DateTimeColumnText(instant, c);
    if (literals && c.HasDate && c.HasTime && text.size() == 19) text += ".000";
    return text;
  }
  // Every row holds its values exactly: compared by the engine with the
  // text each was made from.
  void ExpectStored(const std::string& how, bool literals = false) {
    EXPECT_EQ(Count("1=1"), static_cast<int64_t>(instants.size())) << how;
    for (size_t i = 0; i < instants.size(); ++i) {
      const std::string row = "UUID = '" + Uuid(i) + "'";
      std::string all = row;
      for (const DateTimeColumn& c : columns)
        all += std::string(" AND ") + c.Name + " = '" + Expected(instants[i], c, literals) + "'";
      if (Count(all) == 1) continue;
      for (const DateTimeColumn& c : columns) {
        const std::string expected = Expected(instants[i], c, literals);
        EXPECT_EQ(Count(row + " AND " + c.Name + " = '" + expected + "'"), 1)
            << how << ": " << c.Name << " should hold " << expected << " and holds "
            << TUtil::VarToString(db->ExecuteScalar(std::string("SELECT CAST(") + c.Name + " AS CHAR) FROM " + table +
                                                    " WHERE " + row));
      }
    }
  }
  const std::vector<DateTimeColumn> columns;
  std::vector<std::string> instants;
};

// The packet holds every value as its column holds it, a packet read back
// gives the same packet, and a field's TDateTime stays in its own day.
TEST_P(DateTimeRange, SelectGivesEveryValueToItsPacket) {
  TClientDataSet cds;
  cds.SetData(db->Select("SELECT * FROM " + table + " ORDER BY UUID"));
  ASSERT_EQ(cds.RecordCount(), static_cast<int>(instants.size()));
  const Bytes packet = cds.Data().AsBytes();
  const std::string text(packet.begin(), packet.end());
  for (size_t i = 0; i < instants.size(); ++i) {
    std::string row = "<ROW ID=\"" + std::to_string(i + 1) + "\" UUID=\"" + Uuid(i) + "\"";
    for (const DateTimeColumn& c : columns)
      row += std::string(" ") + c.Name + "=\"" + DateTimePacketText(instants[i], c) + "\"";
    EXPECT_NE(text.find(row + "/>"), std::string::npos) << row << "\nin\n" << text;
  }

  TClientDataSet back;
  back.SetData(cds.Data());
  EXPECT_EQ(back.Data().AsBytes(), packet);
  for (size_t i = 0; i < instants.size(); ++i, back.Next()) {
    const std::string& instant = instants[i];
    const TDateTime day = EncodeDate(std::stoi(instant.substr(0, 4)), std::stoi(instant.substr(5, 2)),
                                     std::stoi(instant.substr(8, 2)));
    for (const DateTimeColumn& c : columns)
      if (c.HasDate) EXPECT_EQ(std::trunc(back.FieldByName(c.Name).AsDateTime()), day) << instant << " " << c.Name;
  }
}

// A value that travels as a TDateTime (a remote method's date, one field's
// AsDateTime given to another field) comes back as its column's value:
// exactly where a double of its day carries it, a day's last instant at
// the field's digits always (after 2079 the double nearest 23:59:59.999999
// is the next day's midnight), and otherwise, in a field of microseconds,
// to within half the double's step (on SQLite a plain DATETIME is one,
// whole seconds in it too).
TEST_P(DateTimeRange, AValueThatTravelsAsATDateTimeComesBack) {
  TClientDataSet cds, copy;
  cds.SetData(db->Select("SELECT * FROM " + table + " ORDER BY UUID"));
  copy.SetData(db->Select("SELECT * FROM " + table + " WHERE 1=0"));
  ASSERT_EQ(cds.RecordCount(), static_cast<int>(instants.size()));
  for (cds.First(); !cds.Eof(); cds.Next()) {
    copy.Append();
    for (const DateTimeColumn& c : columns) {
      const TField& from = cds.FieldByName(c.Name);
      copy.FieldByName(c.Name).SetAsDateTime(from.AsDateTime());
      const int64_t value = from.Value().ToUSecStamp();
      const int64_t back = copy.FieldByName(c.Name).Value().ToUSecStamp();
      if (back == value) continue;
      const bool dayEnd = USecStampTimeOfDay(value) == CutToSecondDigits(USecsPerDay - 1, from.Precision());
      const double magnitude = std::fabs(static_cast<double>(USecStampDay(value))) + 0.5;
      const double halfStep = (std::nextafter(magnitude, 1e9) - magnitude) * static_cast<double>(USecsPerDay) / 2;
      EXPECT_TRUE(!dayEnd && from.Precision() > 3 && static_cast<double>(std::llabs(back - value)) <= halfStep)
          << c.Name << " " << cds.FieldByName("UUID").AsString() << ": " << value << " came back " << back;
    }
    copy.Cancel();
  }
}

TEST_P(DateTimeRange, ADumpLoadsBackEveryValue) {
  ReloadDumpBothWays([this](const std::string& how) { ExpectStored(how); });
}

// Rows read into a data set and written again by Insert, with the values
// bound and written as literals.
TEST_P(DateTimeRange, RowStatementsWriteEveryValue) {
  RewriteRowsBothWays("UUID", [this](const std::string& how, bool literals) { ExpectStored(how, literals); });
}

// A data file's texts are written as they are, no digit of a second added,
// with the values bound and as literals (as a central database's
// installation imports them).
TEST_P(DateTimeRange, TheImportWritesEveryValue) {
  std::filesystem::create_directories(dir / "Data");
  {
    std::ofstream file(dir / "Data" / "dates.xml");
    file << "<data><rows>";
    for (size_t i = 0; i < instants.size(); ++i) {
      file << "<row tableName=\"" << table << "\" ID=\"" << i + 1 << "\" UUID=\"" << Uuid(i) << "\"";
      for (const DateTimeColumn& c : columns) file << " " << c.Name << "=\"" << DateTimeColumnText(instants[i], c) << "\"";
      file << "/>";
    }
    file << "</rows></data>";
  }
  ScopedProgramFolder folder(dir.path().string());
  db->SetParseQueryBeforeRun(true);  // the import's statements name tables in brackets
  for (bool literals : {false, true}) {
    db->Execute("DELETE FROM " + table);
    db->SetNoUseParamsForExecute(literals);
    db->ImportDataFiles({table}, {}, {});
    db->SetNoUseParamsForExecute(false);
    ExpectStored(literals ? "import with literals" : "import", literals);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DateTimeRange, ::testing::ValuesIn(Engines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
