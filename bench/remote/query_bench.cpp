// A query answer of many rows (1,000,000 unless the first argument gives
// another count) from the central test server through
// TQENServerMethodsClient::GL_OpenQuery, with the server in a child process:
// prints the time, the packet's size and each side's peak resident memory
// against it. Goal: each side within 3x of the packet (the server's share
// includes its data set of the rows, the client's the packet it received).
// The answer is then checked, row by row, against what the query makes.
// Usage: qen_remote_query_bench [rows]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/ProcessBench.h"
#include "bench/support/ServerProcess.h"
#include "tests/support/TestFiles.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/remote/SqlConnection.h"
#include "proxies/ServerMethodsClient.h"
#include "tests/fixtures/central_server/CentralTestServer.h"

namespace {

namespace fs = std::filesystem;

// The goal: each side's peak resident memory at most this many times the
// packet.
constexpr double PeakPerPacket = 3.0;

double PeakMiB(const rusage& usage) { return usage.ru_maxrss / 1024.0; }

// Raises unless the answer holds every row the query makes, value for value.
void CheckAnswer(const qen::Variant& answer, long rows) {
  qen::TClientDataSet ds;
  ds.SetData(answer);
  if (ds.RecordCount() != rows)
    throw std::runtime_error("the answer holds " + std::to_string(ds.RecordCount()) + " rows, not " +
                             std::to_string(rows));
  const qen::TField& id = ds.FieldByName("ID");
  const qen::TField& name = ds.FieldByName("Name");
  const qen::TField& amount = ds.FieldByName("Amount");
  const qen::TField& country = ds.FieldByName("Country");
  long i = 1;
  for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
    if (id.AsLargeInt() != i || name.AsString() != "Sucursal número " + std::to_string(i) ||
        amount.AsFloat() != i * 1.5 || country.AsString() != "MX")
      throw std::runtime_error("row " + std::to_string(i) + " of the answer is not the query's");
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const qen::test::TempDir work("qen-query-bench");
    const fs::path root = work.path();
    qen::bench::ServerProcess server([&] {
      auto* s = new qen::testing::CentralTestServer(root);  // lives until the process is stopped
      s->Start();
      return s->Port();
    });

    qen::TSQLConnection connection;
    connection.Params().SetValue("HostName", "127.0.0.1");
    connection.Params().SetValue("Port", std::to_string(server.Port()));
    connection.Open();
    const auto start = std::chrono::steady_clock::now();
    qen::TQENServerMethodsClient proxy(connection.DBXConnection());
    const qen::Variant answer = proxy.GL_OpenQuery(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " + std::to_string(rows) +
        ") SELECT i AS ID, 'Sucursal número ' || i AS Name, i * 1.5 AS Amount, 'MX' AS Country FROM n");
    const size_t packet = answer.AsBytes().size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each side's peak before the answer is checked (the check loads it).
    rusage client{};
    ::getrusage(RUSAGE_SELF, &client);
    connection.Close();
    server.Stop();
    const rusage& serverUsage = server.Usage();
    CheckAnswer(answer, rows);
    const double packetMiB = packet / 1048576.0;
    std::printf("%ld rows (every row checked): packet %.1f MiB in %.2f s; peak memory client %.0f MiB (%.2fx), "
                "server %.0f MiB (%.2fx); load %.1f\n",
                rows, packetMiB, seconds, PeakMiB(client), PeakMiB(client) / packetMiB, PeakMiB(serverUsage),
                PeakMiB(serverUsage) / packetMiB, qen::bench::LoadAverage());
    qen::bench::Goals& goals = qen::bench::RunGoals();
    goals.AtMost("client peak memory per MiB of packet", PeakMiB(client) / packetMiB, PeakPerPacket, "x");
    goals.AtMost("server peak memory per MiB of packet", PeakMiB(serverUsage) / packetMiB, PeakPerPacket, "x");
    return goals.Verdict();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return qen::bench::kExitFailed;
  }
}
