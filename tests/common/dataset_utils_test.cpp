// Data-set helpers and the caller record.
#include <gtest/gtest.h>

#include "common/DataSetUtils.h"
#include "core/Exception.h"

namespace qen {
namespace {

// CreateRIDDataSet returns an active, empty data set with exactly these six fields in this order:
// strings with their sizes, integers with size 0, and none of them required.
TEST(DataSetUtils, RIDHasTheCallerRecordFieldsInOrder) {
  auto rid = CreateRIDDataSet();
  ASSERT_TRUE(rid->Active());
  EXPECT_TRUE(rid->IsEmpty());
  struct Expected {
    const char* name;
    TFieldType type;
    int size;
  } expected[] = {{"ComputerID", ftString, 2000}, {"StoreID", ftInteger, 0}, {"Machine", ftString, 30},
                  {"UserID", ftInteger, 0},        {"UserAuthID", ftInteger, 0}, {"Register", ftString, 36}};
  ASSERT_EQ(rid->FieldCount(), 6);
  for (int i = 0; i < 6; ++i) {
    const TField& f = rid->Fields(i);
    EXPECT_EQ(f.FieldName(), expected[i].name);
    // Both FieldName() and the public Name member must hold the field's name.
    EXPECT_EQ(f.Name, expected[i].name);
    EXPECT_EQ(f.DataType(), expected[i].type) << f.FieldName();
    EXPECT_EQ(f.Size(), expected[i].size) << f.FieldName();
    EXPECT_FALSE(f.Required());
  }
}

TEST(DataSetUtils, FilledRIDTravelsAsOneRowWithTheRestNull) {
  auto rid = CreateRIDDataSet();
  // Edit on the empty data set followed by Post yields one row in which only StoreID has a value.
  rid->Edit();
  SetDataSetValues(*rid, "StoreID", Variant(12));
  rid->Post();

  auto copy = CreateClientDataSet();
  EXPECT_FALSE(copy->Active());
  // Data() carries the rows, and SetData on a data set that is not yet active opens it with them,
  // giving the one posted row.
  copy->SetData(rid->Data());
  ASSERT_EQ(copy->RecordCount(), 1);
  // Names are looked up regardless of case: "storeid" finds StoreID.
  EXPECT_EQ(GetDataSetField(*copy, "storeid").AsInteger(), 12);
  for (const char* name : {"ComputerID", "Machine", "UserID", "UserAuthID", "Register"})
    EXPECT_TRUE(GetDataSetField(*copy, name).IsNull()) << name;
}

TEST(DataSetUtils, ValuesBySingleNameOrList) {
  auto rid = CreateRIDDataSet();
  rid->Edit();
  // The names split at ';' pair with the array elements by position: StoreID 5, Machine "" and
  // UserID 0.
  SetDataSetValues(*rid, "StoreID;Machine;UserID", VarArrayOf({5, "", 0}));
  // One name returns the plain value; two or more return an array in the order the names were
  // given.
  Variant one = GetDataSetValues(*rid, "StoreID");
  EXPECT_EQ(one.Type(), VarType::Integer);
  EXPECT_EQ(one.ToInt(), 5);
  Variant two = GetDataSetValues(*rid, "StoreID;UserID");
  ASSERT_TRUE(two.IsArray());
  ASSERT_EQ(two.ArrayCount(), 2u);
  EXPECT_EQ(two[0].ToInt(), 5);
  EXPECT_EQ(two[1].ToInt(), 0);
  // An empty string is stored as a String value, not as null.
  EXPECT_EQ(GetDataSetField(*rid, "Machine").Value().Type(), VarType::String);

  std::vector<TField*> list;
  GetDataSetFieldList(*rid, &list, "UserID;ComputerID");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->FieldName(), "UserID");
  EXPECT_EQ(list[1]->FieldName(), "ComputerID");
  // The list receives the fields in the order asked; a null list pointer is accepted and only
  // checks that the names exist.
  GetDataSetFieldList(*rid, nullptr, "UserID");
}

TEST(DataSetUtils, UnknownNameStopsTheList) {
  auto rid = CreateRIDDataSet();
  rid->Edit();
  try {
    GetDataSetField(*rid, "Nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message quotes the name exactly as it was given.
    EXPECT_STREQ(e.what(), "Field 'Nope' not found");
  }
  EXPECT_THROW(GetDataSetValues(*rid, "StoreID;Nope"), EDatabaseError);
  // Fields before the unknown name are already set, none after it.
  EXPECT_THROW(SetDataSetValues(*rid, "StoreID;Nope;UserID", VarArrayOf({1, 2, 3})), EDatabaseError);
  EXPECT_EQ(rid->FieldByName("StoreID").AsInteger(), 1);
  EXPECT_TRUE(rid->FieldByName("UserID").IsNull());
  // An array with fewer values than names raises as well.
  EXPECT_THROW(SetDataSetValues(*rid, "StoreID;UserID", VarArrayOf({1})), EDatabaseError);
  std::vector<TField*> list;
  EXPECT_THROW(GetDataSetFieldList(*rid, &list, "StoreID;Nope;UserID"), EDatabaseError);
  // Fields found before the unknown name stay in the list when it raises.
  EXPECT_EQ(list.size(), 1u);
}

TEST(DataSetUtils, FindFallsBackToTheOriginColumn) {
  TClientDataSet ds;
  ds.FieldDefs().Add("Alias", ftInteger).Origin = "Store.Number";
  ds.FieldDefs().Add("Number", ftInteger).Origin = "Other";
  ds.FieldDefs().Add("Second", ftInteger).Origin = "store.number";
  ds.CreateDataSet();
  // FindDataSetField matches field names first and only then Origin, both regardless of case; of
  // two matching Origins the field defined first wins, so Alias comes before Second.
  EXPECT_EQ(FindDataSetField(ds, "number")->FieldName(), "Number");  // names come first
  EXPECT_EQ(FindDataSetField(ds, "STORE.NUMBER")->FieldName(), "Alias");
  // A name that matches nothing returns nullptr rather than raising.
  EXPECT_EQ(FindDataSetField(ds, "Missing"), nullptr);
}

TEST(DataSetUtils, AddFieldDefRecreatesTheDataSetEmpty) {
  auto rid = CreateRIDDataSet();
  rid->Edit();
  rid->FieldByName("StoreID").SetAsInteger(1);
  rid->Post();
  // The data set is recreated with the new definition, so the row posted before is gone.
  AddDataSetFieldDef(*rid, "Extra", ftString, 10);
  EXPECT_TRUE(rid->Active());
  EXPECT_TRUE(rid->IsEmpty());
  // A name already present in any case adds nothing, and the existing field keeps its first type.
  AddDataSetFieldDef(*rid, "extra", ftInteger, 0);
  EXPECT_EQ(rid->FieldCount(), 7);
  EXPECT_EQ(rid->FieldByName("Extra").DataType(), ftString);
  // A definition that cannot be added still leaves the data set created.
  EXPECT_THROW(AddDataSetFieldDef(*rid, "", ftString, 1), EDatabaseError);
  EXPECT_TRUE(rid->Active());
  EXPECT_EQ(rid->FieldCount(), 7);
}

TEST(DataSetUtils, FilterDataSetQuotesTheValues) {
  TClientDataSet ds;
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.CreateDataSet();
  for (const char* name : {"it's", "its", "it''s"}) {
    ds.Append();
    ds.FieldByName("Name").SetAsString(name);
    ds.Post();
  }
  // The filter is built with the FormatSQL codes, so the quote is doubled; 'it''s' selects only
  // it's, not the stored text it''s.
  FilterDataSet(ds, "[Name] = {0:s}", {Variant("it's")});
  EXPECT_EQ(ds.Filter(), "[Name] = 'it''s'");
  EXPECT_TRUE(ds.Filtered());
  ASSERT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "it's");
}

TEST(DataSetUtils, CopyRecordCopiesSharedFieldsAndNestedRows) {
  TClientDataSet source;
  source.FieldDefs().Add("ID", ftInteger);
  source.FieldDefs().Add("OnlyInSource", ftString, 5);
  source.FieldDefs().Add("Lines", ftDataSet).ChildDefs.Add("Item", ftString, 10);
  source.CreateDataSet();
  source.Append();
  source.FieldByName("ID").SetAsInteger(7);
  source.FieldByName("OnlyInSource").SetAsString("x");
  TClientDataSet& srcLines = *source.FieldByName("Lines").NestedDataSet();
  for (const char* item : {"a", "b"}) {
    srcLines.Append();
    srcLines.FieldByName("Item").SetAsString(item);
    srcLines.Post();
  }
  source.Post();

  TClientDataSet target;
  target.FieldDefs().Add("id", ftLargeint);
  TFieldDef& lines = target.FieldDefs().Add("Lines", ftDataSet);
  lines.ChildDefs.Add("Item", ftString, 10);
  lines.ChildDefs.Add("Note", ftString, 10);
  target.CreateDataSet();
  target.Append();
  TClientDataSet& dstLines = *target.FieldByName("Lines").NestedDataSet();
  dstLines.Append();
  dstLines.FieldByName("Item").SetAsString("old");
  dstLines.Post();

  // Fields are matched by name regardless of case and type: ID goes into id, Lines into Lines, and
  // OnlyInSource has no target, giving a count of 2.
  EXPECT_EQ(CopyDataSetRecord(target, source), 2);
  target.Post();
  EXPECT_EQ(target.FieldByName("ID").AsLargeInt(), 7);
  // The target's nested row "old" is replaced by the two source rows, not kept alongside them.
  ASSERT_EQ(dstLines.RecordCount(), 2);
  dstLines.First();
  EXPECT_EQ(dstLines.FieldByName("Item").AsString(), "a");
  dstLines.Next();
  EXPECT_EQ(dstLines.FieldByName("Item").AsString(), "b");
  // A nested field that only the target has stays null.
  EXPECT_TRUE(dstLines.FieldByName("Note").IsNull());

  // A value the target field cannot take raises the field's error.
  TClientDataSet narrow;
  narrow.FieldDefs().Add("ID", ftShortint);
  narrow.CreateDataSet();
  narrow.Append();
  source.Edit();
  // 1000 lies outside the shortint range of -128 to 127, so copying it into narrow must raise.
  source.FieldByName("ID").SetAsInteger(1000);
  EXPECT_THROW(CopyDataSetRecord(narrow, source), EDatabaseError);
}

}  // namespace
}  // namespace qen
