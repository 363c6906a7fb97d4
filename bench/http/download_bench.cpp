// Downloads one generated file (200 MiB unless the first argument gives
// other MiB) from the distribution test server with the project's HTTPS
// client and with the curl command, each side a whole process that starts,
// connects, shakes hands and writes the file (bench/support/ProcessBench.h:
// one warm-up run of each, then alternated pairs, medians, spread and each
// side's peak memory). Ours is qen_http_get (HttpClient::GetToFile, as the
// wizard downloads an archive), which syncs the finished file to disk before
// it gives it its name. curl does not, so it is measured twice: with its
// file synced, timed, as soon as it ends (the same work), and alone. After
// every run the file is compared whole with the bytes the server serves.
// The server runs in a process of its own and is stopped however the
// benchmark ends.
// Goals: within 1.10x of curl either way, and our peak resident memory at
// most 32 MiB (the body is streamed to the file, never held).
// Usage: qen_http_download_bench [MiB] [pairs] [downloader]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dist_server/DistTestServer.h"
#include "support/ProcessBench.h"
#include "support/ServerProcess.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr double Goal = 1.10;
constexpr double MemoryGoalMiB = 32;
const char* const Served = "Production/big.zip";

// Raises unless file holds exactly the size bytes the server serves.
void CheckDownload(const fs::path& file, int64_t size) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + " was not written");
  std::vector<char> got(1 << 20), want(1 << 20);
  int64_t at = 0;
  while (in) {
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    const auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    if (at + static_cast<int64_t>(n) > size) throw std::runtime_error(file.string() + " is longer than the file served");
    qen::test::GeneratedBytes(at, want.data(), n);
    if (std::memcmp(got.data(), want.data(), n) != 0)
      throw std::runtime_error(file.string() + " differs from the file served in its MiB at " + std::to_string(at));
    at += static_cast<int64_t>(n);
  }
  if (at != size)
    throw std::runtime_error(file.string() + " holds " + std::to_string(at) + " of " + std::to_string(size) + " bytes");
}

void Sync(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot sync " + file.string());
}

// A curl configuration file (mode 0600) with the credentials, so that they
// are not on curl's command line.
void WriteCurlConfig(const fs::path& path, const std::string& user, const std::string& password) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string());
  const std::string text = "user = \"" + user + ":" + password + "\"\n";
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 200;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int64_t size = mib * 1024 * 1024;
    const qen::test::TempDir work("qen-http-bench");
    // Another build of the downloader (an older one, say) may be named.
    const fs::path getter =
        argc > 3 ? fs::absolute(argv[3]) : fs::path(qen::bench::SelfPath()).parent_path() / "qen_http_get";

    // The credentials are made afresh here and given to the server's process.
    const qen::test::DistTestServer::Options options{work.path().string()};
    qen::bench::ServerProcess server([&] {
      auto* s = new qen::test::DistTestServer(options);  // serves until the process is stopped
      s->AddGeneratedFile(Served, size);
      return static_cast<uint16_t>(s->Port());
    });
    const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/" + Served;
    const std::string ca = (work / "ca.pem").string();
    const fs::path curlConfig = work / "curl.cfg";
    WriteCurlConfig(curlConfig, options.userName, options.password);

    const fs::path oursFile = work / "ours.zip", curlFile = work / "curl.zip";
    qen::bench::ProcessRun ours;
    ours.argv = {getter.string(), url, ca, oursFile.string()};
    ours.extraEnv = {"QEN_BENCH_HTTP_USER=" + options.userName, "QEN_BENCH_HTTP_PASSWORD=" + options.password};
    ours.before = [&] { fs::remove(oursFile); };
    ours.check = [&] {
      CheckDownload(oursFile, size);
      fs::remove(oursFile);
    };
    qen::bench::ProcessRun curl;
    curl.argv = {"curl", "-sS", "--fail", "--tlsv1.2", "--cacert", ca, "-K", curlConfig.string(),
                 "-o", curlFile.string(), url};
    curl.before = [&] { fs::remove(curlFile); };
    curl.check = [&] {
      CheckDownload(curlFile, size);
      fs::remove(curlFile);
    };
    qen::bench::ProcessRun curlSynced = curl;
    curlSynced.finish = [&] { Sync(curlFile); };

    std::printf("%lld MiB over HTTPS (%s), every file compared whole with the file served\n",
                static_cast<long long>(mib), getter.c_str());
    // The same work on both sides: each file on disk when its side ends.
    const qen::bench::Comparison same = qen::bench::CompareProcesses("curl + fsync", ours, curlSynced, pairs, Goal);
    // Against curl alone, which leaves its file to the page cache.
    const qen::bench::Comparison alone = qen::bench::CompareProcesses("curl alone", ours, curl, pairs, Goal);
    const double peakMiB = std::max(same.ours.maxRssKiB, alone.ours.maxRssKiB) / 1024.0;
    qen::bench::Goals& goals = qen::bench::RunGoals();
    const bool small = goals.AtMost("our peak memory", peakMiB, MemoryGoalMiB, " MiB");
    std::printf("our peak memory %.1f MiB (goal at most %.0f MiB) %s\n", peakMiB, MemoryGoalMiB,
                small ? "met" : "MISSED");
    return goals.Verdict();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return qen::bench::kExitFailed;
  }
}
