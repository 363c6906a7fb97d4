// One large archive entry (500 MiB unless the first argument gives other
// MiB) unpacked by qen_zip_extract (TZipFileEx::ExtractAt) and by
// `unzip -o -q`, both as whole processes, alternated for a number of pairs
// (5 unless the second argument says). Reports the median and spread of
// each side's time, the ratio of the medians and each side's peak resident
// memory; the extractor's growth is its peak over its peak on an empty entry.
// (Linux counts a child's peak from the fork, so no figure reads below the
// launcher's own resident size, which is printed too.)
// Goals: within 1.10x of unzip, growth under 32 MiB.
// The archive is generated at run time (numbered text lines, deflated at
// level 6 like zip's default) in a temporary folder removed at the end.
// Usage: qen_zip_unzip_bench [MiB] [pairs]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

struct Run {
  double seconds;
  long maxRssKiB;
};

Run RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(2);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(2);
  }
  return {seconds, usage.ru_maxrss};
}

long SelfRssKiB() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string extractor = (fs::canonical("/proc/self/exe").parent_path() / "qen_zip_extract").string();
  std::string tmpl = (fs::temp_directory_path() / "qen-zip-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 2;
  const fs::path folder = tmpl;
  const std::string archive = (folder / "big.zip").string(), empty = (folder / "empty.zip").string();
  const fs::path out = folder / "out";
  fs::create_directories(out);

  std::printf("generating a %llu MiB entry...\n", static_cast<unsigned long long>(mib));
  MakeArchive(archive, mib << 20);
  MakeArchive(empty, 0);
  const long baseline = RunProcess({extractor, empty, (out / "empty.txt").string()}).maxRssKiB;
  // One unmeasured run of each brings the archive into the page cache.
  RunProcess({extractor, archive, (out / "data.txt").string()});
  RunProcess({"unzip", "-o", "-q", archive, "-d", out.string()});
  fs::remove_all(out);

  std::vector<double> ours, theirs;
  long oursRss = 0, theirsRss = 0;
  for (int i = 0; i < pairs; ++i) {
    for (int side = 0; side < 2; ++side) {
      fs::create_directories(out);
      // Alternate which side goes first.
      const bool qen = (side == 0) == (i % 2 == 0);
      const Run r = qen ? RunProcess({extractor, archive, (out / "data.txt").string()})
                        : RunProcess({"unzip", "-o", "-q", archive, "-d", out.string()});
      if (fs::file_size(out / "data.txt") != mib << 20) {
        std::fprintf(stderr, "short output\n");
        return 2;
      }
      (qen ? ours : theirs).push_back(r.seconds);
      long& rss = qen ? oursRss : theirsRss;
      rss = std::max(rss, r.maxRssKiB);
      fs::remove_all(out);
    }
  }
  fs::remove_all(folder);

  auto spread = [](const std::vector<double>& v) {
    return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  };
  const double ratio = Median(ours) / Median(theirs);
  const double growthMiB = (oursRss - baseline) / 1024.0;
  const auto [oMin, oMax] = spread(ours);
  const auto [tMin, tMax] = spread(theirs);
  std::printf("entry: %llu MiB, %d alternated pairs\n", static_cast<unsigned long long>(mib), pairs);
  std::printf("qen_zip_extract: median %.3f s (%.3f..%.3f), peak RSS %.1f MiB\n", Median(ours), oMin, oMax,
              oursRss / 1024.0);
  std::printf("unzip:           median %.3f s (%.3f..%.3f), peak RSS %.1f MiB\n", Median(theirs), tMin, tMax,
              theirsRss / 1024.0);
  std::printf("launcher's own resident size: %.1f MiB\n", SelfRssKiB() / 1024.0);
  std::printf("time ratio: %.3f (goal <= 1.10) %s\n", ratio, ratio <= 1.10 ? "met" : "MISSED");
  std::printf("memory growth over an empty entry: %.1f MiB (goal < 32) %s\n", growthMiB,
              growthMiB < 32 ? "met" : "MISSED");
  return ratio <= 1.10 && growthMiB < 32 ? 0 : 1;
}
