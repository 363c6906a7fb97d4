/*
 * Keeps a data set's records in three parallel flat arrays: FValues with FStride values per row,
 * FStatus with one status per row, and FNested, which is either empty or holds FStride
 * nested-store pointers per row. FNested is created only once a nested store first arrives
 * (EnsureNested), and its earlier rows get null slots. Insert, Assign and Erase change the same
 * row in every array that exists. CheckStride takes the field count from the first record put into
 * an empty store. The clone functions recurse into nested stores, so a copy shares none of them.
 */
#include "platform/dataset/RecordStore.h"

#include <algorithm>
#include <iterator>

#include <sys/mman.h>

#include "core/Exception.h"

namespace qen::dataset_detail {

namespace {

// A large value array asks the kernel for huge pages before it is first
// touched: filling tens of megabytes page by page costs more than reading
// the packet they come from (a fault every 4 KB).
constexpr size_t kHugePageBytes = size_t{2} << 20;

// Rounds the start up and the end down to 2 MiB boundaries, so only whole huge pages inside the
// buffer are advised. For example, data at 3 MiB with 5 MiB gives a begin of 4 MiB and an end of 8
// MiB, so 4 MiB is advised. Because a buffer must be at least 4 MiB, it always contains at least
// one whole aligned page.
void AdviseHugePages(const void* data, size_t bytes) {
  if (bytes < 2 * kHugePageBytes) return;
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePageBytes - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A shared null pointer, so that Nested can return a reference even when FNested does not exist.
const RecordStorePtr& NoStore() {
  static const RecordStorePtr none;
  return none;
}

}  // namespace

// Returns pointers into the arrays, so any insert, append or reserve can invalidate them; row must
// be below size().
RecordRef RecordStore::operator[](size_t row) {
  return {FValues.data() + row * FStride, FNested.empty() ? nullptr : FNested.data() + row * FStride,
          &FStatus[row]};
}

const RecordStorePtr& RecordStore::Nested(size_t row, size_t field) const {
  return FNested.empty() ? NoStore() : FNested[row * FStride + field];
}

void RecordStore::clear() {
  FValues.clear();
  FStatus.clear();
  FNested.clear();
}

void RecordStore::reserve(size_t rows) {
  // Capacity only grows. Only the unused tail that reserve just made is advised, before any value
  // is written into it.
  if (rows * FStride > FValues.capacity()) {
    FValues.reserve(rows * FStride);
    AdviseHugePages(FValues.data() + FValues.size(), (FValues.capacity() - FValues.size()) * sizeof(Variant));
  }
  FStatus.reserve(rows);
}

void RecordStore::ShrinkToFit() {
  FValues.shrink_to_fit();
  FStatus.shrink_to_fit();
  FNested.shrink_to_fit();
}

RecordRef RecordStore::AppendEmpty(TUpdateStatus status) {
  // Grows to twice the current rows, with at least 16; for example, a full store of 16 rows
  // reserves 32.
  if (FValues.size() + FStride > FValues.capacity()) reserve(std::max<size_t>(16, size() * 2));
  FValues.resize(FValues.size() + FStride, Variant::Null());
  FStatus.push_back(status);
  // New nested slots are null, and they are added only when the store already keeps nested stores.
  if (!FNested.empty()) FNested.resize(FNested.size() + FStride);
  // Takes the reference only after the resizes, because they may have moved the arrays.
  return (*this)[size() - 1];
}

void RecordStore::CheckStride(const Record& record) {
  // An empty store adopts the record's width, even over the count given to the constructor: a
  // store built for 3 fields takes 5 if its first record has 5 values.
  if (empty()) FStride = record.Values.size();
  if (record.Values.size() != FStride || (!record.Nested.empty() && record.Nested.size() != FStride))
    throw EDatabaseError("A record of " + std::to_string(record.Values.size()) +
                         " values does not fit a store of " + std::to_string(FStride) + " fields");
}

void RecordStore::EnsureNested() {
  // Sizes the array to rows × FStride null slots, which keeps it in step with FValues for the rows
  // already there.
  if (FNested.empty()) FNested.resize(FValues.size());
}

void RecordStore::Insert(size_t at, Record&& record) {
  CheckStride(record);
  FValues.insert(FValues.begin() + static_cast<std::ptrdiff_t>(at * FStride),
                 std::make_move_iterator(record.Values.begin()), std::make_move_iterator(record.Values.end()));
  FStatus.insert(FStatus.begin() + static_cast<std::ptrdiff_t>(at), record.Status);
  // When neither the record nor the store has nested stores, FNested stays empty.
  if (record.Nested.empty() && FNested.empty()) return;
  EnsureNested();
  const auto pos = FNested.begin() + static_cast<std::ptrdiff_t>(at * FStride);
  // A plain record put into a store with nested stores gets FStride null slots, which keeps the
  // rows aligned.
  if (record.Nested.empty())
    FNested.insert(pos, FStride, nullptr);
  else
    FNested.insert(pos, std::make_move_iterator(record.Nested.begin()), std::make_move_iterator(record.Nested.end()));
}

void RecordStore::Assign(size_t at, Record&& record) {
  CheckStride(record);
  std::move(record.Values.begin(), record.Values.end(), FValues.begin() + static_cast<std::ptrdiff_t>(at * FStride));
  FStatus[at] = record.Status;
  // A record without nested stores clears that row's slots but keeps FNested for the other rows.
  if (record.Nested.empty()) {
    if (!FNested.empty())
      std::fill_n(FNested.begin() + static_cast<std::ptrdiff_t>(at * FStride), FStride, nullptr);
    return;
  }
  EnsureNested();
  std::move(record.Nested.begin(), record.Nested.end(), FNested.begin() + static_cast<std::ptrdiff_t>(at * FStride));
}

void RecordStore::Erase(size_t at) {
  const auto first = static_cast<std::ptrdiff_t>(at * FStride);
  const auto last = first + static_cast<std::ptrdiff_t>(FStride);
  FValues.erase(FValues.begin() + first, FValues.begin() + last);
  FStatus.erase(FStatus.begin() + static_cast<std::ptrdiff_t>(at));
  if (!FNested.empty()) FNested.erase(FNested.begin() + first, FNested.begin() + last);
}

void RecordStore::SetNested(size_t row, size_t field, RecordStorePtr store) {
  EnsureNested();
  FNested[row * FStride + field] = std::move(store);
}

Record MakeEmptyRecord(const TFieldDefs& defs) {
  Record r;
  r.Values.assign(static_cast<size_t>(defs.Count()), Variant::Null());
  for (int i = 0; i < defs.Count(); ++i) {
    if (defs[i].DataType != ftDataSet) continue;
    r.Nested.resize(static_cast<size_t>(defs.Count()));
    // Each ftDataSet field gets its own empty store, whose width is the child definitions' count.
    // Nested is sized only when at least one such field exists.
    r.Nested[static_cast<size_t>(i)] = std::make_shared<RecordStore>(static_cast<size_t>(defs[i].ChildDefs.Count()));
  }
  r.Status = TUpdateStatus::usInserted;
  return r;
}

Record CloneRecord(const RecordStore& store, size_t row) {
  Record r;
  const Variant* values = store.Values(row);
  r.Values.assign(values, values + store.FieldCount());
  r.Status = store.Status(row);
  if (store.HasNested()) {
    r.Nested.reserve(store.FieldCount());
    for (size_t i = 0; i < store.FieldCount(); ++i) {
      const RecordStorePtr& n = store.Nested(row, i);
      r.Nested.push_back(n ? CloneStore(*n) : nullptr);
    }
  }
  return r;
}

RecordStorePtr CloneStore(const RecordStore& store) {
  // The copy constructor shares the nested pointers. Each non-null one is then replaced with a
  // recursive clone.
  auto copy = std::make_shared<RecordStore>(store);
  if (!store.HasNested()) return copy;
  for (size_t row = 0; row < store.size(); ++row)
    for (size_t i = 0; i < store.FieldCount(); ++i)
      if (const RecordStorePtr& n = store.Nested(row, i)) copy->SetNested(row, i, CloneStore(*n));
  return copy;
}

}  // namespace qen::dataset_detail
