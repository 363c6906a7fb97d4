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
// client keeps a checksum of every byte it receives (the same work on both
// sides) and prints it; after every run it must be the file's. Each client
// takes a new buffer for every piece.
// Goal: remote within 2x of raw.
// Usage: qen_remote_piece_bench [MiB] [pairs]
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "bench/support/ServerProcess.h"
#include "tests/support/TestFiles.h"
#include "platform/remote/SqlConnection.h"
#include "proxies/FileChunk.h"
#include "proxies/ServerMethodsClient.h"
#include "tests/fixtures/central_server/CentralTestServer.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;

constexpr int64_t Piece = 10 * 1024 * 1024;

// A checksum of every byte received, in order (two running sums of 64-bit
// words, as Fletcher's): both clients compute it over every piece, and it
// must be the file's.
class Checksum {
public:
  void Add(const uint8_t* data, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      Step(word);
    }
    if (i < size) {
      uint64_t word = 0;
      std::memcpy(&word, data + i, size - i);
      Step(word ^ (uint64_t{size - i} << 56));
    }
  }
  unsigned long long Value() const { return FSum ^ (FSumOfSums * 0x9E3779B97F4A7C15ull); }

private:
  void Step(uint64_t word) {
    FSum += word;
    FSumOfSums += FSum;
  }
  uint64_t FSum = 0, FSumOfSums = 0;
};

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

unsigned long long RawCopy(uint16_t port, int64_t total) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  socket.set_option(tcp::no_delay(true));
  Checksum sum;
  for (int64_t start = 0; start < total;) {
    const int64_t request[2] = {start, Piece};
    asio::write(socket, asio::buffer(request, sizeof request));
    int64_t length = 0;
    asio::read(socket, asio::buffer(&length, sizeof length));
    if (length <= 0) throw std::runtime_error("the raw server sent nothing at " + std::to_string(start));
    std::vector<uint8_t> piece(static_cast<size_t>(length));
    asio::read(socket, asio::buffer(piece));
    sum.Add(piece.data(), piece.size());
    start += length;
  }
  return sum.Value();
}

unsigned long long RemoteCopy(uint16_t port, const std::string& name, int64_t total) {
  qen::TSQLConnection connection;
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(port));
  connection.Open();
  qen::TQENServerMethodsClient proxy(connection.DBXConnection());
  Checksum sum;
  for (int64_t start = 0; start < total;) {
    qen::Bytes piece = qen::CheckedFileChunk(proxy.GL_GetFileChunk(name, start, Piece, false), name, start, Piece);
    if (piece.empty()) throw std::runtime_error("the central server sent nothing at " + std::to_string(start));
    sum.Add(piece.data(), piece.size());
    start += static_cast<int64_t>(piece.size());
  }
  return sum.Value();
}

// The checksum of a file's bytes, as a client computes it.
unsigned long long ChecksumOfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> piece(static_cast<size_t>(Piece));
  Checksum sum;
  while (in) {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    sum.Add(piece.data(), static_cast<size_t>(in.gcount()));
  }
  return sum.Value();
}

// Raises unless a client's run printed the file's checksum.
void ExpectChecksum(const char* client, const fs::path& printed, unsigned long long want) {
  unsigned long long got = 0;
  FILE* in = std::fopen(printed.c_str(), "r");
  const bool read = in && std::fscanf(in, "%llu", &got) == 1;
  if (in) std::fclose(in);
  if (!read || got != want)
    throw std::runtime_error(std::string("the ") + client + " client received other bytes than the file's (checksum " +
                             std::to_string(got) + ", the file's " + std::to_string(want) + ")");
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
  try {
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 200;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 7;
    const qen::test::TempDir work("qen-piece-bench");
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
    const unsigned long long want = ChecksumOfFile(file);
    const fs::path root = work.path();
    qen::bench::ServerProcess central([&] {
      auto* server = new qen::testing::CentralTestServer(root);  // lives until the process is stopped
      server->Start();
      return server->Port();
    });
    qen::bench::ServerProcess raw([&] {
      auto* server = new RawServer(file);
      return server->Port();
    });

    const std::string self = qen::bench::SelfPath();
    qen::bench::ProcessRun remote, plain;
    remote.argv = {self, "--remote", std::to_string(central.Port()), "packets\\1\\load.zip", std::to_string(total)};
    remote.stdoutFile = (work / "remote.txt").string();
    remote.check = [&] { ExpectChecksum("remote", remote.stdoutFile, want); };
    plain.argv = {self, "--raw", std::to_string(raw.Port()), std::to_string(total)};
    plain.stdoutFile = (work / "raw.txt").string();
    plain.check = [&] { ExpectChecksum("raw", plain.stdoutFile, want); };
    std::printf("%lld MiB in 10 MiB pieces, every byte checked on both sides:\n", static_cast<long long>(mib));
    qen::bench::CompareProcesses("remote vs raw", remote, plain, pairs, 2.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return qen::bench::kExitFailed;
  }
  return qen::bench::RunGoals().Verdict();
}
