// A loopback listener that takes connections and never answers: a client's
// TLS handshake, or a MySQL client's wait for the server's greeting, waits
// for a reply that does not come, as with a server that hangs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace qen::test {

// libcurl looks at an abort flag about once a second while nothing arrives;
// this bound leaves room for a busy two-core machine and is still far below
// the HTTP client's 20-minute time-out.
inline constexpr std::chrono::milliseconds kAbortBound{5000};

class SilentServer {
public:
  SilentServer() {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FFd, 8);
    socklen_t len = sizeof addr;
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    if (FClient >= 0) ::close(FClient);
    ::close(FFd);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(FPort) + "/"; }
  int Port() const { return FPort; }
  // Waits until a client has connected; the connection stays silent.
  void Accept() { FClient = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
  int FFd = -1;
  int FClient = -1;
  int FPort = 0;
};

}  // namespace qen::test
