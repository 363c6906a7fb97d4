// The service control manager's stand-in: a file-backed table of services
// shared by every process (see docs/windows-on-linux.md). A service
// executable registers itself with the qen-sc command; starting a service
// runs its command line detached and the service reports its state back
// through qen-sc, or is taken as running once its process has stayed alive
// for a moment.
#pragma once

#include <atomic>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qen::win {

// The Windows service states, with their numbers.
enum class ServiceState : uint32_t { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

const char* ServiceStateName(ServiceState state);             // "running", "start-pending", ...
std::optional<ServiceState> ParseServiceState(const std::string& name);

struct ServiceRecord {
  std::string name;
  std::string displayName;
  // The binary path name as the service manager shows it: the executable
  // (quoted when needed) followed by its arguments.
  std::string binaryPathName;
  ServiceState state = ServiceState::Stopped;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;  // milliseconds
  // The service reports its own state; it is never taken as running merely
  // because its process is alive.
  bool reportsStatus = false;
  pid_t pid = 0;
  unsigned long long pidStartTime = 0;
  bool reportedSinceStart = false;
  int64_t startedAtMs = 0;  // wall clock, milliseconds since the epoch
};

class ServiceTable {
public:
  explicit ServiceTable(std::string file);
  // services/services.json under the stand-in state folder.
  static std::string DefaultPath();
  static ServiceTable System() { return ServiceTable(DefaultPath()); }

  // How long a started service that does not report must stay alive before
  // it counts as running.
  static constexpr std::chrono::milliseconds kAliveGrace{1000};
  // A service's standard output and error go to its own log file (LogPath).
  // Before each start a log larger than this keeps only its last half, so
  // the runs of a service never add up to more than this and one run's
  // output.
  static constexpr uintmax_t kLogMaxSize = 1024 * 1024;
  // LogTail answers at most this many lines, read from at most the last
  // kLogTailBytes of the log.
  static constexpr size_t kLogTailLines = 20;
  static constexpr size_t kLogTailBytes = 8192;
  // The line Start writes into the log before it runs the service's
  // program, followed by the service's name and the time.
  static constexpr const char* kLogStartMark = "--- starting service ";

  const std::string& File() const noexcept { return FFile; }

  // Registers a service. Throws EInvalidOperation when the name is empty or
  // taken (the manager refuses a second service of the same name).
  void Create(const ServiceRecord& record);
  // Removes a service; false when it did not exist.
  bool Delete(const std::string& name);
  // The service with its effective state: a pending or running service
  // whose process has ended counts as stopped. Names compare without case.
  std::optional<ServiceRecord> Find(const std::string& name) const;
  std::vector<ServiceRecord> List() const;

  // A state reported by the service itself. Throws when there is no such
  // service.
  void ReportStatus(const std::string& name, ServiceState state, uint32_t checkPoint = 0,
                    uint32_t waitHint = 0);

  // Marks the service start-pending and runs its command line detached with
  // a service's clean environment (ServiceEnvironmentKept, Process.h) and
  // QEN_SERVICE_NAME and QEN_SC in it, in a session of its own, with standard input from /dev/null, standard output
  // and error appended to its log and no other descriptor of the caller.
  // False when the service does not exist, is already running or pending,
  // or its program cannot be started (it is then left stopped); why (in
  // English) goes to *why when given, and a program that cannot be started
  // is also said in the log.
  bool Start(const std::string& name, std::string* why = nullptr);

  // The log file of the service named `name` as registered (with its case):
  // logs/<name>.log beside the table, "/" and any control character of the
  // name written "_" (a name that starts with "." gets a "_" in front).
  std::string LogPath(const std::string& name) const;
  // The last lines of the log written since the service's latest start (at
  // most kLogTailLines); empty when there is no log.
  std::vector<std::string> LogTail(const std::string& name) const;

private:
  std::string FFile;
};

// Whether a machine name passed to the service routines means this
// machine: empty, ".", "localhost", a loopback address or the host name.
bool IsLocalMachineName(const std::string& machine);

// The qen-sc command, found at run time: QEN_SC when set, else qen-sc
// beside the running executable (where the installer ships it), else the
// first qen-sc in an absolute folder of PATH, else the bare name.
std::string ServiceCommandPath();

// How a wait for a started service ended.
enum class ServiceStartEnd {
  Running,         // the service runs
  Stopped,         // it left the start-pending state without running
  CheckPointDown,  // its check point went down
  Vanished,        // it is no longer registered
  TimedOut,        // still start-pending when the deadline passed
  Cancelled,       // the caller's cancel flag was set while it waited
};
struct ServiceStartOutcome {
  ServiceStartEnd end = ServiceStartEnd::Stopped;
  ServiceState state = ServiceState::Stopped;  // the last state read
};

// Waits for a service that Start has started: until it runs, leaves the
// start-pending state, lowers its check point, disappears, or the overall
// deadline passes. Each wait lasts the service's wait hint clamped between
// 1 and 10 seconds, but ends early when the state or check point changes,
// and within a tenth of a second once *cancel (when given) is set.
ServiceStartOutcome AwaitServiceStart(const ServiceTable& table, const std::string& name,
                                      std::chrono::milliseconds deadline, const std::atomic<bool>* cancel = nullptr);
// The same; true when the service ends in the running state.
bool WaitForServiceStart(const ServiceTable& table, const std::string& name,
                         std::chrono::milliseconds deadline);

// Splits a binary path name into the program and its arguments; a quoted
// program ends at its closing quote.
std::vector<std::string> BinaryPathToArgv(const std::string& binaryPathName);
// The program of a binary path name without its quotes (two quotes in a row
// inside stand for one, anything after the closing quote dropped); an
// unquoted value is returned unchanged.
std::string UnquoteBinaryPath(const std::string& binaryPathName);

}  // namespace qen::win
