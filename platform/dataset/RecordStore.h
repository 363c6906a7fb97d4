// The record store behind a data set. All values of a store live in one
// array, row after row, one slot per field (Null for a null value), so a
// record costs its values and not a container of its own. Beside them each
// record has its update status and, in data sets with nested fields, one
// nested store per field (set for ftDataSet fields only).
#pragma once

#include <memory>
#include <vector>

#include "core/Variant.h"
#include "platform/dataset/DataSet.h"

namespace qen::dataset_detail {

// A record seen in place: in a store (valid until the store changes) or in
// a Record. Nested is null when the store holds no nested rows.
struct RecordRef {
  Variant* Values = nullptr;
  RecordStorePtr* Nested = nullptr;
  TUpdateStatus* Status = nullptr;

  explicit operator bool() const { return Status != nullptr; }
  RecordStorePtr NestedAt(size_t field) const { return Nested ? Nested[field] : nullptr; }
};

// A record on its own: the edit buffer of a data set, or a row on its way
// into a store.
struct Record {
  std::vector<Variant> Values;          // one per field
  std::vector<RecordStorePtr> Nested;   // one per field, or empty when no field is nested
  TUpdateStatus Status = TUpdateStatus::usUnmodified;

  RecordRef Ref() { return {Values.data(), Nested.empty() ? nullptr : Nested.data(), &Status}; }
};

class RecordStore {
public:
  // The field count is taken from the first record when it is not given.
  explicit RecordStore(size_t fieldCount = 0) : FStride(fieldCount) {}

  size_t size() const { return FStatus.size(); }
  bool empty() const { return FStatus.empty(); }
  size_t FieldCount() const { return FStride; }
  bool HasNested() const { return !FNested.empty(); }

  RecordRef operator[](size_t row);
  const Variant* Values(size_t row) const { return FValues.data() + row * FStride; }
  TUpdateStatus Status(size_t row) const { return FStatus[row]; }
  // The nested store of a field of a row; null when there is none.
  const RecordStorePtr& Nested(size_t row, size_t field) const;

  void clear();
  void reserve(size_t rows);
  // Gives back the room that growing left unused.
  void ShrinkToFit();
  // Appends a record with every value Null and returns it.
  RecordRef AppendEmpty(TUpdateStatus status);
  void Insert(size_t at, Record&& record);
  void Assign(size_t at, Record&& record);
  void Erase(size_t at);
  void SetNested(size_t row, size_t field, RecordStorePtr store);

private:
  void CheckStride(const Record& record);
  void EnsureNested();

  size_t FStride;
  std::vector<Variant> FValues;          // size() * FStride
  std::vector<TUpdateStatus> FStatus;    // one per record
  std::vector<RecordStorePtr> FNested;   // size() * FStride, or empty
};

// A record with every value Null and empty nested stores.
Record MakeEmptyRecord(const TFieldDefs& defs);
// Deep copies: nested stores are copied, never shared.
Record CloneRecord(const RecordStore& store, size_t row);
RecordStorePtr CloneStore(const RecordStore& store);

}  // namespace qen::dataset_detail
