// Work done by several processes at once, for tests of what processes share.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace qen::test {

// Runs fn(0) ... fn(count - 1), each in a child process of its own, all at
// once, and waits for them; fails unless every child's fn returned without
// an exception.
inline ::testing::AssertionResult RunInChildren(int count, const std::function<void(int)>& fn) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0) {
      int rc = 0;
      try {
        fn(i);
      } catch (...) {
        rc = 1;
      }
      ::_exit(rc);
    }
    children.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  if (failed == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failed << " of " << count << " children failed";
}

// Whether an exception of the work a child runs fails the test.
enum class TChildWork { MustSucceed, MayFail };

// Runs AWork in a child process and waits for it; answers the signal that
// ended it (a kill the work met on purpose), 0 when it ended by itself.
inline int RunInChild(const std::function<void()>& AWork, TChildWork AKind = TChildWork::MustSucceed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      AWork();
    } catch (...) {
      code = AKind == TChildWork::MustSucceed ? 1 : 0;
    }
    ::_exit(code);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return 0;
}

// Starts this test program again on the one test ATest (a disabled test
// that does a child's part: "Suite.DISABLED_Name"), with this process's
// environment and AEnv ("NAME=value") added; answers its pid, 0 when it
// could not start (a failure of the test).
inline pid_t SpawnTestChild(const std::string& ATest, const std::vector<std::string>& AEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), AEnv.begin(), AEnv.end());
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + ATest};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
  return pid;
}

}  // namespace qen::test
