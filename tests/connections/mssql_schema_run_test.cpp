// CreateUpdateDataBase on SQL Server: the real SQL Server back-end, put in
// place through the back-end factory, stands on a recording engine whose
// answers come from a small stand-in server. What a new database and a
// migration receive (DDL, triggers, migrations, the [Version] row, the data
// import with its identity-insert switches) is checked as exact text against
// golden files in tests/fixtures/schema/mssql/golden. After a deliberate
// change of the statements, run the test with QEN_UPDATE_GOLDEN=1 to write
// the files again, and review their diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "common/xml/LibXml2Object.h"
#include "connections/SchemaCache.h"
#include "connections/SchemaFiles.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "support/RecordingBackend.h"
#include "support/TestFiles.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

const fs::path Fixture = fs::path(QEN_TEST_DIR) / "fixtures" / "schema" / "mssql";

// A table's columns as the schema file defines them.
using TableDefs = std::map<std::string, std::vector<TXmlNode>>;  // by upper-cased name

struct SchemaFile {
  TLibXml2Object doc;
  TableDefs tables;
  explicit SchemaFile(const fs::path& file) {
    doc.LoadFromFile(file.string());
    doc.XPathInit();
    for (const TXmlNode& table : doc.SelectNodes("//table").Item)
      tables[UpperCase(table.GetAttribute("name"))] = table.SelectNodes(".//field").Item;
  }
};

db::FieldInfo FieldOf(const TXmlNode& field) {
  static const std::map<std::string, std::pair<int, bool>> types = {
      {"varchar", {db::ft::WideString, true}}, {"int", {db::ft::Integer, false}},
      {"longint", {db::ft::Largeint, false}},  {"decimal", {db::ft::FMTBcd, false}},
      {"datetime", {db::ft::DateTime, false}}, {"date", {db::ft::Date, false}},
      {"time", {db::ft::Time, false}},         {"blob", {db::ft::Blob, false}},
      {"text", {db::ft::WideMemo, false}},
  };
  db::FieldInfo info;
  info.Name = field.GetAttribute("name");
  const auto& [type, sized] = types.at(LowerCase(field.GetAttribute("type")));
  info.Type = type;
  if (sized) info.Size = std::atoi(field.GetAttribute("size").c_str());
  info.AutoIncrement = field.GetAttribute("autoInc") == "true";
  info.Required = !info.AutoIncrement && (field.GetAttribute("notNull") == "true" || field.HasAttribute("pk"));
  return info;
}

