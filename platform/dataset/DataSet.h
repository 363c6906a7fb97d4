// The in-memory data set: field definitions, typed fields and a record store
// with browse, edit and insert states, navigation, filtering and nested data
// sets. TClientDataSet (ClientDataSet.h) adds the data packet on top.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Variant.h"

namespace qen {

// Field types with the platform's ordinals; the values travel in data
// packets and field-definition lists, so they must never be renumbered.
enum TFieldType : int {
  ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4,
  ftBoolean = 5, ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9,
  ftTime = 10, ftDateTime = 11, ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14,
  ftBlob = 15, ftMemo = 16, ftGraphic = 17, ftFmtMemo = 18, ftParadoxOle = 19,
  ftDBaseOle = 20, ftTypedBinary = 21, ftCursor = 22, ftFixedChar = 23,
  ftWideString = 24, ftLargeint = 25, ftADT = 26, ftArray = 27,
  ftReference = 28, ftDataSet = 29, ftOraBlob = 30, ftOraClob = 31,
  ftVariant = 32, ftInterface = 33, ftIDispatch = 34, ftGuid = 35,
  ftTimeStamp = 36, ftFMTBcd = 37, ftFixedWideChar = 38, ftWideMemo = 39,
  ftOraTimeStamp = 40, ftOraInterval = 41, ftLongWord = 42, ftShortint = 43,
  ftByte = 44, ftExtended = 45, ftConnection = 46, ftParams = 47,
  ftStream = 48, ftTimeStampOffset = 49, ftObject = 50, ftSingle = 51
};

// "ftString", "ftInteger", ...; "ftUnknown" for values outside the list.
const char* FieldTypeName(TFieldType type);
// True for the types this data set can hold.
bool IsSupportedFieldType(TFieldType type);
// True for the types whose values are a time of day (ftTime) or a date and
// time (ftDateTime, ftTimeStamp), which keep digits of a second.
bool IsTimeFieldType(TFieldType type);

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

class TFieldDef;

// An ordered collection of field definitions; names are unique without
// regard to case and looked up by hash (a definition's Name is set by Add
// and not changed afterwards).
class TFieldDefs {
public:
  // Adds a definition (a time or date-time one without its digits of a
  // second: PrecisionNotGiven); raises EDatabaseError for an empty or
  // duplicate name.
  TFieldDef& Add(std::string_view name, TFieldType type, int size = 0, bool required = false);
  // Defined below TFieldDef: the vector's members need the complete type
  // (clang instantiates them here, gcc only later).
  int Count() const;
  TFieldDef& operator[](int i);
  const TFieldDef& operator[](int i) const;
  TFieldDef* Find(std::string_view name);
  const TFieldDef* Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;  // -1 when missing
  void Clear();
  bool operator==(const TFieldDefs&) const;

  std::vector<TFieldDef>::const_iterator begin() const;
  std::vector<TFieldDef>::const_iterator end() const;

private:
  std::vector<TFieldDef> FItems;
  std::unordered_map<std::string, int> FIndex;  // ASCII upper-case name -> position
};

// The precision of a time or date-time definition that does not give its
// digits of a second (what TFieldDefs::Add gives one). It differs from 0, a
// field of whole seconds: such a field keeps milliseconds, and a table made
// from it keeps them too.
inline constexpr int PrecisionNotGiven = -1;

class TFieldDef {
public:
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;  // characters for texts, bytes for byte fields, scale for BCD
  // Digits for BCD and decimal columns; for times and date-times the digits
  // of a second the column keeps (0 to 6, or PrecisionNotGiven; a field of
  // more than 3 keeps its values to the microsecond, others to the
  // millisecond).
  int Precision = 0;
  bool Required = false;
  std::string Origin;  // the source column the field was read from
  TFieldDefs ChildDefs;  // the nested data set's fields (ftDataSet)

  bool operator==(const TFieldDef&) const = default;
};

inline int TFieldDefs::Count() const { return static_cast<int>(FItems.size()); }
inline void TFieldDefs::Clear() {
  FItems.clear();
  FIndex.clear();
}
inline std::vector<TFieldDef>::const_iterator TFieldDefs::begin() const { return FItems.begin(); }
inline std::vector<TFieldDef>::const_iterator TFieldDefs::end() const { return FItems.end(); }

class TDataSet;
class TClientDataSet;

// One column of a data set, reading and writing the current record.
class TField {
public:
  TField(TDataSet& owner, const TFieldDef& def, int index);
  ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return FFieldName; }
  // The component name; equals the field name unless a caller renames it.
  std::string Name;
  TFieldType DataType() const { return FDataType; }
  int Size() const { return FSize; }
  int Precision() const { return FPrecision; }
  bool Required() const { return FRequired; }
  const std::string& Origin() const { return FOrigin; }
  void SetOrigin(std::string origin) { FOrigin = std::move(origin); }
  int Index() const { return FIndex; }
  TDataSet& DataSet() const { return FOwner; }

  bool IsNull() const;
  bool IsBlob() const;
  void Clear();  // sets Null

