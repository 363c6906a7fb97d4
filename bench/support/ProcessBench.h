// Fair side-by-side timing of two whole processes: our program and a native
// tool doing the same work. Runs are alternated (ours, tool, ours, ...) so
// that caches and background load fall on both alike; each side's median,
// spread and peak resident memory are reported, and the median of the
// pairs' time ratios.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Goals.h"

extern char** environ;

namespace qen::bench {

struct ProcessRun {
  std::vector<std::string> argv;        // argv[0] is looked up on PATH
  std::string stdinFile;                // empty: inherit
  std::vector<std::string> extraEnv;    // "NAME=value", set in this side's environment (ChildEnvironment)
  std::function<void()> before;         // untimed set-up before every run
  std::string stdoutFile;               // where the output goes; empty: /dev/null
  // Timed, right after the process ends: work the other side does inside its
  // own process (syncing the output file to disk, when the other side does).
  std::function<void()> finish;
  // Untimed, after every run (warm-up included): raises when what the run
  // made is wrong, so no time is reported for work that was not done.
  std::function<void()> check;
};

struct Sample {
  double seconds = 0;
  long maxRssKiB = 0;  // the program's own peak resident memory
};

// The file argv0 names: itself when it holds a "/", else the first
// executable of that name on PATH.
inline std::string FindProgram(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return argv0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + argv0;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error("cannot find " + argv0 + " on PATH");
}

// The environment a child is started with: the inherited entries (this
// process's environment unless given), less every one whose name an entry
// of `set` names, then the entries of `set` ("NAME=value"), each name once
// (the last entry of a name given twice). getenv answers the first entry of
// a name, so an inherited QEN_SYSTEM_ROOT or password left in front of the
// benchmark's own would be the one the child reads.
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set,
                                                 char** inherited = environ) {
  const auto nameOf = [](const std::string& entry) { return std::string_view(entry).substr(0, entry.find('=')); };
  const auto setLater = [&](std::string_view name, size_t from) {
    for (size_t i = from; i < set.size(); ++i)
      if (nameOf(set[i]) == name) return true;
    return false;
  };
  std::vector<std::string> out;
  for (char** e = inherited; e && *e; ++e) {
    std::string entry = *e;
    if (!setLater(nameOf(entry), 0)) out.push_back(std::move(entry));
  }
  for (size_t i = 0; i < set.size(); ++i)
    if (!setLater(nameOf(set[i]), i + 1)) out.push_back(set[i]);
  return out;
}

// The peak resident memory (VmHWM, KiB) of a process held at its exit.
inline long PeakResidentKiB(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) throw std::runtime_error("cannot read " + path);
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  if (kib < 0) throw std::runtime_error("no VmHWM in " + path);
  return kib;
}

// Runs one process to its end; raises when it cannot start or fails.
//
// The time runs from the program's first instruction (its dynamic loading
// included, the launcher's fork and exec not) to the end of its exit, and
// the finish step. The peak memory is the program's own: the kernel's
// ru_maxrss of a child starts from the size of the process it was started
// from (exec keeps the larger of the two), so a launcher of 138 MiB read
// 138 MiB on both sides. The child is therefore run under ptrace and held
// at its exit for a moment, while its peak (VmHWM) is read from
// /proc/<pid>/status. Processes the program starts itself are not counted.
inline Sample RunTimed(const ProcessRun& run) {
  if (run.before) run.before();
  // Everything the child needs is made before the fork: between fork and
  // exec only calls that are safe in the child of a threaded process.
  std::vector<std::string> args = run.argv;
  const std::string program = FindProgram(args.at(0));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = ChildEnvironment(run.extraEnv);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int in = run.stdinFile.empty() ? -1 : ::open(run.stdinFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (!run.stdinFile.empty() && in < 0) throw std::runtime_error("cannot open " + run.stdinFile);
  const std::string outName = run.stdoutFile.empty() ? "/dev/null" : run.stdoutFile;
  const int out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    if (in >= 0) ::close(in);
    throw std::runtime_error("cannot open " + outName);
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (in >= 0) ::dup2(in, 0);
    ::dup2(out, 1);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (in >= 0) ::close(in);
  ::close(out);
  if (pid < 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(errno));
  auto waitFor = [pid, &args](int& status) {
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) throw std::runtime_error("wait for " + args[0] + " failed: " + std::strerror(errno));
  };
  int status = 0;
  waitFor(status);
  // A traced child stops once its program is loaded.
  if (!WIFSTOPPED(status)) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126)
      throw std::runtime_error("cannot trace " + args[0] + " to read its peak memory (ptrace refused)");
    throw std::runtime_error("cannot start " + args[0]);
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  const auto start = std::chrono::steady_clock::now();
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  long peakKiB = -1;
  for (;;) {
    waitFor(status);
    if (!WIFSTOPPED(status)) break;
    int signal = WSTOPSIG(status);
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXIT) peakKiB = PeakResidentKiB(pid);
    if (event != 0 || signal == SIGTRAP) signal = 0;  // the tracer's own stops
    ::ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  if (run.finish) run.finish();
  Sample s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.maxRssKiB = peakKiB;
  if (run.check) run.check();
  return s;
}

