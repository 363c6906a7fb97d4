// Fetches one file (200 MiB unless the first argument gives other MiB) in
// 10 MiB pieces, as the store load does, two ways in the same run:
//   remote: GL_GetFileChunk through the central server proxy against the
//           central test server, each piece through CheckedFileChunk;
//   raw:    a plain loopback socket: the server reads the piece from the
//           file and writes it, the client reads it into a buffer.
// Both servers run on a thread of this process and read the same file; the
// two ways alternate (which goes first changes every round) and the report
// gives each way's median, fastest and slowest time and the ratio of the
// medians. Goal: remote within 2x of raw.
// Usage: qen_remote_piece_bench [MiB] [rounds]
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Boost 1.74's coroutine header uses std::exchange without including <utility>.
#include <utility>
#include <boost/asio.hpp>

#include "platform/remote/SqlConnection.h"
#include "proxies/FileChunk.h"
#include "proxies/ServerMethodsClient.h"
#include "tests/fixtures/central_server/CentralTestServer.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int64_t Piece = 10 * 1024 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The raw way's server: for each request (start and size, 8 bytes each) it
// reads that piece of the file and writes its length and bytes.
class RawServer {
public:
  explicit RawServer(fs::path file) : FFile(std::move(file)) {
    FThread = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    // shutdown() wakes the thread blocked in accept; close() alone does not.
    ::shutdown(FAcceptor.native_handle(), SHUT_RDWR);
    FThread.join();
  }
  uint16_t Port() const { return FAcceptor.local_endpoint().port(); }

private:
  void Serve() {
    for (;;) {
      tcp::socket socket(FIo);
      boost::system::error_code ec;
      FAcceptor.accept(socket, ec);
      if (ec) return;
      socket.set_option(tcp::no_delay(true));
      const int fd = ::open(FFile.c_str(), O_RDONLY);
      std::vector<char> buffer;
      for (;;) {
        int64_t request[2];
        asio::read(socket, asio::buffer(request, sizeof request), ec);
        if (ec) break;
        buffer.resize(static_cast<size_t>(request[1]));
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), request[0]);
        const int64_t length = got < 0 ? 0 : got;
        std::vector<asio::const_buffer> out{asio::buffer(&length, sizeof length),
                                            asio::buffer(buffer.data(), static_cast<size_t>(length))};
        asio::write(socket, out, ec);
        if (ec) break;
      }
      ::close(fd);
    }
  }

  fs::path FFile;
  asio::io_context FIo;
  tcp::acceptor FAcceptor{FIo, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread FThread;
};

uint64_t RawCopy(uint16_t port, int64_t total) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  socket.set_option(tcp::no_delay(true));
  uint64_t sum = 0;
  for (int64_t start = 0; start < total;) {
    const int64_t request[2] = {start, Piece};
    asio::write(socket, asio::buffer(request, sizeof request));
    int64_t length = 0;
    asio::read(socket, asio::buffer(&length, sizeof length));
    std::vector<uint8_t> piece(static_cast<size_t>(length));
    asio::read(socket, asio::buffer(piece));
    sum += piece[0];
    start += length;
  }
  return sum;
}

uint64_t RemoteCopy(uint16_t port, const std::string& name, int64_t total) {
  qen::TSQLConnection connection;
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(port));
  connection.Open();
  qen::TQENServerMethodsClient proxy(connection.DBXConnection());
  uint64_t sum = 0;
  for (int64_t start = 0; start < total;) {
    qen::Bytes piece = qen::CheckedFileChunk(proxy.GL_GetFileChunk(name, start, Piece, false), name, start, Piece);
    sum += piece[0];
    start += static_cast<int64_t>(piece.size());
  }
  return sum;
}

struct Times {
  std::vector<double> Runs;
  double Median() {
    std::sort(Runs.begin(), Runs.end());
    return Runs[Runs.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const fs::path work = fs::temp_directory_path() / ("qen_piece_bench_" + std::to_string(::getpid()));
  qen::testing::CentralTestServer central(work);
  const fs::path file = central.FileFolder() / "packets" / "1" / "load.zip";
  fs::create_directories(file.parent_path());
  {
    std::vector<uint64_t> block(1024 * 1024 / 8);
    std::mt19937_64 random(1);
    std::ofstream out(file, std::ios::binary);
    for (int64_t i = 0; i < mib; ++i) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const int64_t total = mib * 1024 * 1024;
  central.Start();
  RawServer raw(file);

  Times remote, copy;
  uint64_t check[2] = {0, 0};
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool remoteTurn = (turn == 0) == (round % 2 == 0);
      const auto start = Clock::now();
      const uint64_t sum = remoteTurn ? RemoteCopy(central.Port(), "packets\\1\\load.zip", total) : RawCopy(raw.Port(), total);
      (remoteTurn ? remote : copy).Runs.push_back(Seconds(Clock::now() - start));
      check[remoteTurn ? 0 : 1] = sum;
    }
  }
  if (check[0] != check[1]) {
    std::fprintf(stderr, "the two ways received different bytes\n");
    return 1;
  }
  auto report = [&](const char* name, Times& t) {
    const double median = t.Median();
    std::printf("%-7s median %.3f s (%.0f MiB/s), fastest %.3f s, slowest %.3f s\n", name, median, mib / median,
                t.Runs.front(), t.Runs.back());
  };
  report("remote", remote);
  report("raw", copy);
  std::printf("ratio remote/raw of the medians: %.2f (%d rounds, %lld MiB in 10 MiB pieces)\n",
              remote.Median() / copy.Median(), rounds, static_cast<long long>(mib));
  central.Stop();
  fs::remove_all(work);
  return 0;
}