  // The value in the type the field stores (Null for a null field): text
  // types a String, integers an Integer (Int64 for ftLargeint and
  // ftLongWord), ftFloat/ftSingle/ftExtended a Double, ftFMTBcd a Decimal
  // (exact, every digit kept: AsString and the packet give them all, only
  // AsFloat rounds), ftCurrency and ftBCD a Currency, date and time types a
  // Date, byte and blob types Bytes, memos a String. Setting converts to
  // that type and raises on a value the field cannot take.
  Variant Value() const;
  void SetValue(const Variant& value);
  // The value as Value gives it, without a copy: valid until the data set
  // moves or changes. Not for ftDataSet fields (their rows are the nested
  // data set's).
  const Variant& StoredValue() const;

  // Typed access; a null field reads as "", 0, false.
  std::string AsString() const;
  void SetAsString(std::string_view value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  Bytes AsBytes() const;
  void SetAsBytes(Bytes value);

  // The nested data set of an ftDataSet field; null for other fields.
  TClientDataSet* NestedDataSet() const { return FNested.get(); }

private:
  friend class TDataSet;
  [[noreturn]] void RaiseAccess(const char* asType) const;
  Variant Convert(const Variant& value) const;

  TDataSet& FOwner;
  std::string FFieldName;
  TFieldType FDataType;
  int FSize;
  int FPrecision;
  bool FRequired;
  std::string FOrigin;
  int FIndex;
  std::unique_ptr<TClientDataSet> FNested;
};

namespace dataset_detail {
struct Record;
struct RecordRef;
class RecordStore;
using RecordStorePtr = std::shared_ptr<RecordStore>;
class FilterExpression;
}  // namespace dataset_detail

// A data set held in memory. Fields are made from the field definitions
// when the data set opens; navigation and RecordCount see only the records
// that pass the filter while filtering is on.
class TDataSet {
public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  TFieldDefs& FieldDefs() { return FFieldDefs; }
  const TFieldDefs& FieldDefs() const { return FFieldDefs; }

  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField& Fields(int i) const;
  TField* FindField(std::string_view name) const;
  // Raises EDatabaseError "Field 'X' not found".
  TField& FieldByName(std::string_view name) const;

  TDataSetState State() const { return FState; }
  bool Active() const { return FState != TDataSetState::dsInactive; }
  void SetActive(bool value);
  virtual void Open();
  void Close();

  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  bool IsEmpty() const;
  int RecordCount() const;
  int RecNo() const;  // 1-based; 0 without a current record
  void SetRecNo(int value);
  // Moves to the first record whose fields (";"-separated names) equal the
  // values (one value, or a variant array for several fields).
  bool Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options = 0);

  void Append();
  void Insert();
  // On an empty data set Edit inserts a record, as the platform does.
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  bool Modified() const { return FModified; }
  TUpdateStatus UpdateStatus() const;

  const std::string& Filter() const { return FFilterText; }
  // Raises EDatabaseError for an expression that does not parse and keeps
  // the previous one.
  void SetFilter(std::string_view expression);
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool value);

  // The field that holds this data set when it is nested; null otherwise.
  TField* DataSetField() const { return FParentField; }

protected:
  // Makes fields from the definitions and attaches the store.
  void OpenWith(const TFieldDefs& defs, dataset_detail::RecordStorePtr store);
  void CheckActive() const;
  void CheckBrowseMode();
  const TFieldDefs& ActiveDefs() const { return FActiveDefs; }
  const dataset_detail::RecordStore& Store() const { return *FStore; }
  dataset_detail::RecordStorePtr StorePtr() const { return FStore; }

private:
  friend class TField;
  friend class TClientDataSet;

  const Variant& GetFieldValue(int index) const;
  void SetFieldValue(int index, Variant value);
  dataset_detail::RecordRef CurrentRecord() const;
  int CurrentStoreIndex() const;
  // Recomputes the visible records; the cursor goes to keepStoreIndex or
  // the next visible record after it (-1: the first).
  void Rebuild(int keepStoreIndex, bool keepNested = false);
  bool Passes(const Variant* values) const;
  void BindFilter();
  // Puts the cursor on the record at storeIndex, or the next visible one.
  void MoveTo(int storeIndex);
  // Points nested data sets at the current record's nested rows.
  void SyncNested(bool keepPosition = false);
  void BeforeNestedChange();
  void AttachNested(TDataSet& nested, dataset_detail::RecordStorePtr store, bool keepPosition);
  void CheckRequired(const dataset_detail::Record& record) const;
  dataset_detail::Record NewRecord() const;

  TFieldDefs FFieldDefs;
  TFieldDefs FActiveDefs;
  std::vector<std::unique_ptr<TField>> FFields;
  TDataSetState FState = TDataSetState::dsInactive;
  dataset_detail::RecordStorePtr FStore;
  std::vector<int> FVisible;  // store indices of the records that pass the filter
  int FCursor = -1;           // position in FVisible
  std::unique_ptr<dataset_detail::Record> FBuffer;  // record being edited or inserted
  int FInsertAt = -1;         // store index of an inserted record
  bool FBof = true;
  bool FEof = true;
  bool FModified = false;
  std::string FFilterText;
  bool FFiltered = false;
  std::unique_ptr<dataset_detail::FilterExpression> FFilter;
  TField* FParentField = nullptr;
};

}  // namespace qen