struct Summary {
  double median = 0, min = 0, max = 0;
  long maxRssKiB = 0;
};

inline Summary Summarise(std::vector<Sample> samples) {
  Summary out;
  if (samples.empty()) return out;
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
  const std::size_t n = samples.size();
  out.median = n % 2 ? samples[n / 2].seconds : (samples[n / 2 - 1].seconds + samples[n / 2].seconds) / 2;
  out.min = samples.front().seconds;
  out.max = samples.back().seconds;
  for (const auto& s : samples) out.maxRssKiB = std::max(out.maxRssKiB, s.maxRssKiB);
  return out;
}

// The machine's one-minute load average (other people's work shares it).
inline double LoadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// The median of values (which it sorts).
inline double Median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One untimed warm-up run of each side (none when warmUp is false: a run
// long enough fills the caches on its own), then `pairs` alternated pairs.
// Prints one line, with the load average at the start and at the end, and
// answers both sides' summaries and the median of the pairs' time ratios
// (ours / tool): each pair ran under about the same load, so the ratio of a
// pair is steadier than the ratio of two medians taken over different
// moments. The ratio is noted against the goal in RunGoals(); a goal of 0
// marks a comparison kept for reference only.
struct Comparison {
  Summary ours, tool;
  double ratio = 0;
  double ratioMin = 0, ratioMax = 0;
};

inline Comparison CompareProcesses(const char* what, const ProcessRun& ours, const ProcessRun& tool, int pairs,
                               double goal, bool warmUp = true) {
  const double loadBefore = LoadAverage();
  if (warmUp) {
    RunTimed(ours);
    RunTimed(tool);
  }
  std::vector<Sample> a, b;
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) {
    a.push_back(RunTimed(ours));
    b.push_back(RunTimed(tool));
    ratios.push_back(a.back().seconds / b.back().seconds);
  }
  const Summary x = Summarise(a), y = Summarise(b);
  Comparison c{x, y, Median(ratios), ratios.front(), ratios.back()};
  const bool met = RunGoals().AtMost(std::string(what) + " ratio", c.ratio, goal);
  std::printf(
      "%-18s ours %7.3f s [%.3f-%.3f] %7.1f MiB | tool %7.3f s [%.3f-%.3f] %7.1f MiB | ratio %.2f [%.2f-%.2f] %s | "
      "%d pairs, load %.1f-%.1f\n",
      what, x.median, x.min, x.max, x.maxRssKiB / 1024.0, y.median, y.min, y.max, y.maxRssKiB / 1024.0, c.ratio,
      c.ratioMin, c.ratioMax, goal <= 0 ? "(reference)" : met ? "(goal met)" : "(goal missed)", pairs,
      loadBefore, LoadAverage());
  std::fflush(stdout);
  return c;
}

// This program's own path, for running one side as a child of itself.
inline std::string SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("cannot find this program's path");
  return std::string(buf, static_cast<std::size_t>(n));
}

// The arguments of a benchmark of many files, "[files] [pairs] [work-folder]
// [program]": without a work folder, a new one in the temporary folder
// (named after APrefix) that the benchmark removes at its end (OwnWork);
// without a program, AProgram beside the benchmark.
struct ManyFilesArgs {
  int Files = 4000;
  int Pairs = 5;
  std::string Work;
  bool OwnWork = true;
  std::string Program;
};

inline ManyFilesArgs ParseManyFilesArgs(int argc, char** argv, const std::string& APrefix,
                                        const std::string& AProgram) {
  namespace fs = std::filesystem;
  ManyFilesArgs args;
  args.Files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4000;
  args.Pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  args.OwnWork = argc <= 3;
  if (args.OwnWork) {
    args.Work = (fs::temp_directory_path() / (APrefix + "-XXXXXX")).string();
    if (!::mkdtemp(args.Work.data())) throw std::runtime_error("cannot make a work folder");
  } else {
    args.Work = argv[3];
    fs::create_directories(args.Work);
  }
  args.Program = argc > 4 ? argv[4] : (fs::path(SelfPath()).parent_path() / AProgram).string();
  return args;
}

// Text lines with numbers that vary, like the scripts, data files and
// configuration of a module's package (compresses about four times).
inline std::string VariedText(std::mt19937& random, size_t size) {
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size)
    text += "linea " + std::to_string(random() % 100000) + ";valor=" + std::to_string(random()) + ";\n";
  text.resize(size);
  return text;
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qen::bench
