// The SQL Server path (FreeTDS over unixODBC) up to the wire: no SQL Server
// runs here, so a closed port and a small listener stand in for it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/Exception.h"
#include "platform/db/OdbcConnection.h"
#include "support/TestFiles.h"

using namespace qen;
using namespace qen::db;

namespace {

// Accepts one connection on a loopback port, keeps the first bytes it
// receives and hangs up.
class OneShotListener {
public:
  OneShotListener() {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(FSocket, 1) != 0 ||
        ::pipe(FStop) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~OneShotListener() {
    Stop();
    ::close(FSocket);
    ::close(FStop[0]);
    ::close(FStop[1]);
  }
  int Port() const { return FPort; }
  // Waits for the listener to finish; the bytes it received.
  const std::vector<uint8_t>& Received() {
    Stop();
    return FReceived;
  }

private:
  void Serve() {
    pollfd fds[2] = {{FSocket, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    if (::poll(fds, 2, 60000) <= 0 || (fds[1].revents & POLLIN)) return;
    int client = ::accept(FSocket, nullptr, nullptr);
    if (client < 0) return;
    uint8_t buf[1024];
    pollfd in[2] = {{client, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    if (::poll(in, 2, 60000) > 0 && (in[0].revents & POLLIN)) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n > 0) FReceived.assign(buf, buf + n);
    }
    ::close(client);
  }
  void Stop() {
    if (!FThread.joinable()) return;
    (void)!::write(FStop[1], "x", 1);
    FThread.join();
  }

  int FSocket = -1;
  int FStop[2] = {-1, -1};
  int FPort = 0;
  std::thread FThread;
  std::vector<uint8_t> FReceived;
};

std::string ConnectError(int port) {
  OdbcConnection c(SqlServerSettings("127.0.0.1", port, "sa", "pw;x}", "Store"));
  try {
    c.Open();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  ADD_FAILURE() << "connected to port " << port;
  return {};
}

TEST(FreeTdsLogin, AClosedPortReportsThatTheConnectionFailed) {
  const int port = test::ClosedPort();
  const std::string message = ConnectError(port);
  EXPECT_NE(message.find("SQL Server 127.0.0.1:" + std::to_string(port)), std::string::npos) << message;
  EXPECT_NE(message.find("Unable to connect"), std::string::npos) << message;
  EXPECT_EQ(message.find("HY001"), std::string::npos) << "the driver failed before connecting: " << message;
}

// A TDS 7 login starts with a pre-login packet (type 0x12).
TEST(FreeTdsLogin, TheLoginReachesTheServer) {
  OneShotListener server;
  const std::string message = ConnectError(server.Port());
  const std::vector<uint8_t>& got = server.Received();
  ASSERT_FALSE(got.empty()) << "nothing arrived; the driver said: " << message;
  EXPECT_EQ(got[0], 0x12);
}

}  // namespace
