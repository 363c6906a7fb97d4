// Whether a TCP port is free for a service to listen on, the way the
// server transport would take it: bind on every interface and listen.
#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace qen::win {

// The system calls the probe makes; tests put a failing one in place.
struct TcpProbeCalls {
  int (*Bind)(int fd, const sockaddr* address, socklen_t length) = ::bind;
  int (*Listen)(int fd, int backlog) = ::listen;
};

// True only when the port could be bound and listened on (and it is
// released again at once). Any failure means taken: a port in use, one the
// process may not bind (below 1024 for an ordinary user), no socket at all,
// and a number outside 1..65535.
[[nodiscard]] bool TcpPortAvailable(uint32_t port, const TcpProbeCalls& calls = {});

// True when binding the port is refused for want of privilege (EACCES): a
// port below 1024 for a process that is not run by the administrator. A
// port in use, or free, is not reserved.
[[nodiscard]] bool TcpPortReserved(uint32_t port, const TcpProbeCalls& calls = {});

}  // namespace qen::win
