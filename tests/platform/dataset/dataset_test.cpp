// The client data set's states, navigation, field access, filters and
// nested data sets.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {
namespace {

// Three stores: (ID, Name, Amount, Opened, Active, Notes, Closes).
class StoresTest : public ::testing::Test {
protected:
  // ID is required, and CreateDataSet builds the table from the definitions added before it.
  void SetUp() override {
    ds.FieldDefs().Add("ID", ftInteger, 0, true);
    ds.FieldDefs().Add("Name", ftString, 30);
    ds.FieldDefs().Add("Amount", ftFloat);
    ds.FieldDefs().Add("Opened", ftDate);
    ds.FieldDefs().Add("Active", ftBoolean);
    ds.FieldDefs().Add("Notes", ftMemo);
    ds.FieldDefs().Add("Closes", ftTime);
    ds.CreateDataSet();
    // Add never sets Closes, so row 1 gets it through a separate Edit and Post. The filter cases
    // read 0.75 of a day as 18:00.
    Add(1, "Centro", 10.5, 43944, true);
    ds.Edit();
    ds.FieldByName("Closes").SetAsDateTime(0.75);
    ds.Post();
    Add(2, "norte", 200, 43945, false);
    // Row 3 has a null Opened, its 0 unused, and a name with an apostrophe for the quoting in
    // filters.
    Add(3, "it's", -3, 0, true, true);
  }

  // Appends and posts one row; Notes and Closes stay null.
  void Add(int id, const char* name, double amount, double opened, bool active, bool nullDate = false) {
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(id);
    ds.FieldByName("Name").SetAsString(name);
    ds.FieldByName("Amount").SetAsFloat(amount);
    if (!nullDate) ds.FieldByName("Opened").SetAsDateTime(opened);
    ds.FieldByName("Active").SetAsBoolean(active);
    ds.Post();
  }

  // Walks from First to Eof, honouring any filter, and leaves the cursor at Eof.
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID").AsInteger());
    return ids;
  }

  TClientDataSet ds;
};

TEST_F(StoresTest, NavigationMovesTheCursorAndSetsBofEof) {
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 1);
  // Prior on the first record stays there and keeps Bof true.
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
  ds.Next();
  ds.Next();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
  EXPECT_FALSE(ds.Eof());
  // Next past the last record sets Eof but leaves record 3 current.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
  // Last also reports Eof.
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  ds.Prior();
  EXPECT_EQ(ds.RecNo(), 2);
  // SetRecNo counts from 1, so 3 is the third record.
  ds.SetRecNo(3);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "it's");
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
}

TEST_F(StoresTest, EditPostCancelInsertAndDelete) {
  ds.First();
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  ds.FieldByName("Name").SetAsString("changed");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Centro");
  // Rows added since CreateDataSet stay usInserted, and a cancelled edit does not change that.
  EXPECT_EQ(ds.UpdateStatus(), TUpdateStatus::usInserted);

  ds.Next();
  ds.Insert();  // before record 2
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_TRUE(ds.FieldByName("Name").IsNull());
  ds.FieldByName("ID").SetAsInteger(9);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 9);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 9, 2, 3}));

  ds.SetRecNo(2);
  // Deleting record 2 (ID 9) moves the cursor to the record that followed it.
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
  ds.Last();
  // Deleting the last record moves the cursor to the new last one.
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));

  // Moving away from a modified record posts it; an untouched one is dropped.
  ds.First();
  ds.Edit();
  ds.FieldByName("Amount").SetAsFloat(1);
  ds.Next();
  ds.First();
  EXPECT_EQ(ds.FieldByName("Amount").AsFloat(), 1.0);
  ds.Append();
  ds.First();
  EXPECT_EQ(ds.RecordCount(), 2);

  while (!ds.IsEmpty()) ds.Delete();
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  // With no rows left there is nothing to delete, and Delete throws.
  EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST_F(StoresTest, StateErrors) {
  EXPECT_THROW(ds.FieldByName("Name").SetAsString("x"), EDatabaseError);  // browse state
  ds.Append();
  try {
    ds.Post();  // ID is required
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'ID' must have a value");
  }
  // A refused Post keeps the insert state, so the row can still be completed or cancelled.
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  ds.Cancel();
  EXPECT_THROW(ds.FieldByName("Nope"), EDatabaseError);
  ds.Close();
  EXPECT_THROW(ds.RecordCount(), EDatabaseError);
  // Open needs a provider, which a data set made with CreateDataSet has not got.
  EXPECT_THROW(ds.Open(), EDatabaseError);  // no provider
  EXPECT_THROW(ds.Append(), EDatabaseError);
}

