// A loopback listener that treats every connection it accepts the same way,
// as the test chooses: it closes it at once, reads what the client sends
// first and then closes or resets it, says nothing, or sends given bytes
// (after that first read, or at once as a banner) and then says nothing.
// For a client facing a peer that is not, or not yet, the server it expects.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestFiles.h"

namespace qen::test {

class ScriptedPeer {
public:
  enum class Act {
    CloseAtOnce,    // closes the connection as soon as it is accepted
    ReadThenClose,  // reads what the client sends first, then closes
    ReadThenReset,  // reads what the client sends first, then resets
    Silent,         // keeps the connection open and never sends a byte
    Answer,         // reads what the client sends first, sends the bytes, then keeps silent
    Banner,         // sends the bytes at once, then keeps silent
  };

  explicit ScriptedPeer(Act act, std::string bytes = {}) : FAct(act), FBytes(std::move(bytes)) {
    FListen = ListenOnLoopback(FPort, "the scripted peer");
    FThread = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    {
      std::lock_guard lock(FMutex);
      for (int fd : FHeld) ::shutdown(fd, SHUT_RDWR);
    }
    FThread.join();
    for (int fd : FHeld) ::close(fd);
    ::close(FListen);
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return FPort; }

private:
  void Serve() {
    while (!FStop) {
      const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        std::lock_guard lock(FMutex);
        FHeld.push_back(fd);  // the destructor's shutdown ends a read below
      }
      if (FStop) break;
      Treat(fd);
    }
  }

  void Treat(int fd) {
    char buffer[4096];
    switch (FAct) {
      case Act::CloseAtOnce: return Drop(fd);
      case Act::ReadThenClose: (void)::recv(fd, buffer, sizeof buffer, 0); return Drop(fd);
      case Act::ReadThenReset: {
        (void)::recv(fd, buffer, sizeof buffer, 0);
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return Drop(fd);
      }
      case Act::Silent: return;
      case Act::Answer: (void)::recv(fd, buffer, sizeof buffer, 0); break;
      case Act::Banner: break;
    }
    (void)::send(fd, FBytes.data(), FBytes.size(), MSG_NOSIGNAL);
  }

  void Drop(int fd) {
    std::lock_guard lock(FMutex);
    std::erase(FHeld, fd);
    ::close(fd);
  }

  Act FAct;
  std::string FBytes;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FMutex;
  std::vector<int> FHeld;
  std::thread FThread;
};

}  // namespace qen::test
