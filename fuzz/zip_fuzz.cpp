// Archives as a download brings them: every entry read, the first written to
// a file, and the whole archive extracted into a folder, outside which
// nothing may appear, and in which no name holds a control character.
#include <filesystem>

#include "common/ControlCharacters.h"
#include "common/Zip.h"
#include "fuzz/FuzzSupport.h"

using namespace qen;
namespace fs = std::filesystem;

namespace {

// Every path below `folder`, as text, and whether any of them is a link.
bool HoldsOnly(const fs::path& folder, const fs::path& allowed) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path() != allowed) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& scratch = fuzz::Scratch();
  const fs::path box = scratch / "box";  // the only thing allowed in scratch
  const fs::path target = box / "target";
  fs::remove_all(box);
  fs::create_directories(target);

  TZipFileEx zip;
  try {
    zip.Open(data, size);
  } catch (const EZipException&) {
    return 0;
  }
  try {
    for (int i = 0; i < zip.FileCount(); ++i) {
      (void)zip.FileName(i);
      (void)zip.Read(i);
    }
  } catch (const Exception&) {
  }
  try {
    zip.ExtractAt(0, (box / "first.bin").string());
  } catch (const Exception&) {
  }
  try {
    zip.ExtractAll(target.string());
  } catch (const Exception&) {
  }
  fuzz::Require(HoldsOnly(scratch, box), "extraction wrote beside the target folder");
  for (const auto& entry : fs::directory_iterator(box))
    fuzz::Require(entry.path() == target || entry.path() == box / "first.bin",
                  "extraction wrote outside the target folder");
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    fuzz::Require(!entry.is_symlink(), "extraction made a symbolic link");
    fuzz::Require(!HasControlCharacter(entry.path().filename().string()),
                  "extraction made a name with a control character");
  }
  return 0;
}
