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
  OpenWith(FieldDefs(), std::make_shared<dataset_detail::RecordStore>());
}

void TClientDataSet::Open() {
  if (Active()) return;
  throw EDatabaseError("Missing data provider or data packet");
}

void TClientDataSet::EmptyDataSet() {
  CheckActive();
  Cancel();
  if (Store().empty()) return;
  BeforeNestedChange();
  StorePtr()->clear();
  Rebuild(-1);
  FBof = FEof = true;
  if (DataSetField()) DataSetField()->DataSet().FModified = true;
}

namespace {

void MergeStore(dataset_detail::RecordStore& store) {
  for (dataset_detail::Record& r : store) {
    r.Status = TUpdateStatus::usUnmodified;
    for (const auto& nested : r.Nested)
      if (nested) MergeStore(*nested);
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
  for (const dataset_detail::Record& r : Store())
    if (r.Status != TUpdateStatus::usUnmodified) ++count;
  return count;
}

Variant TClientDataSet::Data() const {
  if (!Active()) return Variant::Null();
  std::string xml = dataset_detail::WriteDataPacket(ActiveDefs(), Store());
  return Variant(Bytes(xml.begin(), xml.end()));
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
    SetXMLData(packet.ToString());
  } else {
    throw EDatabaseError(std::string("A data packet is a byte array or a text, not a value of type ") +
                         Variant::TypeName(packet.Type()));
  }
}

std::string TClientDataSet::XMLData() const {
  if (!Active()) return "";
  return dataset_detail::WriteDataPacket(ActiveDefs(), Store());
}

void TClientDataSet::SetXMLData(std::string_view xml) {
  if (DataSetField()) throw EDatabaseError("A nested data set takes its data from the data set that holds it");
  dataset_detail::PacketContent content = dataset_detail::ReadDataPacket(xml);
  Close();
  FieldDefs() = content.Defs;
  OpenWith(FieldDefs(), content.Rows);
}

}  // namespace qen
