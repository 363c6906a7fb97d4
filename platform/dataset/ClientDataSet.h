// TClientDataSet: the in-memory data set whose whole content can be taken
// out as a data packet (Data) and put back from one. The packet format is
// described in docs/data-packet.md.
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/DataSet.h"

namespace qen {

class TClientDataSet : public TDataSet {
public:
  TClientDataSet() = default;

  // Makes the in-memory table from FieldDefs: open, empty. Raises
  // EDatabaseError when there are no definitions or a type is unsupported.
  void CreateDataSet();
  // A client data set has no provider: it opens only through CreateDataSet
  // or Data, so Open on a closed one raises EDatabaseError.
  void Open() override;
  // Removes every record; the data set stays open.
  void EmptyDataSet();
  // Marks every record (nested ones included) unmodified, as records read
  // from a server are: a data set filled by Append and Post and then merged
  // hands out rows without RowState.
  void MergeChangeLog();
  // The number of records appended or modified since creation, loading or
  // the last MergeChangeLog.
  int ChangeCount() const;

  // The data packet of all records (whatever the filter) as a byte array
  // holding the UTF-8 XML; Null when the data set is closed. Pending edits
  // are not included.
  Variant Data() const;
  // Loads a packet (byte array or text). Null or Empty closes the data set.
  // A malformed packet raises EDatabaseError and leaves the data set as it
  // was.
  void SetData(const Variant& packet);

  std::string XMLData() const;
  void SetXMLData(std::string_view xml);
};

}  // namespace qen
