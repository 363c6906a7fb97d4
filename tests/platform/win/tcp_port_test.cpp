// The port probe: only a port the probe could bind and listen on is free.
#include "platform/win/TcpPort.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

#include "support/TestFiles.h"

using namespace qen::win;

namespace {

// A listener on a port the system chose, on every interface.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd); }
  int fd = -1;
  uint32_t port = 0;
};

int BindFails(int errorNumber) {
  errno = errorNumber;
  return -1;
}

}  // namespace

TEST(TcpPort, InUseOrOutOfRangeIsTakenAndAReleasedPortIsFree) {
  uint32_t port = 0;
  {
    Listener l;
    port = l.port;
    EXPECT_FALSE(TcpPortAvailable(port));
  }
  EXPECT_TRUE(TcpPortAvailable(port));
  EXPECT_TRUE(TcpPortAvailable(port)) << "the probe leaves the port free";
  EXPECT_FALSE(TcpPortAvailable(0));
  EXPECT_FALSE(TcpPortAvailable(70000));
}

// A port the process may not bind is as unusable for the service as one in
// use; so is any other failure of bind or listen.
TEST(TcpPort, EveryFailureMeansTaken) {
  const uint32_t port = static_cast<uint32_t>(qen::test::ClosedPort());
  struct Case {
    const char* name;
    TcpProbeCalls calls;
  } cases[] = {
      {"not permitted", {[](int, const sockaddr*, socklen_t) { return BindFails(EACCES); }, ::listen}},
      {"address not available", {[](int, const sockaddr*, socklen_t) { return BindFails(EADDRNOTAVAIL); }, ::listen}},
      {"in use", {[](int, const sockaddr*, socklen_t) { return BindFails(EADDRINUSE); }, ::listen}},
      {"listen fails", {::bind, [](int, int) { return BindFails(EACCES); }}},
  };
  for (const Case& c : cases) EXPECT_FALSE(TcpPortAvailable(port, c.calls)) << c.name;
  EXPECT_TRUE(TcpPortAvailable(port)) << "the same port with the real calls";
}

// Only a bind refused for want of privilege makes a port reserved: the
// wizard then says the installer needs the administrator, not that the port
// is in use.
TEST(TcpPort, OnlyARefusedBindIsReserved) {
  const uint32_t port = static_cast<uint32_t>(qen::test::ClosedPort());
  const struct {
    const char* name;
    TcpProbeCalls calls;
    bool reserved;
  } cases[] = {
      {"not permitted", {[](int, const sockaddr*, socklen_t) { return BindFails(EACCES); }, ::listen}, true},
      {"in use", {[](int, const sockaddr*, socklen_t) { return BindFails(EADDRINUSE); }, ::listen}, false},
      {"address not available", {[](int, const sockaddr*, socklen_t) { return BindFails(EADDRNOTAVAIL); }, ::listen},
       false},
      {"free", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TcpPortReserved(port, c.calls), c.reserved) << c.name;
  Listener l;
  EXPECT_FALSE(TcpPortReserved(l.port)) << "a port in use";
  EXPECT_FALSE(TcpPortReserved(0));
  if (::geteuid() != 0) {
    EXPECT_TRUE(TcpPortReserved(1));
  }
}

TEST(TcpPort, APrivilegedPortIsTakenForAnOrdinaryUser) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may bind every port; the injected failure covers this case";
  EXPECT_FALSE(TcpPortAvailable(1));
}
