// A benchmark's exit status and what it prints of its goals: 0 when every
// goal was met, 1 when one was missed, each missed goal named with its
// figure, the goal and by how much it passed it.
#include "bench/support/Goals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::bench::Goals;

struct Figure {
  const char* what;
  double figure, goal;
  const char* unit;
};

struct GoalsCase {
  const char* title;
  std::vector<Figure> figures;
  int exitStatus;
  std::vector<std::string> missed;
  const char* summary;
};

// What Verdict printed.
std::string VerdictText(const Goals& goals, int& status) {
  std::FILE* out = std::tmpfile();
  status = goals.Verdict(out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

TEST(Goals, AMissedGoalExitsOneAndSaysWhichAndByHowMuch) {
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  const GoalsCase cases[] = {
      {"every goal met, one exactly at its goal",
       {{"SQLite dump ratio", 1.10, 1.10, ""}, {"our peak memory", 13.4, 32, " MiB"}},
       0, {}, "goals: 2 of 2 met\n"},
      {"one ratio missed beside one met",
       {{"fresh copy ratio", 2.12, 1.5, ""}, {"reinstall ratio", 1.28, 1.5, ""}},
       1, {"fresh copy ratio: 2.12, goal at most 1.50, missed by 0.62 (41 %)"}, "goals: 1 of 2 missed\n"},
      {"a peak in MiB missed",
       {{"our peak memory", 40.5, 32, " MiB"}},
       1, {"our peak memory: 40.50 MiB, goal at most 32.00 MiB, missed by 8.50 MiB (27 %)"},
       "goals: 1 of 1 missed\n"},
      {"a figure kept for reference has no goal", {{"undo vs cp -rT ratio", 5.0, 0, ""}}, 0, {}, "goals: 0 of 0 met\n"},
      {"a figure that is not a number misses its goal",
       {{"store load SQLite ratio", notANumber, 1.15, ""}},
       1, {"store load SQLite ratio: nan, goal at most 1.15, missed by nan (nan %)"}, "goals: 1 of 1 missed\n"},
      {"no goal measured (every comparison skipped)", {}, 0, {}, "goals: 0 of 0 met\n"},
  };
  for (const GoalsCase& c : cases) {
    Goals goals;
    for (const Figure& f : c.figures) goals.AtMost(f.what, f.figure, f.goal, f.unit);
    EXPECT_EQ(goals.Missed(), c.missed) << c.title;
    std::string printed;
    for (const std::string& line : c.missed) printed += "goal missed: " + line + "\n";
    int status = -1;
    EXPECT_EQ(VerdictText(goals, status), printed + c.summary) << c.title;
    EXPECT_EQ(status, c.exitStatus) << c.title;
  }
}

}  // namespace
