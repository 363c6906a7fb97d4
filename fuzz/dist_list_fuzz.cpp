// "data.json" file lists as the distribution server sends them: every entry
// the list would add is checked, and every name derived from an accepted
// entry stays one plain file or folder name inside the download cache.
#include <nlohmann/json.hpp>

#include "common/ControlCharacters.h"
#include "core/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "wizard/installation/DistFiles.h"

using namespace qen;

namespace {

// One file or folder name: no separator, no dots alone, no control
// character (a NUL would end the name the system writes before the end of
// the name the list shows).
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         !HasControlCharacter(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json list;
  try {
    list = nlohmann::json::parse(fuzz::AsText(data, size));
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
  if (!list.is_array()) return 0;
  for (const auto& item : list) {
    if (!item.is_object() || !item.contains("file") || !item["file"].is_string()) continue;
    const auto name = item.find("name");
    const std::string id = name != item.end() && name->is_string() ? name->get<std::string>() : std::string();
    for (TDistFileType type : {dftData, dftReport}) {
      TDistFile entry;
      try {
        entry = TDistFiles::ListedFile(id, item["file"].get<std::string>(), type);
      } catch (const Exception&) {
        continue;
      }
      fuzz::Require(PlainName(entry.Name), "an accepted archive name is not a plain file name");
      fuzz::Require(PlainName(entry.OriginalName), "an accepted entry's folder name is not a plain name");
      fuzz::Require(PlainName(entry.GetFileName()), "an accepted entry's unpacked name is not a plain name");
      fuzz::Require(entry.RemoteFolder.empty() ||
                        (entry.RemoteFolder.back() == '/' &&
                         PlainName(entry.RemoteFolder.substr(0, entry.RemoteFolder.size() - 1))),
                    "an accepted remote folder is not one plain folder name");
    }
  }
  return 0;
}
