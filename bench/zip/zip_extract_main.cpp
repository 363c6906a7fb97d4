// Unpacks entry 0 of an archive to a file with TZipFileEx::ExtractAt, as the
// wizard does with a downloaded distribution archive. The benchmark runs it
// as a process of its own, like unzip.
// Usage: qen_zip_extract <archive> <file>
#include <cstdio>

#include "common/Zip.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qen_zip_extract <archive> <file>\n");
    return 2;
  }
  try {
    qen::TZipFileEx zip;
    zip.Open(argv[1]);
    zip.ExtractAt(0, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