// The text between `after` and the next quote.
std::string Quoted(const std::string& sql, const std::string& after) {
  const size_t at = sql.find(after);
  if (at == std::string::npos) return {};
  const size_t from = at + after.size();
  return sql.substr(from, sql.find('\'', from) - from);
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

db::FieldInfo Field(const std::string& name, int type, int size = 0) {
  db::FieldInfo info;
  info.Name = name;
  info.Type = type;
  info.Size = size;
  return info;
}

// The server a run talks to. It holds the tables of `before` (columns from
// that schema file; none for a new database), the indexes, triggers and
// constraints that the statements of `history` made, and the recorded
// schema version. A table that the current run creates or alters has the
// columns of `after`. A stored row is found for `storedUUID` only.
class StandInServer {
public:
  StandInServer(const test::Recording& recording, const SchemaFile* before, const SchemaFile& after,
                std::vector<std::string> history, std::string version, std::string storedUUID)
      : FRecording(recording),
        FBefore(before),
        FAfter(after),
        FHistory(std::move(history)),
        FVersion(std::move(version)),
        FStoredUUID(std::move(storedUUID)) {}

  db::ResultSet Answer(const std::string& sql) {
    if (sql.find("FROM sys.triggers") != std::string::npos) {
      const std::string trigger = Quoted(sql, "t.name='");
      return Exists(Made("CREATE TRIGGER [" + trigger + "]", "DROP TRIGGER [" + trigger + "];"));
    }
    if (sql.find("from sys.indexes i") != std::string::npos) {
      const std::string index = "[" + Quoted(sql, "i.name = '") + "] ON [" + Quoted(sql, "o.name = '") + "]";
      return Exists(Made(" INDEX " + index, "DROP INDEX " + index));
    }
    if (sql.find("OBJECT_ID('[DF_") != std::string::npos) {
      const std::string constraint = Quoted(sql, "OBJECT_ID('");
      return Exists(Made("ADD CONSTRAINT " + constraint, "\x01"));
    }
    if (sql.find("FROM INFORMATION_SCHEMA.COLUMNS C") != std::string::npos)
      return Columns(Quoted(sql, "C.TABLE_NAME = '"));
    if (StartsWith(sql, "SELECT [Schema] FROM [Version]")) {
      if (FVersion.empty()) return Scalar("Schema", db::ft::WideString, std::nullopt);
      return Scalar("Schema", db::ft::WideString, Variant(FVersion));
    }
    // The tables that were there before hold rows; new ones are empty.
    if (StartsWith(sql, "SELECT COUNT(*) FROM [")) {
      const std::string table = sql.substr(22, sql.find(']') - 22);
      const bool old = FBefore && FBefore->tables.count(UpperCase(table));
      return Scalar("Count", db::ft::Largeint, Variant(int64_t{old ? 1 : 0}));
    }
    if (StartsWith(sql, "SELECT MAX(ID) FROM ")) return Scalar("Max", db::ft::Integer, Variant::Null());
    if (StartsWith(sql, "SELECT * FROM [")) {
      const std::string table = sql.substr(15, sql.find(']') - 15);
      db::ResultSet r;
      for (const TXmlNode& f : Fields(table)) r.Fields.push_back(FieldOf(f));
      if (!FStoredUUID.empty() && sql.find("UUID='" + FStoredUUID + "'") != std::string::npos)
        r.Rows.push_back(StoredRow(r));
      return r;
    }
    throw EDatabaseError("The stand-in server has no answer for: " + sql);
  }

private:
  // Whether the statements so far (earlier runs, then this one) made the
  // object and did not drop it since.
  bool Made(const std::string& create, const std::string& drop) const {
    bool exists = false;
    auto scan = [&](const std::vector<std::string>& texts) {
      for (const std::string& t : texts) {
        if (StartsWith(t, "CREATE ") || StartsWith(t, "ALTER TABLE"))
          exists = exists || t.find(create) != std::string::npos;
        if (t.find(drop) != std::string::npos) exists = false;
      }
    };
    scan(FHistory);
    scan(FRecording.Texts());
    return exists;
  }

  static db::ResultSet Exists(bool exists) {
    db::ResultSet r;
    r.Fields.push_back(Field("Found", db::ft::Integer));
    if (exists) r.Rows.push_back(db::Row{Variant(1)});
    return r;
  }

  static db::ResultSet Scalar(const std::string& name, int type, std::optional<Variant> value) {
    db::ResultSet r;
    r.Fields.push_back(Field(name, type, type == db::ft::WideString ? 20 : 0));
    if (value) r.Rows.push_back(db::Row{*value});
    return r;
  }

  // The columns the table has now: those of the new schema once this run
  // created or altered it, else those it had before.
  const std::vector<TXmlNode>& Fields(const std::string& table) const {
    const std::string upper = UpperCase(table);
    bool changed = false;
    for (const std::string& t : FRecording.Texts())
      changed = changed || StartsWith(UpperCase(t), "CREATE TABLE [" + upper + "]") ||
                StartsWith(UpperCase(t), "ALTER TABLE [" + upper + "]");
    const SchemaFile* schema = changed ? &FAfter : FBefore;
    if (!schema || !schema->tables.count(upper)) throw EDatabaseError("Invalid object name '" + table + "'.");
    return schema->tables.at(upper);
  }

  db::ResultSet Columns(const std::string& table) const {
    db::ResultSet r;
    for (const char* name : {"Field", "Default", "Key", "Extra"})
      r.Fields.push_back(Field(name, db::ft::WideString, 128));
    for (const TXmlNode& f : Fields(table)) {
      r.Rows.push_back(db::Row{Variant(f.GetAttribute("name")),
                               f.HasAttribute("default") ? Variant(f.GetAttribute("default")) : Variant::Null(),
                               f.HasAttribute("pk") ? Variant("PRI") : Variant::Null(),
                               Variant(f.GetAttribute("autoInc") == "true" ? "auto_increment" : "")});
    }
    return r;
  }

  // A stored row older than every row of the data files.
  db::Row StoredRow(const db::ResultSet& r) const {
    db::Row row;
    for (const db::FieldInfo& f : r.Fields) {
      if (f.Name == "ID") row.push_back(Variant(7));
      else if (f.Name == "UUID") row.push_back(Variant(FStoredUUID));
      else if (f.Name == "LastUpdate") row.push_back(Variant::FromDate(EncodeDateTime(2020, 1, 1, 0, 0, 0, 0)));
      else row.push_back(Variant::Null());
    }
    return row;
  }

  const test::Recording& FRecording;
  const SchemaFile* FBefore;
  const SchemaFile& FAfter;
  std::vector<std::string> FHistory;
  std::string FVersion;
  std::string FStoredUUID;
};

// The recorded texts, one after another under a numbered header; carriage
// returns, tabs and backslashes written as \r, \t and \\ so that the file
// shows them.
std::string Transcript(const test::Recording& recording) {
  std::string out;
  for (size_t i = 0; i < recording.Texts().size(); ++i) {
    out += "-- " + std::to_string(i + 1);
    if (!recording.Values()[i].empty()) out += " (" + std::to_string(recording.Values()[i].size()) + " values)";
    out += "\n";
    for (char c : recording.Texts()[i]) {
      if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c == '\\') out += "\\\\";
      else out += c;
    }
    out += "\n";
  }
  return out;
}

