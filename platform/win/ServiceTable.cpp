/*
 * Keeps the records of the emulated services in one JSON table file, each call reading or
 * rewriting the whole list inside a LockedFile pass. Records hold the states that were last
 * stored; Find and List run each one through Effective, so a service whose process ended reads as
 * stopped and a service that never reports reads as running once kAliveGrace has passed. Start
 * launches the binary detached, in a new session and with a service's environment, sending its
 * output to a log under "logs" beside the table. Each start writes a mark into that log, which
 * LogTail uses to show only the latest run. Services call ReportStatus to store their state, and
 * AwaitServiceStart polls Find until a start is settled.
 */
#include "platform/win/ServiceTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/Exception.h"
#include "core/TempFile.h"
#include "platform/win/JsonNumber.h"
#include "platform/win/LockedFile.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/SystemFolders.h"

namespace qen::win {

using nlohmann::json;
using namespace std::chrono;

namespace {

// Wall-clock milliseconds, stored in startedAtMs and compared in Effective.
int64_t NowMs() {
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The state is stored by its name, which ParseServiceState reads back.
json ToJson(const ServiceRecord& r) {
  return json{{"name", r.name},
              {"displayName", r.displayName},
              {"binaryPathName", r.binaryPathName},
              {"state", ServiceStateName(r.state)},
              {"checkPoint", r.checkPoint},
              {"waitHint", r.waitHint},
              {"reportsStatus", r.reportsStatus},
              {"pid", r.pid},
              {"pidStartTime", r.pidStartTime},
              {"reportedSinceStart", r.reportedSinceStart},
              {"startedAtMs", r.startedAtMs}};
}

// A service table whose content cannot be what this program wrote.
struct DamagedTable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The integer member `name` of a record, or fallback when it is absent.
template <typename T>
T IntegerMember(const json& j, const char* name, T fallback) {
  // A missing member gives the fallback; a negative number or one that does not fit T throws
  // DamagedTable, which Parse turns into EInOutError.
  if (!j.contains(name)) return fallback;
  if (const auto value = JsonIntegerAs<T>(j[name]); value && *value >= T{0}) return *value;
  throw DamagedTable("the file is damaged: \"" + std::string(name) + "\" of the service \"" +
                     j.value("name", std::string()) + "\" holds " + j[name].dump() +
                     ", not a whole number this table can hold");
}

ServiceRecord FromJson(const json& j) {
  ServiceRecord r;
  // The name is required: at() throws when it is missing, and Parse turns that into EInOutError
  // naming the file.
  r.name = j.at("name").get<std::string>();
  r.displayName = j.value("displayName", "");
  r.binaryPathName = j.value("binaryPathName", "");
  // An unknown state name reads as stopped.
  r.state = ParseServiceState(j.value("state", "stopped")).value_or(ServiceState::Stopped);
  r.checkPoint = IntegerMember<uint32_t>(j, "checkPoint", 0);
  r.waitHint = IntegerMember<uint32_t>(j, "waitHint", 0);
  r.reportsStatus = j.value("reportsStatus", false);
  r.pid = IntegerMember<pid_t>(j, "pid", 0);
  r.pidStartTime = IntegerMember<unsigned long long>(j, "pidStartTime", 0);
  r.reportedSinceStart = j.value("reportedSinceStart", false);
  r.startedAtMs = IntegerMember<int64_t>(j, "startedAtMs", 0);
  return r;
}

std::vector<ServiceRecord> Parse(const std::string& file, const std::optional<std::string>& text) {
  std::vector<ServiceRecord> out;
  // A missing or empty file is an empty table, so the first Create makes it.
  if (!text || text->empty()) return out;
  try {
    const json root = json::parse(*text);
    for (const auto& j : root.at("services")) out.push_back(FromJson(j));
  } catch (const json::exception& e) {
    throw EInOutError("Reading the service table " + file + ": " + e.what());
  } catch (const DamagedTable& e) {
    throw EInOutError("Reading the service table " + file + ": " + e.what());
  }
  return out;
}

std::string Dump(const std::vector<ServiceRecord>& records) {
  json list = json::array();
  for (const auto& r : records) list.push_back(ToJson(r));
  return json{{"services", list}}.dump(1) + "\n";
}

ServiceRecord* FindIn(std::vector<ServiceRecord>& records, const std::string& name) {
  for (auto& r : records)
    if (SameRegistryName(r.name, name)) return &r;
  return nullptr;
}

// A start time of 0 means it was not known at spawn, and then the pid alone decides. Otherwise a
// different start time means the pid now belongs to another process.
bool ServiceProcessAlive(const ServiceRecord& r) {
  if (!ProcessAlive(r.pid)) return false;
  return r.pidStartTime == 0 || ProcessStartTime(r.pid) == r.pidStartTime;
}

// The state a reader sees: a process that ended stops its service, and a
// silent service whose process stayed alive long enough runs.
ServiceRecord Effective(ServiceRecord r) {
  // Works on a copy: the stored record is left as it was, and Start and ReportStatus decide what
  // is written.
  if (r.state == ServiceState::Stopped) return r;
  if (!ServiceProcessAlive(r)) {
    r.state = ServiceState::Stopped;
    r.pid = 0;
    return r;
  }
  // Only a start-pending service that neither reports status nor has reported since its start is
  // promoted. A start-pending service that reports status stays pending until it reports
  // otherwise.
  if (r.state == ServiceState::StartPending && !r.reportsStatus && !r.reportedSinceStart &&
      NowMs() - r.startedAtMs >= ServiceTable::kAliveGrace.count())
    r.state = ServiceState::Running;
  return r;
}

std::string LogFileName(const std::string& name) {
  std::string out;
  // Slashes, control characters and DEL become "_", so the name cannot leave the logs folder.
  // Example: "a/b" gives "a_b.log".
  for (const unsigned char c : name) out += c == '/' || c < 0x20 || c == 0x7f ? '_' : static_cast<char>(c);
  // A leading dot or an empty name gets "_" in front: ".." gives "_...log" and "" gives "_.log".
  if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
  return out + ".log";
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

void AppendToLog(const std::string& path, const std::string& text) {
  // O_NOFOLLOW refuses a symbolic link at the log's path, and O_APPEND puts each write at the end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd < 0) throw EInOutError("Writing the service log " + path + ": " + std::strerror(errno));
  const ssize_t written = ::write(fd, text.data(), text.size());
  // errno is kept before close can change it.
  const int error = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size()))
    throw EInOutError("Writing the service log " + path + ": " + std::strerror(written < 0 ? error : ENOSPC));
}

// Makes the log's folder, cuts a log that grew past the limit to its last
// half (from the start of a line) and marks the start that follows.
void PrepareLog(const std::string& path, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) throw EInOutError("Creating the folder of the service log " + path + ": " + ec.message());
  // A log that cannot be measured, such as one not yet made, is not cut.
  const auto size = fs::file_size(path, ec);
  if (!ec && size > ServiceTable::kLogMaxSize) {
    std::ifstream in(path, std::ios::binary);
    // Keeps the last half of the limit, in bytes; the partial line at the cut is then dropped,
    // unless the kept part holds no newline at all.
    in.seekg(static_cast<std::streamoff>(size - ServiceTable::kLogMaxSize / 2));
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t lineEnd = rest.find('\n');
    rest.erase(0, lineEnd == std::string::npos ? 0 : lineEnd + 1);
    WriteFileAtomically(path, rest, 0640);
  }
  // The mark line is kLogStartMark, the service name, " at " and the UTC time; LogTail starts
  // again at each such line.
  AppendToLog(path, std::string(ServiceTable::kLogStartMark) + name + " at " + UtcNow() + "\n");
}

}  // namespace

