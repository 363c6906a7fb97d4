// The environment a benchmark starts each side with: a setting of the
// benchmark's own (a system root, a password) replaces one of the same name
// that the benchmark inherited, and reaches the child once, since a child
// reads the first entry of a name.
#include "bench/support/ProcessBench.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace {

using qen::bench::ChildEnvironment;

// An environment as environ holds it.
struct Environ {
  explicit Environ(std::vector<std::string> entries) : Entries(std::move(entries)) {
    for (std::string& e : Entries) Pointers.push_back(e.data());
    Pointers.push_back(nullptr);
  }
  std::vector<std::string> Entries;
  std::vector<char*> Pointers;
};

struct EnvCase {
  const char* what;
  std::vector<std::string> inherited, set, expected;
};

TEST(ChildEnvironment, TheBenchmarksOwnSettingsReplaceInheritedOnesOfTheirName) {
  const EnvCase cases[] = {
      {"an inherited root the benchmark sets",
       {"PATH=/usr/bin", "QEN_SYSTEM_ROOT=/somewhere/else", "HOME=/root"},
       {"QEN_SYSTEM_ROOT=/work/root"},
       {"PATH=/usr/bin", "HOME=/root", "QEN_SYSTEM_ROOT=/work/root"}},
      {"every inherited one the benchmark sets",
       {"QEN_BENCH_HTTP_USER=wrong", "QEN_BENCH_HTTP_PASSWORD=wrong"},
       {"QEN_BENCH_HTTP_USER=u", "QEN_BENCH_HTTP_PASSWORD=p"},
       {"QEN_BENCH_HTTP_USER=u", "QEN_BENCH_HTTP_PASSWORD=p"}},
      {"names that begin alike are other names",
       {"QEN_BENCH_HTTP_USERNAME=a", "QEN_BENCH_HTTP=b", "QEN_BENCH_HTTP_USE=c"},
       {"QEN_BENCH_HTTP_USER=u"},
       {"QEN_BENCH_HTTP_USERNAME=a", "QEN_BENCH_HTTP=b", "QEN_BENCH_HTTP_USE=c", "QEN_BENCH_HTTP_USER=u"}},
      {"a value holding '='", {"MYSQL_PWD=old"}, {"MYSQL_PWD=a=b"}, {"MYSQL_PWD=a=b"}},
      {"an empty value replaces too", {"MYSQL_PWD=old"}, {"MYSQL_PWD="}, {"MYSQL_PWD="}},
      {"a name set twice keeps its last value", {"X=0"}, {"X=1", "Y=2", "X=3"}, {"Y=2", "X=3"}},
      {"an inherited entry without '=' is left", {"ODD", "X=0"}, {"X=1"}, {"ODD", "X=1"}},
      {"nothing set", {"A=1", "B=2"}, {}, {"A=1", "B=2"}},
  };
  for (const EnvCase& c : cases) {
    Environ inherited(c.inherited);
    EXPECT_EQ(ChildEnvironment(c.set, inherited.Pointers.data()), c.expected) << c.what;
  }
}

// A real child, started as every side of a comparison is, with the same
// name exported to a wrong value: it lists its environment (env) and reads
// the name as a program does (printenv, the first entry of the name).
TEST(ChildEnvironment, AChildSeesTheBenchmarksValueOnceWhateverWasExported) {
  const char* const name = "QEN_BENCH_PROCESS_TEST_SETTING";
  const qen::test::ScopedEnv exported(name, "exported-wrong");
  const qen::test::TempDir work("qen-process-bench");
  qen::bench::ProcessRun run;
  run.extraEnv = {std::string(name) + "=the-benchmarks"};
  run.stdoutFile = (work / "out.txt").string();

  run.argv = {"env"};
  qen::bench::RunTimed(run);
  std::vector<std::string> entries;
  std::istringstream listed(qen::test::ReadFile(run.stdoutFile));
  for (std::string line; std::getline(listed, line);)
    if (line.rfind(std::string(name) + "=", 0) == 0) entries.push_back(line);
  EXPECT_EQ(entries, std::vector<std::string>{std::string(name) + "=the-benchmarks"});

  run.argv = {"printenv", name};
  qen::bench::RunTimed(run);
  EXPECT_EQ(qen::test::ReadFile(run.stdoutFile), "the-benchmarks\n");
}

}  // namespace
