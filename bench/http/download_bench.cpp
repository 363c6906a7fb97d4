// Downloads one large file (200 MiB unless the first argument gives other
// MiB) from the distribution test server with our HTTPS client and with the
// curl command, in the same run, and reports the times and the client's
// resident memory growth.
// Goals: within 1.05x of curl's time, and under 32 MiB of growth, since the
// body is streamed to the file and never held in memory. The client flushes
// a finished file to disk before renaming it (qen::TempFile) and curl does
// not, so curl's side is also timed with an fsync of its file after it ends:
// the goal is against that, the same work; the ratio to curl alone is shown
// too.
// Usage: qen_http_download_bench [MiB] [rounds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dist_server/DistTestServer.h"
#include "platform/http/HttpClient.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// Makes VmHWM start again from the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct ServerInfo {
  int port = 0;
  std::string caFile;
  std::string user;
  std::string password;
};

// The server runs in a child process so that its memory is not counted.
pid_t StartServer(const std::string& folder, int64_t size, ServerInfo& info) {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(2);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    qen::test::DistTestServer server(qen::test::DistTestServer::Options{folder});
    server.AddGeneratedFile("Production/big.zip", size);
    std::string line = std::to_string(server.Port()) + "\n";
    if (::write(ready[1], line.data(), line.size()) < 0) std::_Exit(2);
    ::pause();  // until the parent ends it
    std::_Exit(0);
  }
  ::close(ready[1]);
  char buf[32] = {};
  if (::read(ready[0], buf, sizeof buf - 1) <= 0) std::exit(2);
  ::close(ready[0]);
  info.port = std::atoi(buf);
  qen::test::DistTestServer::Options defaults;
  info.caFile = folder + "/ca.pem";
  info.user = defaults.userName;
  info.password = defaults.password;
  return pid;
}

Clock::duration RunCurl(const ServerInfo& s, const std::string& url, const std::string& out) {
  const std::string user = s.user + ":" + s.password;
  const char* argv[] = {"curl", "-sS", "--fail", "--tlsv1.2", "--cacert", s.caFile.c_str(), "-u", user.c_str(),
                        "-o", out.c_str(), url.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    std::fprintf(stderr, "cannot start curl\n");
    std::exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto took = Clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(2);
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int64_t size = mib * 1024 * 1024;
  std::string tmpl = (fs::temp_directory_path() / "qen-http-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 2;
  const std::string folder = tmpl;

  ServerInfo server;
  const pid_t child = StartServer(folder, size, server);
  const std::string url = "https://localhost:" + std::to_string(server.port) + "/Production/big.zip";
  const std::string out = folder + "/big.zip";

  qen::http::HttpClient client;
  client.SetCAFile(server.caFile);
  client.SetCredentials(server.user, server.password);

  // One small warm-up request loads the TLS library before memory is measured.
  try {
    client.GetToFile("https://localhost:" + std::to_string(server.port) + "/none", out);
  } catch (const qen::http::EHttpError&) {
  }

  Clock::duration best = Clock::duration::max(), bestCurl = Clock::duration::max(),
                  bestCurlSynced = Clock::duration::max();
  long growthKiB = 0;
  for (int i = 0; i < rounds; ++i) {
    const long before = StatusKiB("VmRSS");
    ResetPeak();
    auto start = Clock::now();
    client.GetToFile(url, out);
    best = std::min(best, Clock::now() - start);
    growthKiB = std::max(growthKiB, StatusKiB("VmHWM") - before);
    if (static_cast<int64_t>(fs::file_size(out)) != size) {
      std::fprintf(stderr, "short download\n");
      return 2;
    }
    fs::remove(out);
    const Clock::duration curlTime = RunCurl(server, url, out);
    const auto syncStart = Clock::now();
    const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) return 2;
    ::close(fd);
    bestCurl = std::min(bestCurl, curlTime);
    bestCurlSynced = std::min(bestCurlSynced, curlTime + (Clock::now() - syncStart));
    fs::remove(out);
  }

  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  fs::remove_all(folder);

  const double ratio = Seconds(best) / Seconds(bestCurlSynced);
  const bool timeOk = ratio <= 1.05;
  const bool memoryOk = growthKiB < 32 * 1024;
  std::printf("file: %lld MiB, best of %d rounds\n", static_cast<long long>(mib), rounds);
  std::printf("HttpClient: %.3f s (%.1f MiB/s)\n", Seconds(best), mib / Seconds(best));
  std::printf("curl:       %.3f s (%.1f MiB/s)\n", Seconds(bestCurl), mib / Seconds(bestCurl));
  std::printf("curl+fsync: %.3f s\n", Seconds(bestCurlSynced));
  std::printf("time ratio to curl alone: %.3f\n", Seconds(best) / Seconds(bestCurl));
  std::printf("time ratio to curl+fsync: %.3f (goal <= 1.05) %s\n", ratio, timeOk ? "met" : "MISSED");
  std::printf("resident growth: %.1f MiB (goal < 32) %s\n", growthKiB / 1024.0, memoryOk ? "met" : "MISSED");
  return timeOk && memoryOk ? 0 : 1;
}
