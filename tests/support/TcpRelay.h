// A TCP relay on loopback in front of a server, which a test can cut as a
// lost network or a dead server would: Cut() breaks every connection it
// carries and closes each new one at once, Resume() lets them through again;
// DropNext(n) closes only the next n new ones at once, as a server that is
// stopping or restarting does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TestFiles.h"

namespace qen::test {

class TcpRelay {
public:
  TcpRelay(std::string ATargetHost, int ATargetPort) : FHost(std::move(ATargetHost)), FTargetPort(ATargetPort) {
    FListen = ListenOnLoopback(FPort, "the relay");
    FAcceptor = std::thread([this] { Accept(); });
  }
  ~TcpRelay() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    FAcceptor.join();
    Cut();
    for (std::thread& t : FPumps) t.join();
    ::close(FListen);
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int Port() const { return FPort; }

  // Breaks what it carries and refuses what comes, until Resume().
  void Cut() {
    FCut = true;
    std::lock_guard lock(FMutex);
    for (int fd : FOpen) ::shutdown(fd, SHUT_RDWR);
  }
  void Resume() { FCut = false; }
  void DropNext(int count) { FDropNext = count; }

private:
  void Accept() {
    while (!FStop) {
      const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (FStop || FCut || FDropNext.fetch_sub(1) > 0) {
        ::close(client);
        continue;
      }
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(FTargetPort));
      ::inet_pton(AF_INET, FHost.c_str(), &addr.sin_addr);
      if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        continue;
      }
      std::lock_guard lock(FMutex);
      FOpen.insert(client);
      FOpen.insert(server);
      FPumps.emplace_back([this, client, server] { Pump(client, server); });
    }
  }

  // Copies both ways until either side ends.
  void Pump(int a, int b) {
    char buffer[65536];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (bool open = true; open;) {
      if (::poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2 && open; ++i) {
        if (fds[i].revents == 0) continue;
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0 || FCut) {
          open = false;
          break;
        }
        for (ssize_t sent = 0; sent < got && open;) {
          const ssize_t n = ::write(fds[1 - i].fd, buffer + sent, static_cast<size_t>(got - sent));
          if (n <= 0) open = false;
          else sent += n;
        }
      }
    }
    std::lock_guard lock(FMutex);
    FOpen.erase(a);
    FOpen.erase(b);
    ::close(a);
    ::close(b);
  }

  std::string FHost;
  int FTargetPort;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FCut{false};
  std::atomic<int> FDropNext{0};  // below zero: none
  std::mutex FMutex;
  std::set<int> FOpen;
  std::thread FAcceptor;
  std::vector<std::thread> FPumps;
};

}  // namespace qen::test
