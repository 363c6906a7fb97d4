// Fair side-by-side timing of two whole processes: our program and a native
// tool doing the same work. Runs are alternated (ours, tool, ours, ...) so
// that caches and background load fall on both alike; each side's median,
// spread and peak resident memory are reported, and the ratio of medians.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qen::bench {

struct ProcessRun {
  std::vector<std::string> argv;        // argv[0] is looked up on PATH
  std::string stdinFile;                // empty: inherit
  std::vector<std::string> extraEnv;    // "NAME=value", added to this side's environment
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
  long maxRssKiB = 0;
};

// Runs one process to its end; raises when it cannot start or fails.
inline Sample RunTimed(const ProcessRun& run) {
  if (run.before) run.before();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!run.stdinFile.empty()) posix_spawn_file_actions_addopen(&actions, 0, run.stdinFile.c_str(), O_RDONLY, 0);
  if (run.stdoutFile.empty()) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  else posix_spawn_file_actions_addopen(&actions, 1, run.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = run.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  envStore.insert(envStore.end(), run.extraEnv.begin(), run.extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) < 0) throw std::runtime_error("wait for " + args[0] + " failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  if (run.finish) run.finish();
  Sample s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.maxRssKiB = usage.ru_maxrss;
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

// One untimed warm-up run of each side (none when warmUp is false: a run
// long enough fills the caches on its own), then `pairs` alternated pairs.
// Prints one line, with the load average at the start and at the end, and
// answers both sides' summaries and the ratio of medians (ours / tool).
struct Comparison {
  Summary ours, tool;
  double ratio = 0;
};

inline Comparison CompareProcesses(const char* what, const ProcessRun& ours, const ProcessRun& tool, int pairs,
                               double goal, bool warmUp = true) {
  const double loadBefore = LoadAverage();
  if (warmUp) {
    RunTimed(ours);
    RunTimed(tool);
  }
  std::vector<Sample> a, b;
  for (int i = 0; i < pairs; ++i) {
    a.push_back(RunTimed(ours));
    b.push_back(RunTimed(tool));
  }
  const Summary x = Summarise(a), y = Summarise(b);
  const double ratio = x.median / y.median;
  std::printf(
      "%-18s ours %7.3f s [%.3f-%.3f] %7.1f MiB | tool %7.3f s [%.3f-%.3f] %7.1f MiB | ratio %.2f %s | "
      "%d pairs, load %.1f-%.1f\n",
      what, x.median, x.min, x.max, x.maxRssKiB / 1024.0, y.median, y.min, y.max, y.maxRssKiB / 1024.0, ratio,
      ratio <= goal ? "(goal met)" : "(goal missed)", pairs, loadBefore, LoadAverage());
  std::fflush(stdout);
  return {x, y, ratio};
}

// This program's own path, for running one side as a child of itself.
inline std::string SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("cannot find this program's path");
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace qen::bench
