// The XML data packet codec (format in docs/data-packet.md).
#pragma once

#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/RecordStore.h"

namespace qen::dataset_detail {

// Limits on packets, so that a hostile or damaged packet is refused with a
// clear error instead of taking the process's memory or time. Each is
// documented in docs/data-packet.md.

// The largest packet text: libxml2 reads memory of at most INT_MAX bytes,
// and the writer refuses to write a packet the reader could not read.
constexpr size_t kMaxPacketBytes = INT_MAX;
// One value's text in a ROW attribute (Base64 for binary values):
// libxml2's limit for one text in a document read with XML_PARSE_HUGE.
constexpr size_t kMaxPacketValueBytes = 1000000000;
// Field definitions in one packet, nested fields included. The engines
// return at most 4096 columns per result.
constexpr int kMaxPacketFields = 10000;
// Element nesting (libxml2's own default limit; each nested data set takes
// two levels).
constexpr int kMaxPacketDepth = 256;
// Every row holds a slot for every field of its data set, values or not.
// The slots of all rows may take at most this many bytes per byte of
// packet text, or kMinPacketValueBudget, whichever is larger: a row of
// one value in a packet of 200 fields stays well inside, thousands of
// empty rows of thousands of fields do not.
constexpr size_t kPacketValueBudgetPerByte = 256;
constexpr size_t kMinPacketValueBudget = size_t{64} << 20;

// Writes a packet row by row straight into the byte array that becomes
// the packet, so a producer never holds its rows and the whole text twice:
// the definitions and METADATA first, then one WriteRow per record (nested
// fields are written without rows), then Finish. The definitions must
// outlive the writer.
class DataPacketWriter {
public:
  explicit DataPacketWriter(const TFieldDefs& defs);
  ~DataPacketWriter();
  DataPacketWriter(const DataPacketWriter&) = delete;
  DataPacketWriter& operator=(const DataPacketWriter&) = delete;

  // One value per field, in field order; Empty and Null are both absent.
  void WriteRow(const Variant* values, TUpdateStatus status = TUpdateStatus::usUnmodified);
  // The finished packet as UTF-8 XML; the writer cannot be used after it.
  Bytes Finish();

private:
  friend Bytes WriteDataPacket(const TFieldDefs& defs, const RecordStore& rows);
  class Impl;
  const TFieldDefs& FDefs;
  std::unique_ptr<Impl> FImpl;
};

// The packet of the given definitions and rows, as UTF-8 XML.
Bytes WriteDataPacket(const TFieldDefs& defs, const RecordStore& rows);

struct PacketContent {
  TFieldDefs Defs;
  RecordStorePtr Rows;
};

// Reads a packet; raises EDatabaseError saying what is wrong and where.
PacketContent ReadDataPacket(std::string_view xml);
// The same reading through libxml2 alone, without the scanner of the
// writer's form: what ReadDataPacket must give for every packet.
PacketContent ReadDataPacketThroughLibxml2(std::string_view xml);

}  // namespace qen::dataset_detail
