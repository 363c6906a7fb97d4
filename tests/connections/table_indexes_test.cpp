// A table's index list (one record per index, its columns merged) and the
// re-creation of the listed indexes a table lacks: on the test MariaDB
// server and a SQLite file, and SQL Server's statements as exact text on a
// recording back-end.
#include <gtest/gtest.h>

#include <functional>

#include "connections/Connections.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "support/RecordingBackend.h"
#include "support/TestFiles.h"

using namespace qen;

namespace {

// "name columns non_unique primary compound" per record, ";" after each.
std::string Describe(const TDataSet& list) {
  // The walk runs from First to Eof and so moves the cursor; const_cast is what allows that
  // navigation on a const argument. A null is_primary_key prints "-", the same as false.
  std::string out;
  auto& ds = const_cast<TDataSet&>(list);
  for (ds.First(); !ds.Eof(); ds.Next()) {
    const TField& primary = ds.FieldByName("is_primary_key");
    out += ds.FieldByName("Key_name").AsString() + " " + ds.FieldByName("Column_name").AsString() + " " +
           ds.FieldByName("Non_unique").AsString() + " " + (!primary.IsNull() && primary.AsBoolean() ? "pk" : "-") +
           " " + ds.FieldByName("IsCompound").AsString() + ";";
  }
  return out;
}

// The packet is loaded into a fresh TClientDataSet, which the other overload then walks.
std::string Describe(const Variant& packet) {
  TClientDataSet ds;
  ds.SetData(packet);
  return Describe(ds);
}

// An index list as GetIndexesSchema gives it, from "name columns
// non_unique primary" rows.
void FillList(TClientDataSet& list, const std::vector<std::tuple<const char*, const char*, int, bool>>& rows) {
  // The field names match those Describe reads. Column_name is a memo so that a merged list of
  // long column names fits.
  list.FieldDefs().Add("Key_name", ftWideString, 128);
  list.FieldDefs().Add("Column_name", ftWideMemo);
  list.FieldDefs().Add("Non_unique", ftInteger);
  list.FieldDefs().Add("is_primary_key", ftBoolean);
  list.FieldDefs().Add("IsCompound", ftInteger);
  list.CreateDataSet();
  for (const auto& [name, columns, nonUnique, primary] : rows) {
    list.Append();
    list.FieldByName("Key_name").SetAsString(name);
    list.FieldByName("Column_name").SetAsString(columns);
    list.FieldByName("Non_unique").SetAsInteger(nonUnique);
    list.FieldByName("is_primary_key").SetAsBoolean(primary);
    // IsCompound is 1 when the column list holds a comma: "StoreID,Code" gives 1 and "Code" gives
    // 0.
    list.FieldByName("IsCompound").SetAsInteger(std::string(columns).find(',') != std::string::npos ? 1 : 0);
    list.Post();
  }
  list.First();
}

class MariaDbIndexes : public ::testing::Test {
protected:
  // The test is skipped when the environment gives no server or port. The table names carry a hash
  // of the test name modulo 1000000, so each test works on its own pair of tables. Both tables are
  // dropped first so that a leftover from an interrupted run cannot make CREATE fail.
  void SetUp() override {
    const db::MySqlSettings s = db::test::MySqlSettingsFromEnv();
    if (s.Server.empty() || s.Port == 0) GTEST_SKIP() << "no test MariaDB: run the tests through ./test.sh";
    test::SetTestMySql(params);
    db = params.CreateDBConnection();
    db->Open();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string suffix = std::to_string(std::hash<std::string>{}(test) % 1000000);
    source = "idxsrc" + suffix;
    target = "idxdst" + suffix;
    for (const std::string& t : {source, target}) {
      db->Execute("DROP TABLE IF EXISTS " + t);
      db->Execute("CREATE TABLE " + t + " (ID INT PRIMARY KEY, UUID VARCHAR(40), Code VARCHAR(20), StoreID INT, " +
                  Long('a') + " INT, " + Long('b') + " INT)");
    }
  }
  void TearDown() override {
    // When SetUp skipped before creating the connection, db is null and there is nothing to drop.
    if (!db) return;
    for (const std::string& t : {source, target}) db->Execute("DROP TABLE IF EXISTS " + t);
  }

  // A column name of 40 letters: two of them joined pass a name's width.
  static std::string Long(char c) { return std::string(40, c); }

