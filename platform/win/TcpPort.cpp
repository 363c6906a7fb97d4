#include "platform/win/TcpPort.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

namespace qen::win {

namespace {

sockaddr_in AnyAddress(uint32_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  return address;
}

}  // namespace

bool TcpPortReserved(uint32_t port, const TcpProbeCalls& calls) {
  if (port < 1 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = AnyAddress(port);
  const bool refused = calls.Bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EACCES;
  ::close(fd);
  return refused;
}

bool TcpPortAvailable(uint32_t port, const TcpProbeCalls& calls) {
  if (port < 1 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // SO_REUSEADDR lets a port whose last connection is in TIME_WAIT count as
  // free, as it is for a service that starts now.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in address = AnyAddress(port);
  const bool available = calls.Bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                         calls.Listen(fd, 1) == 0;
  ::close(fd);
  return available;
}

}  // namespace qen::win
