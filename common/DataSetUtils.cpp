/*
 * Creates, filters and reads or writes client data sets by field name. Every by-name access goes
 * through FindDataSetField, which tries the field name first and the origin column second. The
 * ";"-list helpers use SplitNames, while IsList only decides whether a text is a list at all.
 */
#include "common/DataSetUtils.h"

#include "common/Util.h"
#include "core/Codec.h"
#include "core/Exception.h"

namespace qen {

namespace {

std::vector<std::string_view> SplitNames(std::string_view names) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The bound is "<=" so the piece after the last ';' is also read; for example "A; B;;C " gives
  // A, B and C, and an empty text gives no names.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) out.push_back(name);
    // When no ';' remains, end is the size, so start passes it and the loop ends.
    start = end + 1;
  }
  return out;
}

// Any ';' makes a list, even a trailing one, so "A;" yields an array of one value.
bool IsList(std::string_view names) { return names.find(';') != std::string_view::npos; }

}  // namespace

std::unique_ptr<TClientDataSet> CreateClientDataSet() { return std::make_unique<TClientDataSet>(); }

std::unique_ptr<TClientDataSet> CreateRIDDataSet() {
  auto ds = CreateClientDataSet();
  TFieldDefs& defs = ds->FieldDefs();
  defs.Add("ComputerID", ftString, 2000);
  defs.Add("StoreID", ftInteger);
  defs.Add("Machine", ftString, 30);
  defs.Add("UserID", ftInteger);
  defs.Add("UserAuthID", ftInteger);
  defs.Add("Register", ftString, 36);
  ds->CreateDataSet();
  return ds;
}

void FilterDataSet(TClientDataSet& ADataSet, std::string_view ATemplate, const std::vector<Variant>& AValues) {
  ADataSet.SetFiltered(false);
  ADataSet.SetFilter(FormatSQL(ATemplate, AValues));
  ADataSet.SetFiltered(true);
}

void AddDataSetFieldDef(TClientDataSet& ADataSet, std::string_view AName, TFieldType ADataType, int ASize) {
  ADataSet.Close();
  try {
    if (!ADataSet.FieldDefs().Find(AName)) ADataSet.FieldDefs().Add(AName, ADataType, ASize, false);
  } catch (...) {
    // The data set was already closed, so it is created again before rethrowing and is not left
    // closed when Add fails.
    ADataSet.CreateDataSet();
    throw;
  }
  ADataSet.CreateDataSet();
}

int CopyDataSetRecord(TClientDataSet& ATarget, TDataSet& ASource) {
  int count = 0;
  for (int i = 0; i < ASource.FieldCount(); ++i) {
    TField& source = ASource.Fields(i);
    TField* target = FindDataSetField(ATarget, source.FieldName());
    if (!target) continue;
    if (TClientDataSet* nested = target->NestedDataSet()) {
      // The target's nested rows are all removed first, so the result holds only the source's rows
      // and not both sets.
      while (!nested->IsEmpty()) {
        nested->First();
        nested->Delete();
      }
      TClientDataSet* from = source.NestedDataSet();
      if (from) {
        for (from->First(); !from->Eof(); from->Next()) {
          nested->Append();
          // The recursion copies deeper nesting as well. Its count is not added, so each nested
          // field counts once.
          CopyDataSetRecord(*nested, *from);
          nested->Post();
        }
      }
    } else {
      target->SetValue(source.Value());
    }
    // Only fields that the target has are counted, whether plain or nested.
    ++count;
  }
  return count;
}

TField* FindDataSetField(const TDataSet& ADataSet, std::string_view AName) {
  if (TField* f = ADataSet.FindField(AName)) return f;
  // Our data sets have neither object fields shown as a flat list nor
  // aggregate fields, so the origin column is the last place to look.
  for (int i = 0; i < ADataSet.FieldCount(); ++i) {
    TField& f = ADataSet.Fields(i);
    // Fields with an empty origin are skipped, so an empty name never matches every field that
    // lacks an origin.
    if (!f.Origin().empty() && SameText(f.Origin(), AName)) return &f;
  }
  return nullptr;
}

TField& GetDataSetField(const TDataSet& ADataSet, std::string_view AName) {
  TField* f = FindDataSetField(ADataSet, AName);
  if (!f) throw EDatabaseError("Field '" + std::string(AName) + "' not found");
  return *f;
}

void GetDataSetFieldList(const TDataSet& ADataSet, std::vector<TField*>* AList, std::string_view AFieldNames) {
  for (std::string_view name : SplitNames(AFieldNames)) {
    // Every name is resolved even when AList is null, so the call also checks that the fields
    // exist. It stops at the first unknown name, and fields already appended stay in AList.
    TField& f = GetDataSetField(ADataSet, name);
    if (AList) AList->push_back(&f);
  }
}

Variant GetDataSetValues(const TDataSet& ADataSet, std::string_view AFieldNames) {
  // A single name is used as given, without the trimming that SplitNames applies.
  if (!IsList(AFieldNames)) return GetDataSetField(ADataSet, AFieldNames).Value();
  VariantArray values;
  for (std::string_view name : SplitNames(AFieldNames)) values.push_back(GetDataSetField(ADataSet, name).Value());
  return Variant(std::move(values));
}

void SetDataSetValues(TDataSet& ADataSet, std::string_view AFieldNames, const Variant& AValue) {
  if (!IsList(AFieldNames)) {
    GetDataSetField(ADataSet, AFieldNames).SetValue(AValue);
    return;
  }
  std::vector<std::string_view> names = SplitNames(AFieldNames);
  // Extra array elements beyond the listed names are ignored.
  if (!AValue.IsArray() || AValue.ArrayCount() < names.size())
    throw EDatabaseError("Setting the fields \"" + std::string(AFieldNames) + "\" needs an array of at least " +
                         std::to_string(names.size()) + " values");
  // Fields are set in list order, so a failure partway leaves the earlier fields already set.
  for (size_t i = 0; i < names.size(); ++i) GetDataSetField(ADataSet, names[i]).SetValue(AValue[i]);
}

}  // namespace qen