void ExpectGolden(const std::string& name, const std::string& actual) {
  const fs::path file = Fixture / "golden" / name;
  if (std::getenv("QEN_UPDATE_GOLDEN")) {
    fs::create_directories(file.parent_path());
    test::WriteFile(file, actual);
    std::printf("wrote %s\n", file.string().c_str());
    return;
  }
  ASSERT_TRUE(fs::exists(file)) << file << " is missing: run with QEN_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, test::ReadFile(file)) << "differs from " << file;
}

class SqlServerSchemaRun : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(program / DataFolderName);
    for (const auto& entry : fs::directory_iterator(Fixture / "Data"))
      fs::copy_file(entry.path(), program / DataFolderName / entry.path().filename());
    params.SetDriver("MSSQL");
    params.SetServer("central");
    params.SetPort(1433);
    params.SetUserParams({"TrovReplication=True"});
    recording->ServerVersion = "15.00.2000.5";  // SQL Server 2019
  }

  // One run of the schema file `schema` against the stand-in; the texts it
  // sent stay in the recording.
  void Run(const std::string& schema, const SchemaFile* before, std::vector<std::string> history,
           const std::string& version, const std::string& storedUUID) {
    fs::copy_file(Fixture / schema, program / SchemaFileName, fs::copy_options::overwrite_existing);
    SchemaFile after(Fixture / schema);
    StandInServer server(*recording, before, after, std::move(history), version, storedUUID);
    recording->Respond([&server](const std::string& sql) { return server.Answer(sql); });
    // Each run starts as a new program would: no columns cached.
    params.SetDatabase("");
    DBSchemas.GetItem(SchemaKey(params)).Tables().Clear();
    params.SetDatabase("ERP");
    DBSchemas.GetItem(SchemaKey(params)).Tables().Clear();
    params.SetDatabase("");
    recording->Clear();
    auto db = params.CreateDBConnection();
    db->Open();
    db->CreateUpdateDataBase("ERP", [](int, int, const std::string&) {});
    db->Close();
    recording->Respond(nullptr);
  }

  test::TempDir program{"qen-mssql-schema"};
  ScopedProgramFolder folder{program.str()};
  test::RecordingBackends recording;
  TConnection params;
};

