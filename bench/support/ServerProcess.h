// A test server run in a child process of a benchmark, so that neither
// side's time or memory carries it. It is stopped however the benchmark
// ends: when its object goes (a failure on the way included), and by itself
// when the benchmark's process dies.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>

namespace qen::bench {

class ServerProcess {
public:
  // start runs in the child: it starts the server (which keeps serving on
  // threads of its own) and answers the port it listens on.
  explicit ServerProcess(const std::function<uint16_t()>& start) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe for a test server");
    const pid_t parent = ::getpid();
    std::fflush(stdout);
    std::fflush(stderr);
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("cannot start a test server's process");
    if (FPid == 0) {
      ::close(ends[0]);
      // Ends with the benchmark, even when the benchmark is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) std::_Exit(1);
      try {
        const uint16_t port = start();
        if (::write(ends[1], &port, sizeof port) != sizeof port) std::_Exit(1);
        for (;;) ::pause();  // until it is stopped
      } catch (const std::exception& e) {
        std::fprintf(stderr, "a test server failed: %s\n", e.what());
      }
      std::_Exit(1);
    }
    ::close(ends[1]);
    const bool started = ::read(ends[0], &FPort, sizeof FPort) == sizeof FPort;
    ::close(ends[0]);
    if (!started) {
      Stop();
      throw std::runtime_error("a test server did not start");
    }
  }
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  uint16_t Port() const { return FPort; }

  void Stop() noexcept {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::wait4(FPid, &status, 0, &FUsage);
    FPid = -1;
  }
  // The server's resources (its peak memory among them), once stopped.
  const rusage& Usage() const { return FUsage; }

private:
  pid_t FPid = -1;
  uint16_t FPort = 0;
  rusage FUsage{};
};

}  // namespace qen::bench