const char* ServiceStateName(ServiceState state) {
  switch (state) {
    case ServiceState::Stopped: return "stopped";
    case ServiceState::StartPending: return "start-pending";
    case ServiceState::StopPending: return "stop-pending";
    case ServiceState::Running: return "running";
  }
  return "stopped";
}

// Exact, case-sensitive match against the names ServiceStateName gives.
std::optional<ServiceState> ParseServiceState(const std::string& name) {
  for (auto s : {ServiceState::Stopped, ServiceState::StartPending, ServiceState::StopPending,
                 ServiceState::Running})
    if (name == ServiceStateName(s)) return s;
  return std::nullopt;
}

ServiceTable::ServiceTable(std::string file) : FFile(std::move(file)) {}

std::string ServiceTable::DefaultPath() { return StateFolder() + "/services/services.json"; }

void ServiceTable::Create(const ServiceRecord& record) {
  // Both checks run before the file is locked, so a bad record never touches the table.
  if (record.name.empty()) throw EInvalidOperation("Creating a service: the service name is empty");
  if (record.binaryPathName.empty())
    throw EInvalidOperation("Creating the service " + record.name + ": the binary path is empty");
  LockedFile file(FFile);
  file.Update([&](const std::optional<std::string>& text) -> std::optional<std::string> {
    auto records = Parse(FFile, text);
    // Names are unique without regard to case: "Foo" and "FOO" cannot both exist.
    if (FindIn(records, record.name))
      throw EInvalidOperation("Creating the service " + record.name + ": the service already exists");
    // The new record starts stopped with no process and no checkpoint; the other fields are kept
    // as given.
    ServiceRecord r = record;
    r.state = ServiceState::Stopped;
    r.pid = 0;
    r.checkPoint = r.waitHint = 0;
    records.push_back(r);
    return Dump(records);
  });
}