TEST(DataSetTest, EditOnAnEmptyDataSetInsertsTheRow) {
  TClientDataSet ds;
  ds.FieldDefs().Add("StoreID", ftInteger);
  ds.FieldDefs().Add("Machine", ftString, 30);
  ds.CreateDataSet();
  // With no row to edit, Edit starts an insert; Post then adds the single row, with Machine left
  // null.
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  ds.FieldByName("StoreID").SetAsInteger(12);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_TRUE(ds.FieldByName("Machine").IsNull());
}

TEST(DataSetTest, FieldsConvertAndCheckTypes) {
  TClientDataSet ds;
  ds.FieldDefs().Add("S", ftString, 10);
  ds.FieldDefs().Add("I", ftSmallint);
  ds.FieldDefs().Add("B", ftBoolean);
  ds.FieldDefs().Add("D", ftDate);
  ds.FieldDefs().Add("T", ftTime);
  ds.FieldDefs().Add("Blob", ftBlob);
  ds.FieldDefs().Add("C", ftCurrency);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName("S").SetAsString("42");
  // A string field holding digits reads back as an integer.
  EXPECT_EQ(ds.FieldByName("S").AsInteger(), 42);
  // Text set on a Smallint field is converted and stored as Integer.
  ds.FieldByName("I").SetValue(Variant("7"));
  EXPECT_EQ(ds.FieldByName("I").Value().Type(), VarType::Integer);
  EXPECT_EQ(ds.FieldByName("I").AsString(), "7");
  // 40000 is outside the Smallint range and is refused, while text that is no number gives
  // EConvertError.
  EXPECT_THROW(ds.FieldByName("I").SetAsInteger(40000), EDatabaseError);
  EXPECT_THROW(ds.FieldByName("I").SetAsString("abc"), EConvertError);
  // Reading a kind a field type cannot give is an EDatabaseError, not a conversion error.
  EXPECT_THROW(ds.FieldByName("B").AsDateTime(), EDatabaseError);
  EXPECT_THROW(ds.FieldByName("D").AsBoolean(), EDatabaseError);
  EXPECT_THROW(ds.FieldByName("Blob").AsInteger(), EDatabaseError);
  // Dates keep only the day, times only the time, both to the millisecond.
  ds.FieldByName("D").SetAsDateTime(43944.75);
  // 43944.75 keeps only the day part, 43944.
  EXPECT_EQ(ds.FieldByName("D").AsDateTime(), 43944.0);
  ds.FieldByName("T").SetAsDateTime(43944.5);
  EXPECT_EQ(ds.FieldByName("T").AsDateTime(), 0.5);
  ds.FieldByName("Blob").SetAsString("raw");
  EXPECT_EQ(ds.FieldByName("Blob").AsBytes(), (Bytes{'r', 'a', 'w'}));
  ds.FieldByName("C").SetAsFloat(1.23456);
  // Rounded to four decimals, 1.23456 is held as 12346.
  EXPECT_EQ(ds.FieldByName("C").AsCurrency(), Currency{12346});
  // Empty and Null clear a field; a null field reads as zero values.
  ds.FieldByName("S").SetValue(Variant());
  EXPECT_TRUE(ds.FieldByName("S").IsNull());
  EXPECT_EQ(ds.FieldByName("S").AsString(), "");
  ds.FieldByName("I").Clear();
  EXPECT_EQ(ds.FieldByName("I").AsInteger(), 0);
  EXPECT_TRUE(ds.FieldByName("I").Value().IsNull());
  // An empty field name is refused.
  EXPECT_THROW(TFieldDefs().Add("", ftString), EDatabaseError);
  EXPECT_THROW(ds.FieldDefs().Add("s", ftString), EDatabaseError);  // names ignore case
}