  std::string TargetIndexes() {
    TClientDataSet list;
    // Passing true lists compound indexes too.
    list.SetData(db->GetIndexesSchema(target, true));
    return Describe(list);
  }

  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;
  std::string source, target;
};

TEST_F(MariaDbIndexes, ListsEachIndexOnceWithItsColumnsMerged) {
  db->Execute("CREATE UNIQUE INDEX IX_CODE ON " + source + " (Code)");
  db->Execute("CREATE INDEX ByStore ON " + source + " (StoreID)");
  db->Execute("CREATE INDEX IX_STORE_CODE ON " + source + " (StoreID, Code)");
  db->Execute("CREATE INDEX IX_LONG ON " + source + " (" + Long('a') + ", " + Long('b') + ")");
  // PRIMARY comes first, and each index appears once with its columns joined by commas in index
  // order. IX_LONG keeps both 40-letter names in full. Passing false leaves out the two compound
  // indexes.
  const std::string all = "PRIMARY ID 0 pk 0;IX_CODE Code 0 - 0;ByStore StoreID 1 - 0;IX_STORE_CODE StoreID,Code 1 - 1;"
                          "IX_LONG " + Long('a') + "," + Long('b') + " 1 - 1;";
  EXPECT_EQ(Describe(db->GetIndexesSchema(source, true)), all);
  EXPECT_EQ(Describe(db->GetIndexesSchema(source, false)), "PRIMARY ID 0 pk 0;IX_CODE Code 0 - 0;ByStore StoreID 1 - 0;");
}

// The indexes of one table's list are made on another: named after that
// table, unique where the list says so, never on UUID; a second run makes
// nothing, and an index the data does not allow is skipped.
TEST_F(MariaDbIndexes, RecreatesTheMissingIndexesOfAList) {
  db->Execute("CREATE UNIQUE INDEX IX_CODE ON " + source + " (Code)");
  db->Execute("CREATE INDEX ByStore ON " + source + " (StoreID)");
  db->Execute("CREATE INDEX IX_STORE_CODE ON " + source + " (StoreID, Code)");
  db->Execute("CREATE UNIQUE INDEX IX_UUID ON " + source + " (UUID)");
  TClientDataSet list;
  list.SetData(db->GetIndexesSchema(source, true));
  list.First();
  db->UpdateIndexes(target, list);
  // The names UpdateIndexes makes use the upper-cased table name.
  const std::string t = UpperCase(target);
  // PRIMARY yields a non-unique IX_<T>_ID on ID, and ByStore becomes IX_<T>_BYSTORE. IX_CODE
  // becomes IX_<T>_CODE, while IX_STORE_CODE keeps its prefix as IX_<T>_IX_STORE_CODE. No index is
  // made on UUID.
  const std::string made = "PRIMARY ID 0 pk 0;IX_" + t + "_CODE Code 0 - 0;IX_" + t + "_ID ID 1 - 0;IX_" + t +
                           "_BYSTORE StoreID 1 - 0;IX_" + t + "_IX_STORE_CODE StoreID,Code 1 - 1;";
  EXPECT_EQ(TargetIndexes(), made);
  list.First();
  // A second run over the same list must leave the target's indexes as they were.
  db->UpdateIndexes(target, list);
  EXPECT_EQ(TargetIndexes(), made);

  // Duplicate codes refuse the unique index; the walk goes on to the rest.
  db->Execute("DROP TABLE " + target);
  db->Execute("CREATE TABLE " + target + " (ID INT PRIMARY KEY, UUID VARCHAR(40), Code VARCHAR(20), StoreID INT)");
  // Both rows have Code 'A', so the unique IX_CODE cannot be built. The expected list lacks only
  // that index.
  db->Execute("INSERT INTO " + target + " (ID, Code) VALUES (1, 'A'), (2, 'A')");
  list.First();
  EXPECT_NO_THROW(db->UpdateIndexes(target, list));
  EXPECT_EQ(TargetIndexes(), "PRIMARY ID 0 pk 0;IX_" + t + "_ID ID 1 - 0;IX_" + t + "_BYSTORE StoreID 1 - 0;IX_" + t +
                                 "_IX_STORE_CODE StoreID,Code 1 - 1;");
}

// SQLite has no index list query; the re-creation works from a list made
// by hand.
TEST(SqliteIndexes, RecreatesFromAListAndHasNoIndexList) {
  test::TempDir dir("qen-sqlite-indexes");
  TConnection params;
  params.SetDriver("SQLite");
  params.SetDatabase((dir / "store.db").string());
  auto db = params.CreateDBConnection();
  db->Open();
  db->Execute("CREATE TABLE Item (ID INTEGER PRIMARY KEY, UUID VARCHAR(40), Code VARCHAR(20), StoreID INT)");
  // SQLite throws for an index list.
  EXPECT_THROW(db->GetIndexesSchema("Item", true), Exception);

  TClientDataSet list;
  // The UUID entry is written as "uuid" in lower case and is still skipped, so that check ignores
  // case. This list has no primary key entry, so no IX_ITEM_ID index is made.
  FillList(list, {{"IX_CODE", "Code", 0, false}, {"ByStore", "StoreID,Code", 1, false}, {"IX_UUID", "uuid", 0, false}});
  db->UpdateIndexes("Item", list);
  db->UpdateIndexes("Item", list);  // nothing twice
  TClientDataSet made;
  // sqlite_master keeps each index's CREATE text in sql (field 1). Ordering by name puts BYSTORE
  // before CODE.
  made.SetData(db->Select("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='Item' ORDER BY name"));
  std::string out;
  for (made.First(); !made.Eof(); made.Next()) out += made.Fields(1).AsString() + ";";
  EXPECT_EQ(out,
            "CREATE INDEX [IX_ITEM_BYSTORE] ON [Item]( [StoreID] ASC, [Code] ASC );"
            "CREATE UNIQUE INDEX [IX_ITEM_CODE] ON [Item]( [Code] ASC );");
}

// SQL Server: the raw query's rows (one per index column) merged, and the
// statements UpdateIndexes sends, as exact text.
TEST(SqlServerIndexes, MergedListAndStatementsAsText) {
  test::RecordingBackends recording;
  recording->ServerVersion = "15.00.2000.5";
  TConnection params;
  params.SetDriver("MSSQL");
  auto db = params.CreateDBConnection();
  db->Open();
  // Clearing after Open leaves only the statements sent by later calls in Texts().
  recording->Clear();

  // The raw result has the columns of the MSSQL index-schema query, with one row for each index
  // column.
  db::ResultSet raw;
  for (const auto& [name, type] : std::vector<std::pair<const char*, int>>{
           {"Table", db::ft::WideString}, {"Non_unique", db::ft::Integer}, {"Key_name", db::ft::WideString},
           {"Seq_in_index", db::ft::Integer}, {"Column_name", db::ft::WideString}, {"Collation", db::ft::WideString},
           {"is_primary_key", db::ft::Boolean}}) {
    db::FieldInfo f;
    f.Name = name;
    f.Type = type;
    f.Size = type == db::ft::WideString ? 128 : 0;
    raw.Fields.push_back(f);
  }
  auto row = [](const char* key, int nonUnique, int seq, const char* column, bool primary) {
    return db::Row{Variant("Item"), Variant(nonUnique), Variant(key), Variant(seq), Variant(column), Variant("A"),
                   Variant(primary)};
  };
  // ix_store_code and IX_STORE_CODE differ only in case. They merge into one record named after
  // the first row, with columns StoreID,Code in Seq_in_index order.
  raw.Rows = {row("PK_Item", 0, 1, "ID", true), row("IX_CODE", 0, 1, "Code", false),
              row("ix_store_code", 1, 1, "StoreID", false), row("IX_STORE_CODE", 1, 2, "Code", false)};
  recording->Answer(raw);
  const Variant packet = db->GetIndexesSchema("Item", true);
  EXPECT_EQ(Describe(packet), "PK_Item ID 0 pk 0;IX_CODE Code 0 - 0;ix_store_code StoreID,Code 1 - 1;");
  // Exactly one query, the index-schema statement for 'Item', is sent.
  ASSERT_EQ(recording->Texts().size(), 1u);
  EXPECT_EQ(recording->Texts()[0].rfind("SELECT\r\n  tab.[name]              AS [Table],", 0), 0u);
  EXPECT_NE(recording->Texts()[0].find("WHERE tab.[name] = 'Item'"), std::string::npos);

  recording->Clear();
  TClientDataSet list;
  list.SetData(packet);
  list.First();
  // The two empty answers mean the first two indexes are missing, so each of their checks is
  // followed by a CREATE. The third answer has a row, so the compound index gets no CREATE.
  recording->Answer("found", {});
  recording->Answer("found", {});
  recording->Answer("found", {Variant(1)});  // the compound index is there
  db->UpdateIndexes("Item", list);
  auto check = [](const char* index) {
    return std::string("select 1\r\nfrom sys.indexes i\r\ninner join sys.objects o on o.object_id = i.object_id\r\n"
                       "where o.type in ('U')\r\nand o.name = 'Item' \r\nand i.name = '") +
           index + "' ";
  };
  // PK_Item becomes a non-unique IX_ITEM_ID, whose text has two spaces where UNIQUE would go. The
  // unique IX_ITEM_CODE gets WHERE ([Code] IS NOT NULL), which lets several rows have a NULL Code.
  EXPECT_EQ(recording->Texts(),
            (std::vector<std::string>{check("IX_ITEM_ID"), "CREATE  INDEX [IX_ITEM_ID] ON [Item]( [ID] ASC )",
                                      check("IX_ITEM_CODE"),
                                      "CREATE UNIQUE INDEX [IX_ITEM_CODE] ON [Item]( [Code] ASC )\r\n"
                                      "WHERE ([Code] IS NOT NULL)",
                                      check("IX_ITEM_IX_STORE_CODE")}));
}

}  // namespace