bool ServiceTable::Delete(const std::string& name) {
  bool deleted = false;
  LockedFile file(FFile);
  file.Update([&](const std::optional<std::string>& text) -> std::optional<std::string> {
    auto records = Parse(FFile, text);
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const ServiceRecord& r) { return SameRegistryName(r.name, name); });
    // An unknown name leaves the file unwritten.
    if (it == records.end()) return std::nullopt;
    records.erase(it);
    deleted = true;
    return Dump(records);
  });
  return deleted;
}

std::optional<ServiceRecord> ServiceTable::Find(const std::string& name) const {
  std::optional<ServiceRecord> found;
  LockedFile(FFile).Read([&](const std::optional<std::string>& text) {
    auto records = Parse(FFile, text);
    // Gives the effective state; the table itself is not changed.
    if (auto* r = FindIn(records, name)) found = Effective(*r);
  });
  return found;
}

std::vector<ServiceRecord> ServiceTable::List() const {
  std::vector<ServiceRecord> out;
  LockedFile(FFile).Read([&](const std::optional<std::string>& text) {
    for (auto& r : Parse(FFile, text)) out.push_back(Effective(r));
  });
  return out;
}

void ServiceTable::ReportStatus(const std::string& name, ServiceState state, uint32_t checkPoint,
                                uint32_t waitHint) {
  LockedFile file(FFile);
  file.Update([&](const std::optional<std::string>& text) -> std::optional<std::string> {
    auto records = Parse(FFile, text);
    ServiceRecord* r = FindIn(records, name);
    if (!r) throw EInvalidOperation("Reporting the state of the service " + name + ": no such service");
    // The state is stored as reported, with no check of which change it is.
    r->state = state;
    r->checkPoint = checkPoint;
    r->waitHint = waitHint;
    // From now on Effective no longer promotes this start to running on its own.
    r->reportedSinceStart = true;
    // Stopped drops the pid, so no later read checks the old process.
    if (state == ServiceState::Stopped) r->pid = 0;
    return Dump(records);
  });
}