// A number that is no date of the range (NaN, an infinity, 1e300, a day
// past 9999-12-31), given as a TDateTime or as a variant, is refused by a
// date, time or date-time field of any digits, which keeps its value.
TEST(DataSetTest, ADateTimeOutsideTheRangeIsRefusedAndTheFieldKeepsItsValue) {
  TClientDataSet ds;
  ds.FieldDefs().Add("D", ftDate);
  // Time, date-time and timestamp fields of several precisions each face the same checks.
  ds.FieldDefs().Add("T", ftTime).Precision = 6;
  ds.FieldDefs().Add("DT", ftDateTime);
  ds.FieldDefs().Add("DT6", ftDateTime).Precision = 6;
  ds.FieldDefs().Add("TS", ftTimeStamp).Precision = 0;
  ds.CreateDataSet();
  ds.Append();
  for (const char* name : {"D", "T", "DT", "DT6", "TS"}) {
    TField& field = ds.FieldByName(name);
    field.SetAsDateTime(45000.5);
    const Variant before = field.Value();
    // Each number is tried through SetAsDateTime and through a variant.
    for (const double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 2958467.0, -693594.5}) {
      EXPECT_THROW(field.SetAsDateTime(v), EConvertError) << name << " " << v;
      EXPECT_THROW(field.SetValue(Variant(v)), EConvertError) << name << " " << v;
      // After each refusal the field still holds 45000.5.
      EXPECT_TRUE(field.Value() == before) << name << " " << v;
    }
  }
}

TEST(DataSetTest, UnsupportedTypesAndEmptyDefinitionsAreRefused) {
  TClientDataSet ds;
  // No field definitions yet.
  EXPECT_THROW(ds.CreateDataSet(), EDatabaseError);
  ds.FieldDefs().Add("V", ftVariant);
  // ftVariant fields are not supported, and the data set stays closed.
  EXPECT_THROW(ds.CreateDataSet(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
}

TEST_F(StoresTest, LocateFindsByOneOrSeveralFields) {
  // Matching is exact and case-sensitive by default, so "NORTE" fails.
  EXPECT_TRUE(ds.Locate("Name", Variant("norte")));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
  EXPECT_FALSE(ds.Locate("Name", Variant("NORTE")));
  // The field name matches regardless of case, and with these options "CENT" matches the start of
  // "Centro".
  EXPECT_TRUE(ds.Locate("name", Variant("CENT"), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
  // Several fields go as a semicolon list, with the values as an array in the same order.
  EXPECT_TRUE(ds.Locate("ID;Active", VarArrayOf({3, true})));
  EXPECT_EQ(ds.RecNo(), 3);
  // A Null key finds the row whose Opened is null.
  EXPECT_TRUE(ds.Locate("Opened", Variant::Null()));
  EXPECT_EQ(ds.RecNo(), 3);
  // A text that cannot match an integer field returns false rather than throwing.
  EXPECT_FALSE(ds.Locate("ID", Variant("x")));
  EXPECT_THROW(ds.Locate("Nope", Variant(1)), EDatabaseError);
}

TEST_F(StoresTest, FiltersSelectRecords) {
  // Each row gives a filter and the IDs it leaves, in order. Text is compared as the field's type,
  // so '200' matches Amount 200. = NULL acts as IS NULL, and > NULL matches nothing.
  struct Case {
    const char* filter;
    std::vector<int> ids;
  } cases[] = {
      {"[Name] = 'it''s'", {3}},
      {"Name = 'norte'", {2}},
      {"Name = 'NORTE'", {}},
      {"Name <> 'norte'", {1, 3}},
      {"Name > 'a'", {2, 3}},  // case-sensitive: 'C' sorts before 'a'
      {"ID >= 2", {2, 3}},
      {"ID < 2 OR ID > 2", {1, 3}},
      {"Amount <= 10.5", {1, 3}},
      {"Amount < -2.5", {3}},
      {"Amount = '200'", {2}},
      {"ID = 1 AND Active = TRUE", {1}},
      {"NOT (ID = 1) AND Active = True", {3}},
      {"(ID = 1 OR ID = 2) AND NOT Active = FALSE", {1}},
      {"Opened IS NULL", {3}},
      {"Opened IS NOT NULL", {1, 2}},
      {"Opened = NULL", {3}},
      {"Opened <> NULL", {1, 2}},
      {"Opened > '2020-04-23'", {2}},
      {"Opened = '2020-04-24 00:00:00'", {2}},
      {"Notes IS NULL AND Opened >= '20200423'", {1, 2}},
      {"Amount > NULL", {}},
      {"Closes >= '18:00'", {1}},
      {"Closes < '18:00:00.001' AND Closes > '17:59:59.999'", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Filtering is switched off, the text set and then switched on again, so no case depends on
    // the filter before it.
    ds.SetFiltered(false);
    ds.SetFilter(c.filter);
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(), c.ids);
    // RecordCount counts only the records the filter shows.
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(c.ids.size()));
  }
}

TEST_F(StoresTest, FilterHidesPostedRecordsAndRefusesBadExpressions) {
  ds.SetFilter("Active = TRUE");
  ds.SetFiltered(true);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3}));
  ds.First();
  ds.Edit();
  ds.FieldByName("Active").SetAsBoolean(false);
  ds.Post();
  // The posted record no longer passes the filter, so the cursor moves to the next visible record,
  // ID 3.
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(ds.RecordCount(), 1);

  // Each malformed expression throws, and the filter in force stays as it was.
  for (const char* bad : {"ID =", "ID = 'x", "(ID = 1", "ID == 1", "ID 1", "AND", "[ID = 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ds.SetFilter(bad), EDatabaseError);
    EXPECT_EQ(ds.Filter(), "Active = TRUE");
  }
  EXPECT_THROW(ds.SetFilter("Nope = 1"), EDatabaseError);      // unknown field
  // Values that cannot convert to the field's type are refused when the filter is set, not later.
  EXPECT_THROW(ds.SetFilter("ID = 'abc'"), EDatabaseError);    // not a number
  EXPECT_THROW(ds.SetFilter("Opened = 'soon'"), EDatabaseError);
  EXPECT_EQ(ds.Filter(), "Active = TRUE");
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 3);
  // A data packet holds every record, whatever the filter.
  ds.SetFiltered(true);
  TClientDataSet copy;
  // Copying through Data() gives all three records although the source is filtered.
  copy.SetData(ds.Data());
  EXPECT_EQ(copy.RecordCount(), 3);
}

