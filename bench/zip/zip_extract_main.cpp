// Unpacks an archive with TZipFileEx as the wizard does with a downloaded
// distribution archive: entry 0 to a file with ExtractAt, or with --all the
// whole archive below a folder with ExtractAll. The benchmarks run it as a
// process of its own, like unzip.
// Usage: qen_zip_extract <archive> <file>
//        qen_zip_extract --all <archive> <folder>
#include <cstdio>
#include <cstring>

#include "common/Zip.h"

int main(int argc, char** argv) {
  const bool all = argc == 4 && std::strcmp(argv[1], "--all") == 0;
  if (argc != 3 && !all) {
    std::fprintf(stderr, "usage: qen_zip_extract <archive> <file>\n       qen_zip_extract --all <archive> <folder>\n");
    return 2;
  }
  try {
    qen::TZipFileEx zip;
    zip.Open(argv[all ? 2 : 1]);
    if (all)
      zip.ExtractAll(argv[3]);
    else
      zip.ExtractAt(0, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
