// The XML data packet codec (format in docs/data-packet.md).
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/RecordStore.h"

namespace qen::dataset_detail {

// The packet of the given definitions and rows, as UTF-8 XML.
std::string WriteDataPacket(const TFieldDefs& defs, const RecordStore& rows);

struct PacketContent {
  TFieldDefs Defs;
  RecordStorePtr Rows;
};

// Reads a packet; raises EDatabaseError saying what is wrong and where.
PacketContent ReadDataPacket(std::string_view xml);

}  // namespace qen::dataset_detail
