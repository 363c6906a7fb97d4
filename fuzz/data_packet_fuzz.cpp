// Data packets as a server sends them: a packet that reads is written, and
// the written packet reads again to the same packet.
#include "core/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dataset/ClientDataSet.h"

using namespace qen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TClientDataSet first;
  try {
    first.SetXMLData(fuzz::AsText(data, size));
  } catch (const EDatabaseError&) {
    return 0;
  }
  const std::string written = first.XMLData();
  TClientDataSet second;
  try {
    second.SetXMLData(written);
  } catch (const EDatabaseError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::Require(false, "the reader refuses a packet the writer wrote");
  }
  fuzz::Require(second.XMLData() == written, "a packet read back writes differently");
  return 0;
}