bool ServiceTable::Start(const std::string& name, std::string* why) {
  bool started = false;
  std::string reason;
  LockedFile file(FFile);
  // The check, the spawn and the new record happen within one Update, so another caller never sees
  // the service stopped while this start is under way.
  file.Update([&](const std::optional<std::string>& text) -> std::optional<std::string> {
    auto records = Parse(FFile, text);
    ServiceRecord* r = FindIn(records, name);
    if (!r) {
      reason = "the service " + name + " does not exist";
      return std::nullopt;
    }
    // The effective state is checked, so a record still marked running whose process has ended can
    // be started again.
    if (const ServiceState state = Effective(*r).state; state != ServiceState::Stopped) {
      reason = "the service " + r->name + " is " + ServiceStateName(state);
      return std::nullopt;
    }
    const auto argv = BinaryPathToArgv(r->binaryPathName);
    ProcessOptions options;
    options.newSession = true;
    // As a service manager starts it: nothing of the starter's environment
    // (the wizard's passwords, keys and tokens) but what a service needs.
    options.serviceEnvironment = true;
    // The log is named after the stored name, so its case does not depend on how the caller
    // spelled it.
    options.outputFile = LogPath(r->name);
    options.environment.emplace_back("QEN_SERVICE_NAME", r->name);
    options.environment.emplace_back("QEN_SC", ServiceCommandPath());
    if (!argv.empty()) {
      const auto folder = std::filesystem::path(argv.front()).parent_path();
      std::error_code ec;
      // The program runs in its own folder when argv[0] names an existing one; otherwise the
      // caller's folder is kept.
      if (!folder.empty() && std::filesystem::is_directory(folder, ec)) options.workingDirectory = folder.string();
    }
    // These are reset before the spawn, so the grace period in Effective counts from this start.
    r->checkPoint = 0;
    r->waitHint = 0;
    r->reportedSinceStart = false;
    r->startedAtMs = NowMs();
    try {
      PrepareLog(options.outputFile, r->name);
      r->pid = SpawnDetached(argv, options);
      r->pidStartTime = ProcessStartTime(r->pid);
      r->state = ServiceState::StartPending;
      started = true;
    } catch (const Exception& e) {
      r->pid = 0;
      r->state = ServiceState::Stopped;
      reason = e.what();
      try {
        AppendToLog(options.outputFile, reason + "\n");
      } catch (const Exception&) {
        // The log itself failed; the reason still reaches the caller.
      }
    }
    // Written both on success and after a failed spawn, so the reset fields are stored either way.
    return Dump(records);
  });
  if (why) *why = reason;
  return started;
}

std::string ServiceTable::LogPath(const std::string& name) const {
  // The logs folder lies beside the table file.
  return (std::filesystem::path(FFile).parent_path() / "logs" / LogFileName(name)).string();
}

