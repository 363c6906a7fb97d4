// The record store behind a data set: one Record per row, the values in
// field order and, for nested data-set fields, the nested rows.
#pragma once

#include <memory>
#include <vector>

#include "core/Variant.h"
#include "platform/dataset/DataSet.h"

namespace qen::dataset_detail {

struct Record {
  std::vector<Variant> Values;          // one per field; Null for a null value
  std::vector<RecordStorePtr> Nested;   // one per field; set for ftDataSet fields only
  TUpdateStatus Status = TUpdateStatus::usUnmodified;
};

// A record with every value Null and empty nested stores.
Record MakeEmptyRecord(const TFieldDefs& defs);
// Deep copies: nested stores are copied, never shared.
Record CloneRecord(const Record& record);
RecordStorePtr CloneStore(const RecordStore& store);

}  // namespace qen::dataset_detail
