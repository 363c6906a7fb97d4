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
#include "ServiceScripts.h"
#include "StoreLoadFixture.h"
#include "common/ServiceHelpers.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/win/ServiceTable.h"
#include "support/RecordingBackend.h"
#include "support/ScopedSystem.h"
#include "support/TestFiles.h"
#include "wizard/installation/ClientPaths.h"
#include "wizard/installation/DistFiles.h"
#include "tests/fixtures/central_server/CentralTestServer.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/LinkInstaller.h"
#include "wizard/installation/LinkQENInstaller.h"
#include "wizard/installation/POSInstaller.h"
#include "wizard/installation/StoreServerInstaller.h"
#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

const char* const kInjected = "falla inyectada";

// The .NET link service's configuration file as its package delivers it.
const char* const kNetConfig =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<configuration>\n"
    "  <connectionStrings><add name=\"Intelisis\" connectionString=\"Data Source=.;\"/></connectionStrings>\n"
    "  <applicationSettings><LinkService.Properties.Settings>\n"
    "    <setting name=\"Company2Trov\"><value>EMPRESA</value></setting>\n"
    "    <setting name=\"Erp2Trov\"><value>ERP</value></setting>\n"
    "    <setting name=\"UrlApiQEN\"><value>http://api.qen.mx:8080/api/</value></setting>\n"
    "  </LinkService.Properties.Settings></applicationSettings>\n"
    "</configuration>\n";

// Puts a distribution file in the download cache as a download would,
// without a server: the services as scripts that register themselves, a
// whole archive (the .NET package) as its folder, the rest as text.
void FakeDownload(TDistFiles& AFiles, TDistFile& AFile, bool AUnzipAll, const std::string& ANetService) {
  if (AUnzipAll) {
    std::string top = AFile.Name;
    if (top.size() > 4 && top.compare(top.size() - 4, 4, ".zip") == 0) top.resize(top.size() - 4);
    const std::string folder = DistCacheFolder() + AFile.OriginalName + "/" + top;
    fs::create_directories(folder);
    WriteFile(folder + "/LinkService.exe", NetServiceScript(ANetService));
    WriteFile(folder + "/LinkService.exe.config", kNetConfig);
    AFile.Downloaded = true;
    return;
  }
  if (AFile.ID == "local") {
    WriteFile(AFiles.GetTempPathFile(AFile.ID), ServiceScript("Trov.QEN.ERP.Local.Service.ini"));
  } else if (AFile.ID == "link") {
    WriteFile(AFiles.GetTempPathFile(AFile.ID), ServiceScript("Trov.QEN.ERP.Link.Service.ini"));
  } else {
    WriteFile(AFiles.GetTempPathFile(AFile.ID), "contenido de " + AFile.ID);
  }
  WriteFile(AFiles.GetTempPathFileZip(AFile.ID), "archivo de " + AFile.ID);
  AFile.Downloaded = true;
}