std::vector<std::string> ServiceTable::LogTail(const std::string& name) const {
  // Find gives the stored case of the name, so "foo" reads the log of a service created as "Foo".
  const auto service = Find(name);
  const std::string path = LogPath(service ? service->name : name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // Reads at most the last kLogTailBytes bytes of the log.
  const std::streamoff from = size > static_cast<std::streamoff>(kLogTailBytes) ? size - kLogTailBytes : 0;
  in.seekg(from);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t begin = 0;
  if (from > 0) {  // the first line read is a part of one
    const size_t end = text.find('\n');
    begin = end == std::string::npos ? text.size() : end + 1;
  }
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    // CR of CRLF line ends is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only what the latest start wrote.
    if (line.rfind(kLogStartMark, 0) == 0)
      lines.clear();
    else
      lines.push_back(std::move(line));
    begin = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Keeps at most the last kLogTailLines lines, after trailing empty lines are removed.
  if (lines.size() > kLogTailLines) lines.erase(lines.begin(), lines.end() - kLogTailLines);
  return lines;
}

bool IsLocalMachineName(const std::string& machine) {
  std::string m = machine;
  while (m.rfind("\\\\", 0) == 0) m = m.substr(2);
  if (m.empty() || m == "." || m == "::1" || SameRegistryName(m, "localhost")) return true;
  // Any 127.x address is loopback.
  if (m.rfind("127.", 0) == 0) return true;
  char host[256] = {};
  // One byte is kept free so the host name ends in a zero byte even when it fills the buffer; the
  // compare ignores ASCII case.
  if (::gethostname(host, sizeof host - 1) == 0 && SameRegistryName(m, host)) return true;
  return false;
}

std::string ServiceCommandPath() {
  constexpr const char* kName = "qen-sc";
  // Looked for in this order: QEN_SC when set and not empty, the program's own folder, then
  // absolute folders of PATH.
  if (const char* sc = std::getenv("QEN_SC"); sc && *sc) return sc;
  // Shipped beside the installer.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = exe.parent_path() / kName;
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  // Installed on the search path; only absolute folders count, so the
  // current folder never supplies it.
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string folder(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (folder.empty() || folder.front() != '/') continue;
      const std::filesystem::path candidate = std::filesystem::path(folder) / kName;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return kName;  // starting it then fails, naming the command
}

// Repeats: check for cancelling, read the effective record, end on any settled state, then wait
// for the next check. The outcome holds the last state seen; when the service vanishes before any
// read, that is stopped.
ServiceStartOutcome AwaitServiceStart(const ServiceTable& table, const std::string& name, milliseconds deadline,
                                      const std::atomic<bool>* cancel) {
  const auto end = steady_clock::now() + deadline;
  uint32_t lastCheckPoint = 0;
  ServiceState last = ServiceState::Stopped;
  while (true) {
    if (cancel && cancel->load()) return {ServiceStartEnd::Cancelled, last};
    const auto r = table.Find(name);
    if (!r) return {ServiceStartEnd::Vanished, last};
    last = r->state;
    if (r->state == ServiceState::Running) return {ServiceStartEnd::Running, last};
    if (r->state != ServiceState::StartPending) return {ServiceStartEnd::Stopped, last};
    // A checkpoint lower than the last one seen counts as a failed start.
    if (r->checkPoint < lastCheckPoint) return {ServiceStartEnd::CheckPointDown, last};
    lastCheckPoint = r->checkPoint;
    const auto now = steady_clock::now();
    // The deadline is checked after the state, so a service seen running exactly at the deadline
    // still counts as started.
    if (now >= end) return {ServiceStartEnd::TimedOut, last};
    // The service's wait hint sets the pause, held between 1 and 10 seconds: a hint of 0 waits 1
    // s, a hint of 30000 waits 10 s.
    const auto hint = std::clamp<milliseconds>(milliseconds(r->waitHint), seconds(1), seconds(10));
    const auto until = std::min(now + hint, end);
    // Poll while waiting, so a state change ends the wait at once.
    while (steady_clock::now() < until) {
      // Each poll sleeps at most 50 ms and never past the end of the pause.
      std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(50), until - steady_clock::now()));
      const auto next = table.Find(name);
      // A change of state or checkpoint, or a vanished record, ends the pause early so the outer
      // loop judges the new record.
      if (!next || next->state != r->state || next->checkPoint != r->checkPoint) break;
      if (cancel && cancel->load()) break;
    }
  }
}

bool WaitForServiceStart(const ServiceTable& table, const std::string& name, milliseconds deadline) {
  // Any outcome but running, a timeout included, gives false.
  return AwaitServiceStart(table, name, deadline).end == ServiceStartEnd::Running;
}

std::vector<std::string> BinaryPathToArgv(const std::string& binaryPathName) {
  return SplitCommandLine(binaryPathName);
}

// Takes the text inside the opening quote, with "" giving one quote, and drops whatever follows
// the closing quote: "\"C:\a b\x.exe\" -k" gives C:\a b\x.exe. Unquoted text is returned
// unchanged, and a quote never closed takes the rest.
std::string UnquoteBinaryPath(const std::string& value) {
  if (value.empty() || value.front() != '"') return value;
  std::string out;
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] != '"') {
      out += value[i];
      continue;
    }
    if (i + 1 < value.size() && value[i + 1] == '"') {
      out += '"';
      ++i;
      continue;
    }
    break;
  }
  return out;
}

}  // namespace qen::win
