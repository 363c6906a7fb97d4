/*
 * Implements the in-memory data set's cursor, editing and filtering over a shared record store.
 * FVisible holds, in ascending order, the store indices of the records that pass the filter, and
 * FCursor is a position in it (-1 when nothing is visible). Edit and insert work on a separate
 * FBuffer record, which Post moves into the store and Cancel drops. Each cursor move that lands on
 * a record ends in SyncNested, which points every nested data set at the current record's nested
 * rows. A nested data set puts its parent record into edit mode before it changes, and marks the
 * parent modified after a post or delete.
 */
#include "platform/dataset/DataSet.h"

#include <algorithm>
#include <optional>

#include "core/Codec.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Filter.h"
#include "platform/dataset/RecordStore.h"

namespace qen {

using dataset_detail::Record;
using dataset_detail::RecordRef;
using dataset_detail::RecordStore;
using dataset_detail::RecordStorePtr;

namespace {

// One static Null, so GetFieldValue can return a reference even when there is no current record.
const Variant& NullValue() {
  static const Variant null = Variant::Null();
  return null;
}

[[noreturn]] void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

// Recurses into each ftDataSet field's children and raises on the first unsupported type or nested
// field without definitions.
void CheckDefs(const TFieldDefs& defs) {
  for (const TFieldDef& def : defs) {
    if (!IsSupportedFieldType(def.DataType))
      DatabaseError("Field '" + def.Name + "' has the field type " + FieldTypeName(def.DataType) +
                    ", which a client data set cannot hold");
    if (def.DataType == ftDataSet) {
      if (def.ChildDefs.Count() == 0)
        DatabaseError("Nested field '" + def.Name + "' has no field definitions");
      CheckDefs(def.ChildDefs);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TDataSet: opening and closing

TDataSet::TDataSet() = default;
TDataSet::~TDataSet() = default;

// Bounds-checked: the index must lie in [0, FieldCount()), otherwise EDatabaseError rather than
// undefined access.
TField& TDataSet::Fields(int i) const {
  if (i < 0 || i >= FieldCount())
    DatabaseError("Field index " + std::to_string(i) + " out of range (" + std::to_string(FieldCount()) +
                  " fields)");
  return *FFields[static_cast<size_t>(i)];
}

// Linear search comparing names with SameText; returns null instead of raising, unlike
// FieldByName.
TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& f : FFields)
    if (SameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) DatabaseError("Field '" + std::string(name) + "' not found");
  return *f;
}

void TDataSet::SetActive(bool value) {
  if (value) {
    Open();
  } else {
    Close();
  }
}

// The base class has no source of records, so an inactive data set can only raise here; subclasses
// override Open to supply definitions and rows.
void TDataSet::Open() {
  if (Active()) return;
  DatabaseError("Missing data provider or data packet");
}

// The definitions are checked before Close, so a bad definition list leaves the data set that is
// open untouched.
void TDataSet::OpenWith(const TFieldDefs& defs, RecordStorePtr store) {
  CheckDefs(defs);
  Close();
  FActiveDefs = defs;
  for (int i = 0; i < defs.Count(); ++i) FFields.push_back(std::make_unique<TField>(*this, defs[i], i));
  FStore = std::move(store);
  // State becomes browse before the filter is bound, since Bind receives this data set; if binding
  // fails, Close undoes the whole open before rethrowing.
  FState = TDataSetState::dsBrowse;
  if (FFiltered && FFilter) {
    try {
      FFilter->Bind(*this);
    } catch (...) {
      Close();
      throw;
    }
  }
  Rebuild(-1);
  FBof = true;
  FEof = FVisible.empty();
}

// FActiveDefs is left as it is and replaced by the next OpenWith.
void TDataSet::Close() {
  if (!Active()) return;
  FBuffer.reset();
  FState = TDataSetState::dsInactive;
  FFields.clear();
  FStore.reset();
  FVisible.clear();
  FCursor = -1;
  FBof = FEof = true;
  FModified = false;
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Nested data sets are settled first because posting them sets this record's FModified, which
  // decides below between Post and Cancel.
  if (FState == TDataSetState::dsBrowse) return;
  // Pending nested changes first: posting them marks this record modified.
  for (const auto& f : FFields)
    if (f->FNested && f->FNested->Active() && f->FNested->State() != TDataSetState::dsBrowse)
      f->FNested->CheckBrowseMode();
  if (FModified) {
    Post();
  } else {
    Cancel();
  }
}

// ---------------------------------------------------------------------------
// Records and the cursor

RecordRef TDataSet::CurrentRecord() const {
  // During edit or insert the buffer wins, so fields read the pending values; with no cursor the
  // reference is empty.
  if (FBuffer) return FBuffer->Ref();
  if (FCursor < 0) return {};
  return (*FStore)[static_cast<size_t>(FVisible[static_cast<size_t>(FCursor)])];
}

// Ignores the buffer: during insert this is still the record the cursor was on.
int TDataSet::CurrentStoreIndex() const {
  return FCursor < 0 ? -1 : FVisible[static_cast<size_t>(FCursor)];
}

const Variant& TDataSet::GetFieldValue(int index) const {
  RecordRef r = CurrentRecord();
  if (!r) return NullValue();
  return r.Values[static_cast<size_t>(index)];
}

// Only valid with a buffer; FModified lets Post mark the record usModified and lets
// CheckBrowseMode choose Post over Cancel.
void TDataSet::SetFieldValue(int index, Variant value) {
  CheckActive();
  if (!FBuffer) DatabaseError("Dataset not in edit or insert mode");
  FBuffer->Values[static_cast<size_t>(index)] = std::move(value);
  FModified = true;
}

// A record passes when filtering is off, no filter is set, or the filter accepts its values.
bool TDataSet::Passes(const Variant* values) const {
  return !FFiltered || !FFilter || FFilter->Evaluate(values);
}

void TDataSet::Rebuild(int keepStoreIndex, bool keepNested) {
  FVisible.clear();
  if (FStore) {
    for (size_t i = 0; i < FStore->size(); ++i)
      if (Passes(FStore->Values(i))) FVisible.push_back(static_cast<int>(i));
  }
  if (FVisible.empty()) {
    FCursor = -1;
  } else if (keepStoreIndex < 0) {
    FCursor = 0;
  } else {
    // Example: visible [0, 2, 5] and keepStoreIndex 3 gives the cursor 2 (store 5); keepStoreIndex
    // 7 is past the end and gives the last position, also 2.
    auto it = std::lower_bound(FVisible.begin(), FVisible.end(), keepStoreIndex);
    FCursor = it == FVisible.end() ? static_cast<int>(FVisible.size()) - 1
                                   : static_cast<int>(it - FVisible.begin());
  }
  SyncNested(keepNested);
}

dataset_detail::Record TDataSet::NewRecord() const { return dataset_detail::MakeEmptyRecord(FActiveDefs); }

bool TDataSet::IsEmpty() const { return !Active() || FVisible.empty(); }

int TDataSet::RecordCount() const {
  CheckActive();
  return static_cast<int>(FVisible.size());
}

// 0 during insert, since the buffer has no place in FVisible; otherwise FCursor + 1, which is also
// 0 when nothing is visible.
int TDataSet::RecNo() const {
  if (!Active() || FState == TDataSetState::dsInsert) return 0;
  return FCursor + 1;
}

// A pending edit is posted or cancelled first, even when the number turns out out of range and is
// ignored.
void TDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (value < 1 || value > static_cast<int>(FVisible.size())) return;
  FCursor = value - 1;
  FBof = FEof = false;
  SyncNested();
}

void TDataSet::First() {
  CheckBrowseMode();
  FCursor = FVisible.empty() ? -1 : 0;
  FBof = true;
  FEof = FVisible.empty();
  SyncNested();
}

void TDataSet::Last() {
  CheckBrowseMode();
  // On an empty data set this leaves FCursor at -1, with both Bof and Eof true.
  FCursor = static_cast<int>(FVisible.size()) - 1;
  FEof = true;
  FBof = FVisible.empty();
  SyncNested();
}

void TDataSet::Next() {
  CheckBrowseMode();
  if (FCursor + 1 < static_cast<int>(FVisible.size())) {
    ++FCursor;
    FBof = FEof = false;
    SyncNested();
  } else {
    // At the last record Next only sets Eof; the cursor and nested data sets stay.
    FEof = true;
  }
}

void TDataSet::Prior() {
  CheckBrowseMode();
  if (FCursor > 0) {
    --FCursor;
    FBof = FEof = false;
    SyncNested();
  } else {
    FBof = true;
  }
}

bool TDataSet::Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  size_t start = 0;
  // Splits on ';' and skips empty names, so "a;;b;" names two fields; an unknown name raises
  // through FieldByName.
  while (start <= keyFields.size()) {
    size_t end = keyFields.find(';', start);
    if (end == std::string_view::npos) end = keyFields.size();
    std::string_view name = keyFields.substr(start, end - start);
    if (!name.empty()) fields.push_back(&FieldByName(name));
    start = end + 1;
  }
  if (fields.empty()) DatabaseError("Locate needs at least one field");
  std::vector<Variant> keys;
  // A single field may take a plain value; otherwise an array with at least one element per field
  // is needed, and extra elements are ignored.
  if (fields.size() == 1 && !keyValues.IsArray()) {
    keys.push_back(keyValues);
  } else {
    if (!keyValues.IsArray() || keyValues.ArrayCount() < fields.size())
      DatabaseError("Locate on " + std::to_string(fields.size()) + " fields needs as many values");
    for (size_t i = 0; i < fields.size(); ++i) keys.push_back(keyValues[i]);
  }
  // Keys in the fields' own types; a key a field cannot hold matches nothing.
  std::vector<std::optional<Variant>> converted(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    try {
      // A key the field cannot convert stays empty and fails every exact comparison; the text
      // modes below compare the unconverted key instead.
      converted[i] = fields[i]->Convert(keys[i]);
    } catch (const Exception&) {
    }
  }
  auto matches = [&](const Variant* values) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const Variant& v = values[static_cast<size_t>(fields[i]->Index())];
      // A Null or Empty key matches only clear values, and a clear value matches only such a key.
      if (keys[i].IsClear()) {
        if (!v.IsClear()) return false;
        continue;
      }
      if (v.IsClear()) return false;
      if (options & (loCaseInsensitive | loPartialKey)) {
        std::string a = v.IsBytes() ? std::string(v.AsBytes().begin(), v.AsBytes().end()) : v.ToString();
        std::string b = keys[i].ToString();
        if (options & loCaseInsensitive) {
          a = Utf8LowerCase(a);
          b = Utf8LowerCase(b);
        }
        // With loPartialKey the key must be a prefix: key "ab" matches "abc" but not "xab"; byte
        // values are compared as their raw characters.
        if (options & loPartialKey ? a.compare(0, b.size(), b) != 0 : a != b) return false;
        continue;
      }
      if (!converted[i] || !(v == *converted[i])) return false;
    }
    return true;
  };
  // Searches in visible order, so records hidden by the filter never match; on a miss the cursor
  // and Bof/Eof stay where they were.
  for (size_t pos = 0; pos < FVisible.size(); ++pos) {
    if (matches(FStore->Values(static_cast<size_t>(FVisible[pos])))) {
      FCursor = static_cast<int>(pos);
      FBof = FEof = false;
      SyncNested();
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Editing

void TDataSet::BeforeNestedChange() {
  // Only for a nested data set: the parent record enters edit mode, which moves this data set onto
  // the copies in the parent's buffer, so the change lands there.
  if (!FParentField) return;
  TDataSet& parent = FParentField->FOwner;
  parent.CheckActive();
  if (parent.State() == TDataSetState::dsBrowse) parent.Edit();
}

void TDataSet::Append() {
  CheckBrowseMode();
  BeforeNestedChange();
  FBuffer = std::make_unique<Record>(NewRecord());
  // The new record goes at the store's end; FModified starts false, so a new record left untouched
  // is cancelled rather than posted by CheckBrowseMode.
  FInsertAt = static_cast<int>(FStore->size());
  FState = TDataSetState::dsInsert;
  FModified = false;
  FBof = FEof = false;
  // Nested fields the new buffer has no rows for get fresh empty stores from SyncNested.
  SyncNested();
}

void TDataSet::Insert() {
  CheckBrowseMode();
  BeforeNestedChange();
  FBuffer = std::make_unique<Record>(NewRecord());
  int at = CurrentStoreIndex();
  // The new record goes before the current one; with no current record it goes at the end.
  FInsertAt = at < 0 ? static_cast<int>(FStore->size()) : at;
  FState = TDataSetState::dsInsert;
  FModified = false;
  FBof = FEof = false;
  SyncNested();
}

void TDataSet::Edit() {
  CheckActive();
  if (FState != TDataSetState::dsBrowse) return;
  // Edit on an empty data set inserts instead of editing.
  if (FVisible.empty()) {
    Insert();
    return;
  }
  BeforeNestedChange();
  // The current record is cloned, so the store keeps its old values until Post.
  FBuffer = std::make_unique<Record>(dataset_detail::CloneRecord(*FStore, static_cast<size_t>(CurrentStoreIndex())));
  FState = TDataSetState::dsEdit;
  FModified = false;
  // Nested data sets move to the copies in the buffer, where they stay.
  for (const auto& f : FFields) {
    if (!f->FNested) continue;
    const size_t i = static_cast<size_t>(f->Index());
    FBuffer->Nested.resize(FFields.size());
    if (!FBuffer->Nested[i])
      FBuffer->Nested[i] = std::make_shared<RecordStore>(static_cast<size_t>(f->FNested->FieldDefs().Count()));
    // keepPosition keeps the nested cursor and any pending nested edit while the nested data set
    // moves to the buffer's copy.
    AttachNested(*f->FNested, FBuffer->Nested[i], true);
  }
}

void TDataSet::CheckRequired(const Record& record) const {
  for (const auto& f : FFields) {
    // Nested fields are never checked; the first required field with a clear value raises.
    if (!f->Required() || f->DataType() == ftDataSet) continue;
    if (record.Values[static_cast<size_t>(f->Index())].IsClear())
      DatabaseError("Field '" + f->FieldName() + "' must have a value");
  }
}

void TDataSet::Post() {
  CheckActive();
  if (FState == TDataSetState::dsBrowse) return;
  for (const auto& f : FFields)
    if (f->FNested && f->FNested->State() != TDataSetState::dsBrowse) f->FNested->CheckBrowseMode();
  // If this raises, the data set stays in edit or insert with the buffer intact.
  CheckRequired(*FBuffer);
  int at;
  const bool inserting = FState == TDataSetState::dsInsert;
  if (inserting) {
    at = FInsertAt;
    FStore->Insert(static_cast<size_t>(at), std::move(*FBuffer));
  } else {
    at = CurrentStoreIndex();
    // Only an unmodified record becomes usModified, so a record that is already usInserted keeps
    // its status.
    if (FBuffer->Status == TUpdateStatus::usUnmodified && FModified)
      FBuffer->Status = TUpdateStatus::usModified;
    FStore->Assign(static_cast<size_t>(at), std::move(*FBuffer));
  }
  FBuffer.reset();
  FState = TDataSetState::dsBrowse;
  FModified = false;
  // Keep the visible list in step without a full rebuild, so that appending
  // many records stays linear.
  auto pos = std::lower_bound(FVisible.begin(), FVisible.end(), at);
  if (inserting) {
    // Insertion shifts every later store index up one. Example: visible [1, 4] with an insert at 2
    // becomes [1, 5], then [1, 2, 5] if the record passes.
    for (auto it = pos; it != FVisible.end(); ++it) ++*it;
    if (Passes(FStore->Values(static_cast<size_t>(at)))) FVisible.insert(pos, at);
  } else {
    // An edited record may now pass or fail the filter, so it is added to or removed from the
    // visible list.
    bool present = pos != FVisible.end() && *pos == at;
    bool passes = Passes(FStore->Values(static_cast<size_t>(at)));
    if (present && !passes) FVisible.erase(pos);
    if (!present && passes) FVisible.insert(pos, at);
  }
  // The cursor lands on the posted record or, when it is filtered out, on the next visible one.
  MoveTo(at);
  FBof = FEof = FVisible.empty();
  // Tells the parent that its record holds changed nested rows.
  if (FParentField) FParentField->FOwner.FModified = true;
}

void TDataSet::MoveTo(int storeIndex) {
  if (FVisible.empty()) {
    FCursor = -1;
  } else {
    auto it = std::lower_bound(FVisible.begin(), FVisible.end(), storeIndex);
    FCursor = it == FVisible.end() ? static_cast<int>(FVisible.size()) - 1
                                   : static_cast<int>(it - FVisible.begin());
  }
  SyncNested();
}

// Nested data sets are cancelled first; the store is unchanged, because only the buffer held the
// edits.
void TDataSet::Cancel() {
  if (!Active() || FState == TDataSetState::dsBrowse) return;
  for (const auto& f : FFields)
    if (f->FNested) f->FNested->Cancel();
  FBuffer.reset();
  FState = TDataSetState::dsBrowse;
  FModified = false;
  FBof = FEof = FVisible.empty();
  SyncNested();
}

void TDataSet::Delete() {
  CheckActive();
  // Delete during insert only discards the new record; during edit the pending changes are dropped
  // and the stored record is deleted.
  if (FState == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (FState == TDataSetState::dsEdit) Cancel();
  if (FVisible.empty()) DatabaseError("Cannot perform this operation on an empty dataset");
  BeforeNestedChange();
  int at = CurrentStoreIndex();
  FStore->Erase(static_cast<size_t>(at));
  auto pos = FVisible.erase(FVisible.begin() + FCursor);
  // Example: visible [0, 3, 5] with the cursor at 1 removes store 3, giving [0, 4]; MoveTo(3) then
  // puts the cursor on store 4, the record that followed.
  for (auto it = pos; it != FVisible.end(); ++it) --*it;
  MoveTo(at);
  FBof = FEof = FVisible.empty();
  if (FParentField) FParentField->FOwner.FModified = true;
}

TUpdateStatus TDataSet::UpdateStatus() const {
  RecordRef r = CurrentRecord();
  // With no current record the status reads as usUnmodified.
  return r ? *r.Status : TUpdateStatus::usUnmodified;
}

// ---------------------------------------------------------------------------
// Filtering

void TDataSet::SetFilter(std::string_view expression) {
  std::unique_ptr<dataset_detail::FilterExpression> parsed;
  // An expression of only spaces, tabs, CR or LF clears the filter without parsing.
  bool blank = expression.find_first_not_of(" \t\r\n") == std::string_view::npos;
  // Parsing and binding come before any change, so a bad expression raises and leaves the previous
  // filter in place.
  if (!blank) parsed = dataset_detail::FilterExpression::Parse(expression);
  if (Active() && FFiltered && parsed) parsed->Bind(*this);
  if (Active()) CheckBrowseMode();
  FFilterText = std::string(expression);
  FFilter = std::move(parsed);
  // Only while filtering is on does a new expression change the visible records; the cursor goes
  // to the first one.
  if (Active() && FFiltered) {
    Rebuild(-1);
    FBof = true;
    FEof = FVisible.empty();
  }
}

void TDataSet::SetFiltered(bool value) {
  if (value == FFiltered) return;
  if (Active()) {
    CheckBrowseMode();
    // The expression is bound only when filtering is switched on while active; if binding raises,
    // FFiltered keeps its old value.
    if (value && FFilter) FFilter->Bind(*this);
  }
  FFiltered = value;
  if (Active()) {
    Rebuild(-1);
    FBof = true;
    FEof = FVisible.empty();
  }
}

// ---------------------------------------------------------------------------
// Nested data sets

void TDataSet::AttachNested(TDataSet& nested, RecordStorePtr store, bool keepPosition) {
  // An inactive nested data set is opened on its own definitions with the given store.
  if (!nested.Active()) {
    nested.OpenWith(nested.FFieldDefs, std::move(store));
    return;
  }
  int keep = keepPosition ? nested.CurrentStoreIndex() : -1;
  bool keepState = keepPosition && nested.FBuffer;
  // Without keepPosition any pending nested edit is dropped without posting.
  if (!keepState) {
    nested.FBuffer.reset();
    nested.FState = TDataSetState::dsBrowse;
    nested.FModified = false;
  }
  nested.FStore = std::move(store);
  // keepPosition also passes down to this data set's own nested children.
  nested.Rebuild(keep, keepPosition);
  if (!keepPosition) {
    nested.FBof = true;
    nested.FEof = nested.FVisible.empty();
  }
}

void TDataSet::SyncNested(bool keepPosition) {
  if (!Active()) return;
  RecordRef current = CurrentRecord();
  for (const auto& f : FFields) {
    if (!f->FNested) continue;
    RecordStorePtr store = current.NestedAt(static_cast<size_t>(f->Index()));
    // A nested field without rows gets a fresh empty store of the child width, which is not
    // written back into the record.
    if (!store) store = std::make_shared<RecordStore>(static_cast<size_t>(f->FNested->FieldDefs().Count()));
    AttachNested(*f->FNested, store, keepPosition);
  }
}

}  // namespace qen
