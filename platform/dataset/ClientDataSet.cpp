/*
 * TClientDataSet keeps its rows in a shared RecordStore. CreateDataSet opens an empty store built
 * from FieldDefs, and SetData and SetXMLData open one read from a packet. Data and XMLData write
 * the open store back out through WriteDataPacket. Open never opens anything by itself. A data set
 * held in a DataSetField refuses both creating and loading.
 */
#include "platform/dataset/ClientDataSet.h"

#include "core/Exception.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/RecordStore.h"

namespace qen {

void TClientDataSet::CreateDataSet() {
  if (DataSetField())
    throw EDatabaseError("A nested data set is created with the data set that holds it");
  if (FieldDefs().Count() == 0)
    throw EDatabaseError("Cannot create a data set without field definitions");
  Close();
  // The store gets one column per field definition.
  OpenWith(FieldDefs(), std::make_shared<dataset_detail::RecordStore>(static_cast<size_t>(FieldDefs().Count())));
}

void TClientDataSet::Open() {
  if (Active()) return;
  throw EDatabaseError("Missing data provider or data packet");
}

void TClientDataSet::EmptyDataSet() {
  CheckActive();
  Cancel();
  // An already empty store returns here, before the nested-change hook and before the holder is
  // marked modified.
  if (Store().empty()) return;
  BeforeNestedChange();
  StorePtr()->clear();
  Rebuild(-1);
  FBof = FEof = true;
  // Clearing a nested data set counts as a change to the record that holds it.
  if (DataSetField()) DataSetField()->DataSet().FModified = true;
}

namespace {

void MergeStore(dataset_detail::RecordStore& store) {
  for (size_t row = 0; row < store.size(); ++row) {
    dataset_detail::RecordRef r = store[row];
    *r.Status = TUpdateStatus::usUnmodified;
    if (!r.Nested) continue;
    // Nested stores are reset recursively, one for each field that has one.
    for (size_t i = 0; i < store.FieldCount(); ++i)
      if (r.Nested[i]) MergeStore(*r.Nested[i]);
  }
}

}  // namespace

void TClientDataSet::MergeChangeLog() {
  CheckBrowseMode();
  MergeStore(*StorePtr());
}

int TClientDataSet::ChangeCount() const {
  if (!Active()) return 0;
  int count = 0;
  // Only top-level rows are counted: changes inside nested stores add nothing.
  for (size_t row = 0; row < Store().size(); ++row)
    if (Store().Status(row) != TUpdateStatus::usUnmodified) ++count;
  return count;
}

Variant TClientDataSet::Data() const {
  if (!Active()) return Variant::Null();
  return Variant(dataset_detail::WriteDataPacket(ActiveDefs(), Store()));
}

void TClientDataSet::SetData(const Variant& packet) {
  if (packet.IsClear()) {
    Close();
    return;
  }
  if (packet.IsBytes()) {
    const Bytes& b = packet.AsBytes();
    SetXMLData(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  } else if (packet.IsString()) {
    SetXMLData(packet.AsStringView());
  } else {
    throw EDatabaseError(std::string("A data packet is a byte array or a text, not a value of type ") +
                         Variant::TypeName(packet.Type()));
  }
}

std::string TClientDataSet::XMLData() const {
  if (!Active()) return "";
  Bytes xml = dataset_detail::WriteDataPacket(ActiveDefs(), Store());
  return std::string(xml.begin(), xml.end());
}

void TClientDataSet::SetXMLData(std::string_view xml) {
  if (DataSetField()) throw EDatabaseError("A nested data set takes its data from the data set that holds it");
  // The packet is parsed before Close, so a malformed packet throws while the old data is still
  // open.
  dataset_detail::PacketContent content = dataset_detail::ReadDataPacket(xml);
  Close();
  FieldDefs() = content.Defs;
  OpenWith(FieldDefs(), content.Rows);
}

}  // namespace qen
