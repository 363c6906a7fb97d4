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
  bool newSession = false;  // detach from the caller's session and terminal
  // When set, standard input reads /dev/null and standard output and error
  // are appended to this file (created with mode 0640 when missing). A
  // symbolic link there is refused.
  std::string outputFile;
};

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

// The shell's "Open" of an executable with a parameter text: the file and
// the split parameters are started detached, with QEN_SC in the
// environment so that a service executable can register itself. The
// process id, or 0 when it cannot start.
pid_t OpenExecutable(const std::string& file, std::string_view parameters,
                     const std::string& workingDirectory = {});

// Whether the process exists and has not ended (zombies count as ended).
bool ProcessAlive(pid_t pid);
// The process's start time in clock ticks since boot (0 when unknown); with
// the pid it identifies a process even after pids are reused.
unsigned long long ProcessStartTime(pid_t pid);

}  // namespace qen::win
