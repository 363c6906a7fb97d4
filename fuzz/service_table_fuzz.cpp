// Service table files as they may be found on disk: every record is read and
// queried; a damaged file is reported, never undefined behaviour.
#include "core/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win/ServiceTable.h"

using namespace qen;
using namespace qen::win;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = fuzz::Scratch() / "services.json";
  fuzz::WriteWhole(file, fuzz::AsText(data, size));
  const ServiceTable table(file.string());
  try {
    for (const ServiceRecord& r : table.List()) (void)table.Find(r.name);
    (void)table.Find("QEN_Remote_Produccion");
  } catch (const EInOutError&) {
  }
  return 0;
}