// One module: runs its installation with the step listener given, and
// answers whether the module page would count it as installed.
struct TModule {
  const char* Name;
  int Steps;  // how many steps a whole installation opens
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
         14,
         [this](TDistFiles& files, TInstallSteps& steps, const TInstallRun::TextEvent& onStep) {
           TPOSInstaller installer({Local(), "Produccion", "tienda", "216", 2, "CAJA01", "Ticket", Desktop()}, files,
                                   steps, [&](TDistFile& f) { FakeDownload(files, f, false, ""); });
           installer.SetOnStep(onStep);
           installer.Run();
         },
         [this] { return ClientExecutableExists(Local(), "Produccion", "POS", TPOSInstaller::ExecutableName); }},
        {"ZiziZivovu Dadiraz",
         7,
         [this](TDistFiles& files, TInstallSteps& steps, const TInstallRun::TextEvent& onStep) {
           TZiziZivovuDadirazSetup setup;
           setup.LocalPath = Local();
           setup.Identifier = "Produccion";
           setup.InstallationName = "QEN_DaroDoveziVido_Produccion";
           setup.DesktopFolder = Desktop();
           setup.Values = {"tienda", "216", "central", "211", "7", "Ticket"};
           TZiziZivovuDadirazInstaller installer(setup, files, steps, [&](TDistFile& f) { FakeDownload(files, f, false, ""); });
           installer.SetOnStep(onStep);
           installer.Run();
         },
         [this] { return ClientExecutableExists(Local(), "Produccion", "DaroDoveziVido", "Qen.BackOffice.exe"); }},
        {"store server",
         8,
         [this](TDistFiles& files, TInstallSteps& steps, const TInstallRun::TextEvent& onStep) {
           TStoreServerInstallParams p;
           p.ProgramFiles = Root.str() + "/Program Files";
           p.Identifier = "Produccion";
           p.ServiceName = "QEN_Local_Produccion";
           p.ServicePort = "216";
           p.CentralHost = "central";
           p.CentralPort = "211";
           p.StoreID = 4;
           p.Database = {drSQLite, "", "", "", "", "QEN_Local_Produccion"};
           p.SystemFolder = Root.str() + "/Windows/SysWOW64";
           p.AccessToken = "0123456789ABCDEF";
           p.ProgramFolder = Root.str() + "/programa";
           RecordingLoadView view;
           TStoreServerInstaller installer(p, files, steps, [&](TDistFile& f) { FakeDownload(files, f, false, ""); },
                                           view);
           // The load makes the store database.
           installer.SetLoad([](const TStoreDatabaseLoadParams& params, TStoreDatabaseLoadView&) {
             WriteFile(TStoreServerInstaller::SQLiteDatabaseOf(params.ServiceFolder, params.DatabaseName), "tienda");
           });
           installer.SetOnStep(onStep);
           installer.Run();
         },
         [] { return ServiceExists("127.0.0.1", "QEN_Local_Produccion"); }},
        {"ERP link for other ERPs",
         6,
         [this](TDistFiles& files, TInstallSteps& steps, const TInstallRun::TextEvent& onStep) {
           TLinkNetServiceSetup setup;
           setup.Base = Root.str() + "/Program Files/QEN";
           setup.Identifier = "Produccion";
           setup.Config = {"SAP B1", "sql02", "SBO_Demo", "manager", "B1"};
           TLinkQENInstaller installer(setup, files, steps, [&](TDistFile& f, bool all) {
             FakeDownload(files, f, all, "LinkServiceQEN__SAP B1__api_qen_mx");
           });
           installer.SetOnStep(onStep);
           installer.Run();
         },
         [] { return ServiceExists("127.0.0.1", "LinkServiceQEN__SAP B1__api_qen_mx__Produccion"); }},
        {"ERP link with Intelisis",
         11,
         [this](TDistFiles& files, TInstallSteps& steps, const TInstallRun::TextEvent& onStep) {
           TLinkInstallSetup setup;
           setup.Base = Root.str() + "/Program Files/QEN";
           setup.Identifier = "Produccion";
           setup.Database = {drMSSQL, "sql01", "1433", "sa", "clave", "Intelisis_Prod"};
           setup.RemoteHost = "127.0.0.1";
           setup.RemotePort = std::to_string(Central->Port());
           setup.Company = "DEMO01";
           setup.Version = "4600";
           setup.AccessToken = "0123456789ABCDEF";
           TLinkInstaller installer(setup, files, steps, [&](TDistFile& f, bool all) {
             FakeDownload(files, f, all, "LinkServiceQEN__Intelisis__api.qen.mx");
           });
           installer.SetOnStep(onStep);
           installer.Run();
         },
         [] {
           return ServiceExists("127.0.0.1", "QEN_Link_Produccion") ||
                  ServiceExists("127.0.0.1", "LinkServiceQEN__Intelisis__api.qen.mx__Produccion");
         }},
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

  void SetUp() override {
    std::filesystem::create_directories(Root.str() + "/Windows/SysWOW64");
    std::filesystem::create_directories(Root.str() + "/programa");
    Central = std::make_unique<testing::CentralTestServer>(Root.str() + "/central");
    Central->Start();
    Central->QueryScalar("DROP TABLE IF EXISTS [IntelisisTrov]");
    Central->QueryScalar("CREATE TABLE [IntelisisTrov] ([Sequence] INTEGER, [ProcessName] VARCHAR(60))");
    Central->QueryScalar("INSERT INTO [IntelisisTrov] VALUES (1, 'ExportArt')");
  }
  void TearDown() override {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List()) RemoveInstalledService(r.name);
    Central.reset();
  }

  TempDir Root{"qen-undo"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
  ScopedIs64BitOS Bits{false};
  ScopedWaits Quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                           .ServiceStartDeadline = std::chrono::seconds(10),
                           .ServiceRegistrationDeadline = std::chrono::seconds(5),
                           .LinkLoadPollInterval = std::chrono::milliseconds(20)}};
  RecordingBackends Sql;  // the ERP's SQL Server
  std::unique_ptr<testing::CentralTestServer> Central;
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
      ASSERT_NE(message.find(kInjected), std::string::npos) << message;
      EXPECT_EQ(MachineState(Root.str()), clean);
      EXPECT_FALSE(module.Detected());
      ASSERT_LT(failAt, 50) << "never got through";
    }
    ASSERT_EQ(steps, module.Steps);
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