class NestedTest : public ::testing::Test {
protected:
  void SetUp() override {
    ds.FieldDefs().Add("Folio", ftString, 10);
    // Lines is a nested data set field whose child definitions make one required Item field.
    ds.FieldDefs().Add("Lines", ftDataSet).ChildDefs.Add("Item", ftString, 10, true);
    ds.CreateDataSet();
    // The child data set must exist once CreateDataSet has run.
    lines = ds.FieldByName("Lines").NestedDataSet();
    ASSERT_NE(lines, nullptr);
  }

  // Walks the lines of the outer record that is current.
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (lines->First(); !lines->Eof(); lines->Next()) items.push_back(lines->FieldByName("Item").AsString());
    return items;
  }

  TClientDataSet ds;
  TClientDataSet* lines = nullptr;
};

TEST_F(NestedTest, NestedRowsFollowTheCurrentRecord) {
  EXPECT_TRUE(lines->Active());
  // The child links back to the field that holds it.
  EXPECT_EQ(lines->DataSetField(), &ds.FieldByName("Lines"));
  // Appending to the nested data set of an empty data set inserts the outer row.
  lines->Append();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  lines->FieldByName("Item").SetAsString("a1");
  lines->Post();
  ds.FieldByName("Folio").SetAsString("A");
  ds.Post();

  ds.Append();
  ds.FieldByName("Folio").SetAsString("B");
  // A new outer row starts with no lines.
  EXPECT_EQ(lines->RecordCount(), 0);
  lines->Append();
  lines->FieldByName("Item").SetAsString("b1");
  lines->Append();  // posts b1
  lines->FieldByName("Item").SetAsString("b2");
  ds.Post();        // posts b2, then the outer row
  // The cursor is still on B, so B's lines are shown.
  EXPECT_EQ(Items(), (std::vector<std::string>{"b1", "b2"}));
  ds.First();
  EXPECT_EQ(Items(), (std::vector<std::string>{"a1"}));

  // Changes to the nested rows put the outer record in edit state; Cancel
  // takes them back.
  lines->First();
  lines->Delete();
  // Deleting a line puts the outer record in edit state.
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  EXPECT_EQ(lines->RecordCount(), 0);
  ds.Cancel();
  EXPECT_EQ(Items(), (std::vector<std::string>{"a1"}));

  lines->Edit();
  lines->FieldByName("Item").SetAsString("a1x");
  ds.Next();  // posts the nested edit and the outer record
  ds.First();
  EXPECT_EQ(Items(), (std::vector<std::string>{"a1x"}));
  // A record first added in this session stays usInserted after later edits.
  EXPECT_EQ(ds.UpdateStatus(), TUpdateStatus::usInserted);

  lines->Append();
  EXPECT_THROW(lines->Post(), EDatabaseError);  // Item is required
  lines->Cancel();
  // A nested data set cannot be created on its own.
  EXPECT_THROW(lines->CreateDataSet(), EDatabaseError);
  // The field holding the nested rows gives no Value.
  EXPECT_THROW(ds.FieldByName("Lines").Value(), EDatabaseError);
}

}  // namespace
}  // namespace qen
