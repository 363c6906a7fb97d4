// Registry hive files as they may be found on disk: every key and value is
// listed and read; a damaged file is reported, never undefined behaviour.
#include "core/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win/Registry.h"

using namespace qen;
using namespace qen::win;

namespace {

void Walk(const RegistryHive& hive, const std::string& key, int depth) {
  if (depth > 8) return;
  for (const std::string& name : hive.ValueNames(key)) {
    const auto value = hive.ReadValue(key, name);
    (void)value;
  }
  for (const std::string& sub : hive.SubKeyNames(key)) {
    std::string path;
    try {
      path = key.empty() ? sub : key + "\\" + sub;
      (void)SplitKeyPath(path);
    } catch (const EInvalidOperation&) {
      continue;
    }
    Walk(hive, path, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = fuzz::Scratch() / "HKLM.json";
  fuzz::WriteWhole(file, fuzz::AsText(data, size));
  const RegistryHive hive(file.string());
  try {
    Walk(hive, "", 0);
    if (auto key = hive.OpenKey("SOFTWARE\\QEN", false)) {
      (void)key->ReadString("Version");
      (void)key->ReadInteger("Port");
    }
    hive.WriteValue("SOFTWARE\\QEN", "Port", {RegistryValueType::DWord, {}, 212});
    fuzz::Require(hive.OpenKey("SOFTWARE\\QEN", false)->ReadInteger("Port") == 212,
                  "a value written to the hive does not read back");
  } catch (const EInOutError&) {
  } catch (const EInvalidOperation&) {
  }
  return 0;
}
