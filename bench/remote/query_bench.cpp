// A query answer of many rows (1,000,000 unless the first argument gives
// another count) from the central test server through
// TQENServerMethodsClient::GL_OpenQuery, with the server in a child process:
// prints the time, the packet's size and each side's peak resident memory
// against it. Goal: each side within 3x of the packet (the server's share
// includes its data set of the rows, the client's the packet it received).
// Usage: qen_remote_query_bench [rows]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/remote/SqlConnection.h"
#include "proxies/ServerMethodsClient.h"
#include "tests/fixtures/central_server/CentralTestServer.h"

namespace {

namespace fs = std::filesystem;

double PeakMiB(const rusage& usage) { return usage.ru_maxrss / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const fs::path work = fs::temp_directory_path() / ("qen_query_bench_" + std::to_string(::getpid()));
  int ports[2];
  if (::pipe(ports) != 0) return 1;
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      qen::testing::CentralTestServer server(work);
      server.Start();
      const uint16_t port = server.Port();
      if (::write(ports[1], &port, sizeof port) != sizeof port) std::_Exit(1);
      ::pause();  // until the parent stops it
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the server failed: %s\n", e.what());
    }
    std::_Exit(1);
  }
  ::close(ports[1]);
  uint16_t port = 0;
  if (::read(ports[0], &port, sizeof port) != sizeof port) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }

  qen::TSQLConnection connection;
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(port));
  connection.Open();
  const auto start = std::chrono::steady_clock::now();
  size_t packet = 0;
  try {
    qen::TQENServerMethodsClient proxy(connection.DBXConnection());
    qen::Variant answer = proxy.GL_OpenQuery(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " + std::to_string(rows) +
        ") SELECT i AS ID, 'Sucursal número ' || i AS Name, i * 1.5 AS Amount, 'MX' AS Country FROM n");
    packet = answer.AsBytes().size();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the query failed: %s\n", e.what());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  connection.Close();
  ::kill(child, SIGTERM);
  int status = 0;
  rusage server{};
  ::wait4(child, &status, 0, &server);
  rusage client{};
  ::getrusage(RUSAGE_SELF, &client);
  fs::remove_all(work);
  const double packetMiB = packet / 1048576.0;
  std::printf("%ld rows: packet %.1f MiB in %.2f s; peak memory client %.0f MiB (%.2fx), server %.0f MiB (%.2fx)\n",
              rows, packetMiB, seconds, PeakMiB(client), PeakMiB(client) / packetMiB, PeakMiB(server),
              PeakMiB(server) / packetMiB);
  return 0;
}
