// A failure at every step of every module's installation, first on a clean
// machine and then over an earlier installation of the same identifier:
// each leaves the machine as it found it (no file, folder, INI file,
// shortcut, service or uninstall entry of its own; what was there before
// kept as it was), and the module page's detection answers as before the
// run. The failure is injected by the step listener, which runs inside each
// step, the way a page's listener runs.
#include <gtest/gtest.h>

#include <functional>

#include "MachineState.h"
#include "common/ServiceHelpers.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "support/ScopedSystem.h"
#include "support/TestFiles.h"
#include "wizard/installation/ClientPaths.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/POSInstaller.h"
#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

const char* const kInjected = "falla inyectada";

// Puts a distribution file in the download cache as an unpacked download
// would, without a server.
void FakeDownload(TDistFiles& AFiles, TDistFile& AFile) {
  WriteFile(AFiles.GetTempPathFile(AFile.ID), "contenido de " + AFile.ID);
  WriteFile(AFiles.GetTempPathFileZip(AFile.ID), "archivo de " + AFile.ID);
  AFile.Downloaded = true;
}

// One module: runs its installation with the step listener given, and
// answers whether the module page would count it as installed.
struct TModule {
  const char* Name;
  std::function<void(TDistFiles&, TInstallSteps&, const TInstallRun::TextEvent&)> Install;
  std::function<bool()> Detected;
};

class InstallUndoTest : public ::testing::Test {
protected:
  std::string Local() const { return Root.str() + "/local"; }
  std::string Desktop() const { return Root.str() + "/Escritorio"; }

  std::vector<TModule> Modules() {
    return {
        {"point of sale",
         [this](TDistFiles& files, TInstallSteps& steps, const TInstallRun::TextEvent& onStep) {
           TPOSInstaller installer({Local(), "Produccion", "tienda", "216", "2", "CAJA01", "Ticket", Desktop()}, files,
                                   steps, [&](TDistFile& f) { FakeDownload(files, f); });
           installer.SetOnStep(onStep);
           installer.Run();
         },
         [this] { return ClientExecutableExists(Local(), "Produccion", "POS", TPOSInstaller::ExecutableName); }},
        {"ZiziZivovu Dadiraz",
         [this](TDistFiles& files, TInstallSteps& steps, const TInstallRun::TextEvent& onStep) {
           TZiziZivovuDadirazSetup setup;
           setup.LocalPath = Local();
           setup.Identifier = "Produccion";
           setup.InstallationName = "QEN_DaroDoveziVido_Produccion";
           setup.DesktopFolder = Desktop();
           setup.Values = {"tienda", "216", "central", "211", "7", "Ticket"};
           TZiziZivovuDadirazInstaller installer(setup, files, steps, [&](TDistFile& f) { FakeDownload(files, f); });
           installer.SetOnStep(onStep);
           installer.Run();
         },
         [this] { return ClientExecutableExists(Local(), "Produccion", "DaroDoveziVido", "Qen.BackOffice.exe"); }},
    };
  }

  // Runs the module with a failure at the start of step AFailAt (0: none);
  // answers the failure's message, empty when it installed.
  std::string Run(const TModule& AModule, int AFailAt) {
    TDistFiles files;
    files.AddBuiltIn();
    TInstallSteps steps;
    int opened = 0;
    try {
      AModule.Install(files, steps, [&](const std::string&) {
        if (++opened == AFailAt) throw Exception(kInjected);
      });
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  TempDir Root{"qen-undo"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
  ScopedIs64BitOS Bits{false};
  ScopedWaits Quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                           .ServiceStartDeadline = std::chrono::seconds(10),
                           .ServiceRegistrationDeadline = std::chrono::seconds(5)}};
};

TEST_F(InstallUndoTest, AFailureAtEveryStepLeavesTheMachineAsItWas) {
  for (const TModule& module : Modules()) {
    SCOPED_TRACE(module.Name);
    // A clean machine: each step fails in turn until a run gets through.
    const std::string clean = MachineState(Root.str());
    int steps = 0;
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE("clean machine, failure at step " + std::to_string(failAt));
      const std::string message = Run(module, failAt);
      if (message.empty()) break;
      ++steps;
      EXPECT_NE(message.find(std::string("se detuvo en el paso")), std::string::npos) << message;
      EXPECT_NE(message.find(kInjected), std::string::npos) << message;
      EXPECT_EQ(MachineState(Root.str()), clean);
      EXPECT_FALSE(module.Detected());
      ASSERT_LT(failAt, 50) << "never got through";
    }
    ASSERT_GT(steps, 0);
    ASSERT_TRUE(module.Detected());

    // Over the installation just made: every step fails again, and the
    // earlier installation stays as it was.
    const std::string installed = MachineState(Root.str());
    for (int failAt = 1; failAt <= steps; ++failAt) {
      SCOPED_TRACE("over an earlier installation, failure at step " + std::to_string(failAt));
      EXPECT_NE(Run(module, failAt).find(kInjected), std::string::npos);
      EXPECT_EQ(MachineState(Root.str()), installed);
      EXPECT_TRUE(module.Detected());
    }
  }
}

}  // namespace
}  // namespace qen::test
