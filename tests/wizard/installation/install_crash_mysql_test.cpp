// An installation killed by force (kill -9, or the power lost) at the start
// of each step of each module, and over an earlier installation at the start
// of each change its undo puts back: the next wizard's start
// (UndoLeftInstallations) undoes what the killed run did, going on where a
// killed undo stopped, the module page does not count a half-made module as
// installed even before that, and nothing of the run is left: files, INI
// files, launchers, services, uninstall entries, the database it created,
// kept copies or temporary files. An earlier installation comes back byte
// for byte. After the last kill the installation runs to its end.
//
// The installation runs in a child process, this test program started
// again on the disabled test below, which kills itself where it is told.
// Each module is a case of its own, so that they run side by side.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MachineState.h"
#include "ModuleInstallations.h"
#include "core/Exception.h"
#include "support/Children.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

std::string Env(const char* AName) {
  const char* value = std::getenv(AName);
  return value ? value : "";
}

// The child: installs the module QEN_CHILD_MODULE (pass QEN_CHILD_PASS)
// under the system root it was given and kills itself at the start of step
// QEN_CHILD_KILL_AT; when that is 0, its last step fails and it kills
// itself at the start of the undo of change QEN_CHILD_KILL_AT_UNDO (counted
// from 1 in the undo's order).
TEST(InstallChild, DISABLED_InstallsAndIsKilled) {
  const std::string name = Env("QEN_CHILD_MODULE");
  if (name.empty()) GTEST_SKIP() << "run by InstallCrashTest only";
  const int killAt = std::stoi(Env("QEN_CHILD_KILL_AT"));
  const int killAtUndo = std::stoi(Env("QEN_CHILD_KILL_AT_UNDO"));
  const int pass = std::stoi(Env("QEN_CHILD_PASS"));
  RecordingBackends sql{true};
  ScopedIs64BitOS bits{true};
  ScopedWaits quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                           .ServiceStartDeadline = std::chrono::seconds(10),
                           .LinkLoadPollInterval = std::chrono::milliseconds(20)}};
  const TModuleContext context{Env("QEN_SYSTEM_ROOT"), std::stoi(Env("QEN_CHILD_CENTRAL_PORT")),
                               Env("QEN_CHILD_DATABASE")};
  int undone = 0;
  const TModule module = ModuleNamed(context, name);
  try {
    module.Install({pass, nullptr,
                    [&](const std::string&, int APosition, int ACount) {
                      if (APosition == killAt) ::raise(SIGKILL);
                      if (killAt == 0 && APosition == ACount) throw Exception("falla inyectada");
                    },
                    [&](const std::string&) {
                      if (++undone == killAtUndo) ::raise(SIGKILL);
                    }});
    if (killAt == 0) ADD_FAILURE() << "the injected failure did not stop the run";
  } catch (const std::exception& e) {
    if (killAt != 0 || std::string(e.what()).find("falla inyectada") == std::string::npos) ADD_FAILURE() << e.what();
  }
}

class InstallCrashTest : public ModuleInstallationTest, public ::testing::WithParamInterface<const char*> {
protected:
  TModule Module() const { return ModuleNamed(Context(), GetParam()); }

  // Runs the module in a child killed at step AKillAt, or (AKillAt 0) in the
  // undo of a failure of its last step at change AKillAtUndo; true when it
  // was killed, false when it ran to its end.
  bool RunKilled(int APass, int AKillAt, int AKillAtUndo = 0) {
    const TModuleContext context = Context();
    const pid_t pid = SpawnTestChild("InstallChild.DISABLED_InstallsAndIsKilled",
                                     {"QEN_CHILD_MODULE=" + std::string(GetParam()),
                                      "QEN_CHILD_PASS=" + std::to_string(APass),
                                      "QEN_CHILD_KILL_AT=" + std::to_string(AKillAt),
                                      "QEN_CHILD_KILL_AT_UNDO=" + std::to_string(AKillAtUndo),
                                      "QEN_CHILD_CENTRAL_PORT=" + std::to_string(context.CentralPort),
                                      "QEN_CHILD_DATABASE=" + context.DatabaseName});
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
    return false;
  }

  void ExpectNothingOfTheRunLeft(const std::string& AState) {
    EXPECT_EQ(MachineState(Root.str()), AState);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(InstallJournalFolder(), ec)) << "the journal and its kept copies are gone";
    for (const auto& entry : fs::recursive_directory_iterator(Root.str(), ec)) {
      const std::string path = entry.path().string();
      EXPECT_EQ(path.find(".qen-tmp"), std::string::npos) << path;
      EXPECT_EQ(path.find(".qen-undo"), std::string::npos) << path;
    }
  }

  // What the next start finds: the killed run's journal, undone whole and
  // told once.
  void ExpectUndoneAtTheNextStart(const std::string& AState) {
    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].Interrupted);
    EXPECT_EQ(found[0].Identifier, "Produccion");
    EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
    EXPECT_NE(LeftInstallationText(found[0]).find("no terminó"), std::string::npos);
    ExpectNothingOfTheRunLeft(AState);
    EXPECT_TRUE(UndoLeftInstallations().empty()) << "told once";
  }
};

TEST_P(InstallCrashTest, AnInstallationKilledAtAnyStepIsUndoneAtTheNextStart) {
  const TModule module = Module();
  const TModuleContext context = Context();
  const std::string clean = MachineState(Root.str());
  int killAt = 1;
  for (; RunKilled(0, killAt); ++killAt) {
    SCOPED_TRACE("killed at step " + std::to_string(killAt));
    // Even before anything is undone, the module page does not count a
    // half-made module.
    if (module.Looked) {
      EXPECT_FALSE(module.Detected());
    }
    ExpectUndoneAtTheNextStart(clean);
    EXPECT_FALSE(module.Detected());
    if (module.UsesDatabase) {
      EXPECT_FALSE(TestDatabaseExists(context.DatabaseName));
    }
    ASSERT_LT(killAt, 50) << "never got through";
  }
  // The last child was not killed: after all those, it installed.
  ASSERT_GT(killAt, 1);
  EXPECT_TRUE(module.Detected());
  EXPECT_TRUE(UndoLeftInstallations().empty());
}

// Another installation over an earlier one fails at its last step and is
// killed at the start of each change its undo puts back, the earlier folder
// moved back among them: the next start goes on where the undo stopped and
// gives the earlier installation back byte for byte.
TEST_P(InstallCrashTest, AnUndoKilledAtAnyChangeGoesOnAtTheNextStart) {
  const TModule module = Module();
  EXPECT_NO_THROW(module.Install({0, nullptr, {}, {}}));
  ASSERT_TRUE(module.Detected());
  const std::string installed = MachineState(Root.str());
  int killAt = 1;
  for (; RunKilled(1, 0, killAt); ++killAt) {
    SCOPED_TRACE("killed at the undo of change " + std::to_string(killAt));
    ExpectUndoneAtTheNextStart(installed);
    EXPECT_TRUE(module.Detected());
    ASSERT_LT(killAt, 200) << "never got through";
  }
  // The last child's undo ran to its end.
  ASSERT_GT(killAt, 2) << "an undo of more than one change";
  ExpectNothingOfTheRunLeft(installed);
  EXPECT_TRUE(UndoLeftInstallations().empty());
  EXPECT_TRUE(module.Detected());
}

INSTANTIATE_TEST_SUITE_P(Modules, InstallCrashTest, ::testing::ValuesIn(kModuleNames),
                         [](const ::testing::TestParamInfo<const char*>& AInfo) { return TestNameOf(AInfo.param); });

}  // namespace
}  // namespace qen::test
