/*
 * Starts programs with posix_spawnp and reports on them. SpawnProcess sets up the child's
 * descriptors, signals, session and environment. RunProcess waits for its exit code, and
 * SpawnDetached leaves a thread to reap it. OpenExecutable starts a program as a service,
 * splitting its parameters with SplitCommandLine. ProcessAlive and ProcessStartTime read
 * /proc/<pid>/stat.
 */
#include "platform/win/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/Exception.h"
#include "platform/win/ServiceTable.h"

extern char** environ;

namespace qen::win {

// A name passes only by exact match or by the LC_ prefix; BuildEnvironment drops every other
// inherited variable of a service program.
bool ServiceEnvironmentKept(std::string_view name) {
  for (const std::string_view kept : {"PATH", "LANG", "LANGUAGE", "QEN_SYSTEM_ROOT", "HOME", "XDG_DATA_HOME"})
    if (name == kept) return true;
  // The sanitizers' settings of a checked build reach the project's own
  // programs a service runs (qen-sc); they hold no secret.
  for (const std::string_view sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (name == sanitizer) return true;
  return name.starts_with("LC_");
}

// Whitespace outside quotes ends an argument, a quote toggles quoting, \" gives a literal quote
// anywhere and "" gives one inside quotes; any other backslash stays. So a "b c" d\"e gives a, b c
// and d"e, and a lone "" gives one empty argument.
std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inArg) args.push_back(std::move(current));
      current.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      current += '"';
      ++i;
    } else if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else {
      current += c;
    }
  }
  if (inArg) args.push_back(std::move(current));
  return args;
}

// An argument that is empty or holds a space, tab or quote is wrapped in quotes with each quote
// doubled, which SplitCommandLine reads back: say "hi" becomes "say ""hi""", and an empty argument
// becomes "".
std::string QuoteCommandLineArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// Owns the posix_spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Closes a descriptor the caller opened for the child.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::vector<std::string> BuildEnvironment(const ProcessOptions& options) {
  std::vector<std::string> env;
  bool hasPath = false;
  // An inherited entry is kept unless the service filter drops it or options.environment names it;
  // the options' pairs follow in their own order. An entry without '=' is named by its whole text.
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (options.serviceEnvironment && !ServiceEnvironmentKept(name)) continue;
    bool replaced = false;
    for (const auto& [key, value] : options.environment) replaced = replaced || key == name;
    if (!replaced) env.push_back(entry);
    hasPath = hasPath || name == "PATH";
  }
  for (const auto& [key, value] : options.environment) {
    env.push_back(key + "=" + value);
    hasPath = hasPath || key == "PATH";
  }
  if (options.serviceEnvironment && !hasPath) env.push_back("PATH=" + std::string(DefaultServicePath));
  return env;
}

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty() || argv.front().empty())
    throw EInOutError("Starting a program: no program given");
  SpawnSetup setup;
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());
  OwnedFd output;
  if (!options.outputFile.empty()) {
    // Opened here, so a log that cannot be written is named as such and not
    // taken for a program that cannot start.
    output.fd = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (output.fd < 0)
      throw EInOutError("Starting the program " + argv.front() + ": cannot open its output file " +
                        options.outputFile + ": " + std::strerror(errno));
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made on 1 and 2 lose close-on-exec and survive the exec, while the file's own
    // descriptor does not; standard input then reads /dev/null. Without an output file, the
    // caller's three standard descriptors pass unchanged.
    posix_spawn_file_actions_adddup2(&setup.actions, output.fd, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, output.fd, 2);
  }
  // Only the standard descriptors reach the program: whatever else the
  // caller holds open (its log, pipes, listening sockets) would otherwise
  // stay open as long as the program runs.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // Default signal dispositions in the child, whatever the caller ignores.
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  // The empty mask matters too, since blocked signals carry over an exec. With newSession, the
  // child also leads a session of its own, away from the caller's terminal.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto envStrings = BuildEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv.front().c_str(), &setup.actions, &setup.attr,
                              args.data(), envp.data());
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) throw EInOutError("Starting the program " + argv.front() + ": " + std::strerror(rc));
  return pid;
}

int RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  const pid_t pid = SpawnProcess(argv, options);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      throw EInOutError("Waiting for the program " + argv.front() + ": " + std::strerror(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

pid_t SpawnDetached(const std::vector<std::string>& argv, const ProcessOptions& options) {
  const pid_t pid = SpawnProcess(argv, options);
  // The thread only reaps the child when it exits, so that it does not stay a zombie; nobody sees
  // its exit status.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

pid_t OpenExecutable(const std::string& file, std::string_view parameters,
                     const std::string& workingDirectory) {
  std::vector<std::string> argv{file};
  for (auto& a : SplitCommandLine(parameters)) argv.push_back(std::move(a));
  ProcessOptions options;
  options.workingDirectory = workingDirectory;
  options.newSession = true;
  options.serviceEnvironment = true;
  // A service executable registers itself through this command.
  options.environment.emplace_back("QEN_SC", ServiceCommandPath());
  // When starting the program raises an Exception, OpenExecutable answers 0 instead of raising.
  try {
    return SpawnDetached(argv, options);
  } catch (const Exception&) {
    return 0;
  }
}

namespace {

// The fields of /proc/<pid>/stat after the command name in parentheses.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  // The command name may itself hold spaces or ')', so the fields start after the last ')'; a
  // process whose file cannot be read gives no fields.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;  // fields[0] is the state (field 3 of the file)
}

}  // namespace

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  // EPERM from kill means the process exists under another user, so it still counts. A zombie (Z)
  // or dead (X) state counts as gone, as does an unreadable stat file.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  const auto fields = StatFields(pid);
  if (fields.empty()) return false;
  return fields[0] != "Z" && fields[0] != "X";
}

unsigned long long ProcessStartTime(pid_t pid) {
  const auto fields = StatFields(pid);
  // starttime is field 22 of the file, index 19 after the name.
  if (fields.size() < 20) return 0;
  try {
    return std::stoull(fields[19]);
  } catch (...) {
    return 0;
  }
}

}  // namespace qen::win
