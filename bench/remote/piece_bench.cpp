// Fetches one file (200 MiB unless the first argument gives other MiB) in
// 10 MiB pieces, as the store load does, two ways, each a whole process
// (bench/support/ProcessBench.h: a warm-up run of each, then alternated
// pairs, medians, spread and peak memory):
//   remote: GL_GetFileChunk through the central server proxy against the
//           central test server, each piece through CheckedFileChunk;
//   raw:    a plain loopback socket: the server reads the piece from the
//           file and writes it, the client reads it into a buffer.
// Both servers run in child processes of their own and read the same file;
// the clients are this program run again with --remote or --raw. Each
// client prints a checksum of the bytes it received; the two must agree.
// Goal: remote within 2x of raw.
// Usage: qen_remote_piece_bench [MiB] [pairs]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Boost 1.74's coroutine header uses std::exchange without including <utility>.
#include <utility>
#include <boost/asio.hpp>

#include "bench/support/ProcessBench.h"
#include "platform/remote/SqlConnection.h"
#include "proxies/FileChunk.h"
#include "proxies/ServerMethodsClient.h"
#include "tests/fixtures/central_server/CentralTestServer.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;

constexpr int64_t Piece = 10 * 1024 * 1024;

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

// Runs body in a child process that reports the port it listens on
// through a pipe and serves until it is stopped.
pid_t StartServer(const std::function<uint16_t()>& body, uint16_t& port) {
  int ports[2];
  if (::pipe(ports) != 0) throw std::runtime_error("no pipe");
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      const uint16_t p = body();
      if (::write(ports[1], &p, sizeof p) != sizeof p) std::_Exit(1);
      ::pause();  // until the parent stops it
    } catch (const std::exception& e) {
      std::fprintf(stderr, "a server failed: %s\n", e.what());
    }
    std::_Exit(1);
  }
  ::close(ports[1]);
  if (::read(ports[0], &port, sizeof port) != sizeof port) throw std::runtime_error("a server did not start");
  ::close(ports[0]);
  return child;
}

void StopServer(pid_t child) {
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
}

// The checksum a client run printed, by running it once more.
uint64_t ChecksumOf(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& a : argv) command += "'" + a + "' ";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return 0;
  unsigned long long sum = 0;
  if (std::fscanf(out, "%llu", &sum) != 1) sum = 0;
  ::pclose(out);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--remote") {
      std::printf("%llu\n", static_cast<unsigned long long>(
                                RemoteCopy(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], std::atoll(argv[4]))));
      return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--raw") {
      std::printf("%llu\n",
                  static_cast<unsigned long long>(RawCopy(static_cast<uint16_t>(std::atoi(argv[2])), std::atoll(argv[3]))));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the copy failed: %s\n", e.what());
    return 1;
  }
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 200;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 7;
  const fs::path work = fs::temp_directory_path() / ("qen_piece_bench_" + std::to_string(::getpid()));
  const fs::path file = work / "files" / "packets" / "1" / "load.zip";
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
  uint16_t centralPort = 0, rawPort = 0;
  const pid_t central = StartServer(
      [&] {
        auto* server = new qen::testing::CentralTestServer(work);  // lives until the process is stopped
        server->Start();
        return server->Port();
      },
      centralPort);
  const pid_t raw = StartServer(
      [&] {
        auto* server = new RawServer(file);
        return server->Port();
      },
      rawPort);

  const std::string self = qen::bench::SelfPath();
  const std::vector<std::string> remoteArgs{self, "--remote", std::to_string(centralPort), "packets\\1\\load.zip",
                                            std::to_string(total)};
  const std::vector<std::string> rawArgs{self, "--raw", std::to_string(rawPort), std::to_string(total)};
  int status = 0;
  const uint64_t remoteSum = ChecksumOf(remoteArgs), rawSum = ChecksumOf(rawArgs);
  if (remoteSum == 0 || remoteSum != rawSum) {
    std::fprintf(stderr, "the two ways received different bytes (%llu, %llu)\n",
                 static_cast<unsigned long long>(remoteSum), static_cast<unsigned long long>(rawSum));
    status = 1;
  } else {
    std::printf("%lld MiB in 10 MiB pieces, %d pairs:\n", static_cast<long long>(mib), pairs);
    qen::bench::CompareProcesses("remote vs raw", {remoteArgs, "", {}, nullptr}, {rawArgs, "", {}, nullptr}, pairs,
                                 2.0);
  }
  StopServer(central);
  StopServer(raw);
  fs::remove_all(work);
  return status;
}
