// One large archive entry (500 MiB unless the first argument gives other
// MiB) unpacked by qen_zip_extract (TZipFileEx::ExtractAt) and by
// `unzip -o -q`, both as whole processes (bench/support/ProcessBench.h: one
// warm-up run of each, then alternated pairs; each side's median time and
// its spread, its own peak resident memory, the median of the pairs' time
// ratios). ExtractAt flushes its file to disk before it ends; unzip's file is
// flushed as soon as unzip ends, timed. After every run the output is
// compared byte for byte with the lines the entry was made of. The
// extractor's growth is its peak over its peak on an empty entry.
// Goals: within 1.10x of unzip, growth at most 32 MiB.
// The archive is generated at run time (numbered text lines, deflated at
// level 6 like zip's default) in a temporary folder removed at the end.
// Usage: qen_zip_unzip_bench [MiB] [pairs]
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ProcessBench.h"

namespace {

namespace fs = std::filesystem;

struct Lines {
  uint64_t size;
  uint64_t position = 0;
};

// Numbered text lines of 48 bytes with a varying field: compresses about
// as well as the data files and scripts that the distribution carries.
void FillLines(uint64_t offset, char* out, size_t n) {
  char line[64];
  while (n > 0) {
    const uint64_t number = offset / 48;
    const size_t column = offset % 48, take = std::min<size_t>(n, 48 - column);
    std::snprintf(line, sizeof line, "%010llu;articulo;%08llx;%17.2f;\n", static_cast<unsigned long long>(number),
                  static_cast<unsigned long long>(number * 2654435761u % 100000007u), (number % 9973) * 1.25);
    std::memcpy(out, line + column, take);
    out += take;
    offset += take;
    n -= take;
  }
}

zip_int64_t LinesSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* g = static_cast<Lines*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: g->position = 0; return 0;
    case ZIP_SOURCE_READ: {
      const uint64_t n = std::min<uint64_t>(length, g->size - g->position);
      FillLines(g->position, static_cast<char*>(data), n);
      g->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = g->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_FREE: delete g; return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_FREE, ZIP_SOURCE_ERROR, -1);
    default: return -1;
  }
}

void MakeArchive(const std::string& path, uint64_t size) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_source_t* src = z ? zip_source_function(z, LinesSource, new Lines{size}) : nullptr;
  const zip_int64_t i = src ? zip_file_add(z, "data.txt", src, 0) : -1;
  if (i < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6) != 0 ||
      zip_close(z) != 0) {
    std::fprintf(stderr, "cannot write the archive %s\n", path.c_str());
    std::exit(2);
  }
}

// Raises unless file holds exactly the size bytes of numbered lines the
// entry was made of.
void CheckLines(const fs::path& file, uint64_t size) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("no output " + file.string());
  constexpr size_t piece = 1 << 20;
  std::unique_ptr<char[]> got(new char[piece]), want(new char[piece]);
  for (uint64_t offset = 0; offset < size; offset += piece) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, size - offset));
    in.read(got.get(), static_cast<std::streamsize>(n));
    FillLines(offset, want.get(), n);
    if (static_cast<size_t>(in.gcount()) != n || std::memcmp(got.get(), want.get(), n) != 0)
      throw std::runtime_error(file.string() + " differs from the entry from byte " + std::to_string(offset) + " on");
  }
  if (in.peek() != std::char_traits<char>::eof()) throw std::runtime_error(file.string() + " is longer than the entry");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string extractor = (fs::path(qen::bench::SelfPath()).parent_path() / "qen_zip_extract").string();
    std::string tmpl = (fs::temp_directory_path() / "qen-zip-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return qen::bench::kExitFailed;
    const fs::path folder = tmpl;
    const std::string archive = (folder / "big.zip").string(), empty = (folder / "empty.zip").string();
    const fs::path out = folder / "out", data = out / "data.txt";

    std::printf("generating a %llu MiB entry...\n", static_cast<unsigned long long>(mib));
    MakeArchive(archive, mib << 20);
    MakeArchive(empty, 0);
    auto fresh = [out] {
      fs::remove_all(out);
      fs::create_directories(out);
    };
    qen::bench::ProcessRun baseline;
    baseline.argv = {extractor, empty, data.string()};
    baseline.before = fresh;
    const long baselineKiB = qen::bench::RunTimed(baseline).maxRssKiB;

    qen::bench::ProcessRun ours;
    ours.argv = {extractor, archive, data.string()};
    ours.before = fresh;
    ours.check = [data, mib] { CheckLines(data, mib << 20); };
    qen::bench::ProcessRun unzip;
    unzip.argv = {"unzip", "-o", "-q", archive, "-d", out.string()};
    unzip.before = fresh;
    unzip.finish = [data] {
      const int fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
      const bool flushed = fd >= 0 && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (!flushed) throw std::runtime_error("cannot flush " + data.string());
    };
    unzip.check = ours.check;
    const qen::bench::Comparison c = qen::bench::CompareProcesses("ExtractAt", ours, unzip, pairs, 1.10);
    fs::remove_all(folder);

    const double growthMiB = (c.ours.maxRssKiB - baselineKiB) / 1024.0;
    std::printf("entry: %llu MiB; every output the entry's bytes\n", static_cast<unsigned long long>(mib));
    qen::bench::Goals& goals = qen::bench::RunGoals();
    const bool grewLittle = goals.AtMost("growth with the entry", growthMiB, 32, " MiB");
    std::printf("qen_zip_extract on an empty entry: %.1f MiB; growth with the entry: %.1f MiB (goal at most 32) %s\n",
                baselineKiB / 1024.0, growthMiB, grewLittle ? "met" : "MISSED");
    return goals.Verdict();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return qen::bench::kExitFailed;
  }
}
