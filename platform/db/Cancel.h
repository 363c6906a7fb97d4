// A cancel for the waits of one thread on database servers: a server that
// accepts a connection and never answers, or a statement the server holds,
// would otherwise keep its caller until the client's time-outs (30 s to
// connect, none for a statement's answer).
#pragma once

#include <atomic>

namespace qen::db {

// While it lives, every wait of its thread on a MariaDB server (the
// connection, the server's greeting, a statement sent or its answer) looks
// at *ACancel every CancelCheckInterval (core/Waits.h); once it is set, the
// wait ends and the call raises the silent abort (EAbort). The session is
// then good only for closing. A null flag leaves the waits as they are;
// scopes nest, the innermost in force. Other engines are not reached this
// way: SQLite waits on no server, and ODBC drivers keep their own
// time-outs.
class CancelScope {
public:
  explicit CancelScope(const std::atomic<bool>* ACancel) noexcept;
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

private:
  const std::atomic<bool>* FOuter;
};

// The flag in force on this thread; null outside every scope.
const std::atomic<bool>* CurrentCancel() noexcept;
// Whether the flag in force on this thread is set.
bool CancelRequested() noexcept;

}  // namespace qen::db