// The statements of a run that start with `start`, with the values bound to
// each.
std::vector<std::pair<std::string, std::vector<Variant>>> Sent(const test::Recording& recording,
                                                               const std::string& start) {
  std::vector<std::pair<std::string, std::vector<Variant>>> out;
  for (size_t i = 0; i < recording.Texts().size(); ++i)
    if (StartsWith(recording.Texts()[i], start)) out.emplace_back(recording.Texts()[i], recording.Values()[i]);
  return out;
}

bool Holds(const std::vector<Variant>& values, const std::string& text) {
  return std::any_of(values.begin(), values.end(), [&](const Variant& v) { return v.IsString() && v.ToString() == text; });
}

TEST_F(SqlServerSchemaRun, NewDatabaseReceivesTheWholeSchemaAndTheData) {
  recording->DatabaseNames = {"master", "tempdb"};
  Run("schema-v1.xml", nullptr, {}, "", "");
  EXPECT_EQ(params.Database(), "ERP");
  ExpectGolden("new-database.sql", Transcript(*recording));

  // A data row without a UUID leaves the column out of its insert, so the
  // column's default (newid()) gives it one; a row with one writes it.
  const auto products = Sent(*recording, "INSERT INTO [Product]");
  ASSERT_EQ(products.size(), 2u);
  for (const auto& [text, values] : products) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[UUID]") != std::string::npos, Holds(values, "P-1"));
    EXPECT_TRUE(Holds(values, "P-1") || Holds(values, "P-2"));
  }
  // The migrations of version 1.0 and the schema's version 1.0 are one move.
  EXPECT_EQ(Sent(*recording, "INSERT INTO [Version]").size(), 1u);
}

TEST_F(SqlServerSchemaRun, ExistingDatabaseIsMigratedToTheNextVersion) {
  recording->DatabaseNames = {"master", "erp"};
  Run("schema-v1.xml", nullptr, {}, "", "");
  const std::vector<std::string> history = recording->Texts();
  SchemaFile before(Fixture / "schema-v1.xml");
  recording->TableNames.clear();
  for (const auto& [name, fields] : before.tables) recording->TableNames.push_back(name);
  Run("schema-v2.xml", &before, history, "1.0", "prod-1");
  ExpectGolden("migration.sql", Transcript(*recording));
  EXPECT_EQ(Sent(*recording, "INSERT INTO [Version]").size(), 1u);  // 1.0 to 1.1, once

  // SQL Server refuses to alter a column that an index uses: every index
  // over the widened column, named or by default, is dropped first.
  const auto& texts = recording->Texts();
  auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  const auto alter = at("ALTER TABLE [Product] ALTER COLUMN [Name] VARCHAR(60)");
  ASSERT_LT(alter, static_cast<long>(texts.size()));
  for (const char* index : {"IX_NAME", "IX_PRODUCT_CODE_NAME", "IX_NAME_CODE"})
    EXPECT_LT(at(std::string("DROP INDEX [") + index + "] ON [Product]"), alter) << index;

  // The stored row keeps its own key (7), not the file's ID 1.
  const auto update = std::find_if(texts.begin(), texts.end(),
                                   [](const std::string& t) { return StartsWith(t, "UPDATE [Product] SET [UUID]"); });
  ASSERT_NE(update, texts.end());
  EXPECT_EQ(recording->Values()[static_cast<size_t>(update - texts.begin())].back().ToInt(), 7);
}

}  // namespace
