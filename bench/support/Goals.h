// A benchmark's goals and its exit status, one rule for every benchmark:
// each goal is a most that one figure of the run must not pass (a time
// ratio to the tool, a peak in MiB). The run ends with 0 when every goal
// was met, 1 when one was missed (each missed goal printed with its figure
// and by how much it passed the goal), 2 when the run could not measure
// (an error, an output found wrong).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qen::bench {

constexpr int kExitGoalsMet = 0;
constexpr int kExitGoalMissed = 1;
constexpr int kExitFailed = 2;

class Goals {
public:
  // Notes a figure against its goal and answers whether it met it. A goal
  // of 0 or less marks a figure kept for reference: not noted. A figure
  // that is not a number (a time divided by none) misses its goal.
  bool AtMost(const std::string& what, double figure, double goal, const std::string& unit = "") {
    if (goal <= 0) return true;
    FNoted.push_back({what, figure, goal, unit});
    return FNoted.back().Met();
  }

  // One line for each goal missed: what, its figure, the goal and by how
  // much the figure passed it.
  std::vector<std::string> Missed() const {
    std::vector<std::string> out;
    for (const Noted& n : FNoted) {
      if (n.Met()) continue;
      char line[512];
      std::snprintf(line, sizeof line, "%s: %.2f%s, goal at most %.2f%s, missed by %.2f%s (%.0f %%)", n.What.c_str(),
                    n.Figure, n.Unit.c_str(), n.Goal, n.Unit.c_str(), n.Figure - n.Goal, n.Unit.c_str(),
                    (n.Figure - n.Goal) / n.Goal * 100);
      out.emplace_back(line);
    }
    return out;
  }

  // Prints every goal missed (or that each was met) and answers the exit
  // status: kExitGoalsMet or kExitGoalMissed.
  int Verdict(std::FILE* out = stdout) const {
    const std::vector<std::string> missed = Missed();
    for (const std::string& line : missed) std::fprintf(out, "goal missed: %s\n", line.c_str());
    if (missed.empty())
      std::fprintf(out, "goals: %zu of %zu met\n", FNoted.size(), FNoted.size());
    else
      std::fprintf(out, "goals: %zu of %zu missed\n", missed.size(), FNoted.size());
    std::fflush(out);
    return missed.empty() ? kExitGoalsMet : kExitGoalMissed;
  }

private:
  struct Noted {
    std::string What;
    double Figure, Goal;
    std::string Unit;
    bool Met() const { return Figure <= Goal; }  // false for a figure that is not a number
  };
  std::vector<Noted> FNoted;
};

// The goals of this program's run: every comparison with a goal notes its
// ratio here (CompareProcesses), and main ends with RunGoals().Verdict().
inline Goals& RunGoals() {
  static Goals goals;
  return goals;
}

}  // namespace qen::bench
