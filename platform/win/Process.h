// Starting programs. A program is always started from an argument vector
// with posix_spawn, never through a shell, so no parameter text can turn
// into a command. A started program gets the caller's standard input,
// output and error (or what ProcessOptions puts there) and no other
// descriptor: the caller's files, pipes and sockets stay the caller's.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qen::win {

struct ProcessOptions {
  std::string workingDirectory;                                   // empty: the caller's
  std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
  // Start from a service's clean environment (ServiceEnvironmentKept)
  // instead of the caller's whole one; `environment` still goes on top.
  bool serviceEnvironment = false;
  bool newSession = false;  // detach from the caller's session and terminal
  // When set, standard input reads /dev/null and standard output and error
  // are appended to this file (created with mode 0640 when missing). A
  // symbolic link there is refused.
  std::string outputFile;
};

// Whether a variable of the caller's environment reaches a program started
// with a service's environment. A service manager starts a service with a
// clean environment, not its starter's: only what the program and the
// service stand-in need passes, namely the search path, the locale (LANG,
// LANGUAGE, LC_*) and where the stand-ins keep their state (QEN_SYSTEM_ROOT,
// or without it HOME and XDG_DATA_HOME). Nothing else of the wizard's, its
// settings, passwords, keys and tokens least of all.
bool ServiceEnvironmentKept(std::string_view name);
// The search path a service gets when its starter has none.
inline constexpr std::string_view DefaultServicePath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Splits a Windows parameter text into arguments: blanks separate; a double
// quote starts or ends a quoted run; two double quotes inside a quoted run,
// or a backslash before a double quote, give one literal double quote.
std::vector<std::string> SplitCommandLine(std::string_view text);
// The opposite: quotes an argument when it is empty or holds blanks or
// quotes (quotes inside doubled).
std::string QuoteCommandLineArgument(std::string_view argument);

// Starts argv[0] (searched in PATH when it has no slash) and returns its
// process id. Throws EInOutError naming the program when it cannot start,
// or naming the output file when that cannot be opened.
pid_t SpawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts the program and waits for it; returns its exit status (128 + the
// signal number when a signal ended it).
int RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts the program without waiting; a background thread reaps it when it
// ends, so no zombie is left behind.
pid_t SpawnDetached(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The shell's "Open" of an executable with a parameter text, which the
// wizard uses to let a service executable register itself: the file and
// the split parameters are started detached, with a service's environment
// (it runs as part of the service's installation and has no business with
// the wizard's secrets) and QEN_SC in it, so that the executable finds the
// service command and, through the system root, the service table. The
// process id, or 0 when it cannot start.
pid_t OpenExecutable(const std::string& file, std::string_view parameters,
                     const std::string& workingDirectory = {});

// Whether the process exists and has not ended (zombies count as ended).
bool ProcessAlive(pid_t pid);
// The process's start time in clock ticks since boot (0 when unknown); with
// the pid it identifies a process even after pids are reused.
unsigned long long ProcessStartTime(pid_t pid);

}  // namespace qen::win
