// Shared pieces of the fuzz targets: the libFuzzer entry point's signature,
// a private scratch folder per process, the check that stops a run when a
// property the code promises does not hold, and the one that stops it when
// a system call the target needs fails.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace qen::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Ends the run with a message when a promised property fails: libFuzzer
// keeps the input that led here.
inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::abort();
}

// Ends the run when a system call the target stands on fails: the machine's
// fault, not the input's. Names the call and the system's error.
inline void RequireCall(bool ok, const char* call) {
  if (ok) return;
  const int error = errno;
  std::fprintf(stderr, "fuzz set-up failed: %s: %s (errno %d)\n", call, std::strerror(error), error);
  std::abort();
}

// A folder of this process's own, made on first use and emptied by the
// caller as it needs; left for the system's temporary-file cleaning.
inline const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qen-fuzz.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return folder;
}

inline void WriteWhole(const std::filesystem::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace qen::fuzz
