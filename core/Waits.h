// Every deliberate wait of the program in one place: the pauses and
// deadlines an installation step sleeps or polls for. Tests shorten them
// through ScopedWaits; nothing else changes them. Any thread may read them
// while a test changes them (a test server's connection threads do): each
// read is a copy taken under a lock.
#pragma once

#include <atomic>
#include <chrono>

namespace qen {

struct TWaits {
  // After a service executable registered itself, before the service is
  // looked up.
  std::chrono::milliseconds ServiceRegistration{2000};
  // How long a started service may take to report that it is running.
  std::chrono::milliseconds ServiceStartDeadline{60000};
  // Before a table of the store load is tried again after a failure.
  std::chrono::milliseconds LoadRetryPause{15000};
  // Before the undo tries again to drop a database that the server refused
  // to drop.
  std::chrono::milliseconds DatabaseDropRetryPause{2000};
  // How long, from its first try, the undo keeps asking a MySQL server to
  // drop a database whose folder the server has not emptied yet (error 1010,
  // errno 39) when it cannot tell what is left there: a trigger file's
  // backup that MariaDB left ("<table>.TRG-") is cleared or told without
  // this wait where the undo knows the database's tables.
  std::chrono::milliseconds DatabaseDropFolderDeadline{60000};
  // How long a download may bring less than LowSpeedLimit bytes a second
  // (platform/http) before it is given up; whole seconds.
  std::chrono::milliseconds DownloadLowSpeedTime{60000};
  // How long an HTTPS request (platform/http) may take to connect and finish
  // its TLS handshake: a server that accepts the connection and never
  // answers is given up here, not at the whole-request time-out.
  std::chrono::milliseconds HttpConnectDeadline{30000};
  // How long the remote-method server keeps a connection that sends no new
  // request (the clients make a connection for each operation).
  std::chrono::milliseconds RemoteServerIdle{1800000};
  // How long one request (or a callback's answer) may take to arrive once
  // its first byte came: a client that drips its bytes is cut off instead of
  // holding a server thread. The clients' longest call deadline is 600 s.
  std::chrono::milliseconds RemoteServerRequest{600000};
  // How long a service executable may take to register itself before its
  // service counts as missing.
  std::chrono::milliseconds ServiceRegistrationDeadline{30000};
  // How long a service that an undone installation stops may take to end,
  // once after SIGTERM and once more after SIGKILL.
  std::chrono::milliseconds ServiceStopDeadline{10000};
  // Between two looks at how far the ERP link's initial load has come.
  std::chrono::milliseconds LinkLoadPollInterval{1000};
  // How long the ERP link's initial load may go without recording a further
  // process before the wizard stops waiting for it (a large company's
  // slowest table takes minutes, not half an hour).
  std::chrono::milliseconds LinkLoadStallDeadline{30 * 60 * 1000};
};

// A copy of the values in force for the whole process.
TWaits Waits() noexcept;

// How soon a wait notices that it was cancelled.
inline constexpr std::chrono::milliseconds CancelCheckInterval{100};

// Sleeps AWait, or less once *ACancel (when given) is set, which it looks at
// every CancelCheckInterval; false when it was cut short so.
bool SleepUnlessCancelled(std::chrono::milliseconds AWait, const std::atomic<bool>* ACancel);

// Replaces the waits for its lifetime and restores the earlier ones. Threads
// that read a wait meanwhile see either the old values or the new ones whole.
class ScopedWaits {
public:
  explicit ScopedWaits(const TWaits& waits);
  ~ScopedWaits();
  ScopedWaits(const ScopedWaits&) = delete;
  ScopedWaits& operator=(const ScopedWaits&) = delete;

private:
  TWaits FOld;
};

}  // namespace qen
