// The ERP link's installers without any window: the Intelisis one against
// the distribution test server, the recording SQL Server back-end (its
// statements as exact text), the service stand-in and the central test
// server; the other ERPs' one; and a table of failing steps.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "LinkInstallFixture.h"
#include "wizard/installation/AccessToken.h"
#include "common/ServiceHelpers.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/win/Registry.h"
#include "support/RecordingBackend.h"
#include "support/ScopedSystem.h"
#include "support/TestFiles.h"
#include "wizard/installation/DistDownloader.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/LinkInstaller.h"
#include "wizard/installation/LinkQENInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

const std::string kUninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QEN_Link_Produccion";

class LinkInstallTest : public ::testing::Test {
protected:
  void SetUp() override {
    Env = std::make_unique<ScopedEnv>("QEN_SYSTEM_ROOT", Root.str());
    Dist = std::make_unique<LinkDistServer>();
    Downloader = std::make_unique<TDistDownloader>();
    Downloader->LoadSettings();
    Central = std::make_unique<testing::CentralTestServer>(Root.str() + "/central");
    Central->Start();
    FillInitialLoad(*Central, {{1, "ExportArt"}, {2, "ExportCte"}, {3, "ExportCompanyCfg2"}});
  }
  void TearDown() override {
    StopStartedServices();
    Central.reset();
    Downloader.reset();
    Dist.reset();
    Env.reset();
  }

  TLinkInstallSetup Setup(const std::string& identifier = "Produccion") const {
    TLinkInstallSetup s;
    s.Base = Base();
    s.Identifier = identifier;
    s.Database = {drMSSQL, "sql01\\INTELISIS", "1433", "sa", "o'Brien;1", "Intelisis_Prod"};
    s.RemoteHost = "127.0.0.1";
    s.RemotePort = std::to_string(Central->Port());
    s.Company = "DEMO01";
    s.Version = "4600";
    s.AccessToken = kLinkToken;
    s.Now = EncodeDate(2026, 12, 14) + EncodeTime(10, 30, 0, 0);
    return s;
  }
  TLinkInstaller::DownloadEvent Download() {
    return [this](TDistFile& f, bool all) {
      Downloader->DownloadAndUnzip(f, {Dist->Server->BaseUrl(), "Production"}, all, true);
    };
  }
  // Runs one installation with a table of this system; the steps it opened.
  std::vector<std::string> Install(const TLinkInstallSetup& setup) {
    TDistFiles files;
    files.AddBuiltIn();
    TLinkInstaller installer(setup, files, nullptr, Download());
    std::vector<std::string> steps;
    installer.SetOnStep([&](const std::string& s, int, int) { steps.push_back(s); });
    installer.SetOnLoadProgress([&](int max, int position, const std::string&) { Load.emplace_back(max, position); });
    installer.SetOnBusy([&](bool busy) { Busy.push_back(steps.back() + (busy ? " busy" : " done")); });
    installer.Run();
    EXPECT_EQ(installer.Position(), installer.StepCount());
    return steps;
  }
  // The message, and the details behind it on a line of their own.
  static std::string Failure(const std::function<void()>& run) {
    try {
      run();
    } catch (const EExplainedError& e) {
      return std::string(e.what()) + "\n" + e.Details();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
  std::string Base() const { return Root.str() + "/Program Files/QEN"; }
  std::string ServiceFolder(const std::string& id = "Produccion") const { return Base() + "/LinkService/" + id; }
  std::string NetFolder(const std::string& id = "Produccion") const { return Base() + "/LinkServiceQEN/" + id; }
  static bool Running(const std::string& name) {
    auto r = win::ServiceTable::System().Find(name);
    return r && r->state == win::ServiceState::Running;
  }

  TempDir Root{"qen-link"};
  std::unique_ptr<ScopedEnv> Env;
  ScopedWaits Waits{LinkTestWaits()};
  ScopedIs64BitOS Bits{false};
  std::unique_ptr<LinkDistServer> Dist;
  std::unique_ptr<TDistDownloader> Downloader;
  std::unique_ptr<testing::CentralTestServer> Central;
  RecordingBackends Sql;
  std::vector<std::pair<int, int>> Load;
  std::vector<std::string> Busy;  // the busy bar's changes, after the step they fell in
};

TEST_F(LinkInstallTest, InstallsBothServicesAndWatchesTheLoadThrough) {
  const std::vector<std::string> expected = {
      "Descargando Binarios",         "Preparando base de datos...",   "Creando desencadenadores...",
      "Creando estructura de directorios...", "Copiando archivos...", "Configurando archivo Ini...",
      "Configurando archivo Config...", "Registrando servicio...",    "Iniciando servicio...",
      "Registrando la instalación...", "Sincronizando datos...",
  };
  EXPECT_EQ(Install(Setup()), expected);
  // The busy bar runs inside each script's step: a new step starts with a
  // plain bar.
  EXPECT_EQ(Busy, (std::vector<std::string>{"Preparando base de datos... busy", "Preparando base de datos... done",
                                            "Creando desencadenadores... busy", "Creando desencadenadores... done"}));

  // The two scripts, statement by statement, on one connection to the ERP.
  const std::vector<std::string> statements = {
      "<connect>",
      "SET LOCK_TIMEOUT 60000",
      "IF COL_LENGTH('Art', 'SincroID') IS NULL\n  ALTER TABLE [Art] ADD [SincroID] timestamp",
      "IF COL_LENGTH('Cte', 'SincroID') IS NULL\n  ALTER TABLE [Cte] ADD [SincroID] timestamp",
      "CREATE TRIGGER [tgArtQEN] ON [Art] AFTER UPDATE AS\nBEGIN\n  SET NOCOUNT ON\nEND",
      "<disconnect>",
  };
  EXPECT_EQ(Sql->Texts(), statements);

  // The native service's folder, files and INI file.
  EXPECT_EQ(ReadFile(ServiceFolder() + "/Trov.QEN.ERP.Link.Service.exe"), NativeLinkService());
  EXPECT_TRUE(fs::is_regular_file(ServiceFolder() + "/uninstall.exe"));
  EXPECT_TRUE(fs::is_directory(ServiceFolder() + "/Log"));
  std::string ini = GoldenFile("link-service.ini");
  ini.replace(ini.find("{central}"), 9, std::to_string(Central->Port()));
  EXPECT_EQ(ReadFile(ServiceFolder() + "/Trov.QEN.ERP.Link.Service.ini"), ini);

  // The .NET service's folder and its configuration file.
  EXPECT_EQ(ReadFile(NetFolder() + "/leeme.txt"), "LinkService_x86");
  EXPECT_TRUE(fs::is_directory(NetFolder() + "/logs"));
  EXPECT_EQ(ReadFile(NetFolder() + "/LinkService.exe.config"), GoldenFile("link-service-intelisis.exe.config"));
  EXPECT_FALSE(fs::exists(Base() + "/LinkServiceQEN_Tmp")) << "32-bit: no swap";

  // Both services registered under their names and running.
  EXPECT_TRUE(Running("QEN_Link_Produccion"));
  EXPECT_TRUE(Running(std::string("LinkServiceQEN__Intelisis__") + kLinkApiHost + "__Produccion"));

  // The uninstall entry.
  auto entry = win::RegistryHive::LocalMachine().ReadValue(kUninstallKey, "DisplayName");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->text, "QEN Link Produccion");

  // The load: 2 counted processes, the last sequence (3) fills the bar.
  ASSERT_FALSE(Load.empty());
  EXPECT_EQ(Load.front(), std::make_pair(2, 0));
  EXPECT_EQ(Load.back(), std::make_pair(2, 2));
}

// On a 64-bit system the 64-bit package ends up under the registered
// service, edited like the 32-bit one, with no temporary folder left; a
// second identifier leaves the first one's folders alone.
TEST_F(LinkInstallTest, OnA64BitSystemThe64BitPackageReplacesThe32BitOne) {
  Bits.Set(true);
  Install(Setup());
  EXPECT_EQ(ReadFile(NetFolder() + "/leeme.txt"), "LinkService_x64");
  EXPECT_NE(ReadFile(NetFolder() + "/LinkService.exe").find("LinkService_x64"), std::string::npos);
  EXPECT_EQ(ReadFile(NetFolder() + "/LinkService.exe.config"), GoldenFile("link-service-intelisis.exe.config"));
  EXPECT_TRUE(fs::is_directory(NetFolder() + "/logs"));
  EXPECT_FALSE(fs::exists(Base() + "/LinkServiceQEN_Tmp"));

  StopStartedServices();
  Install(Setup("Pruebas"));
  EXPECT_EQ(ReadFile(NetFolder("Pruebas") + "/leeme.txt"), "LinkService_x64");
  EXPECT_EQ(ReadFile(NetFolder() + "/leeme.txt"), "LinkService_x64");
  EXPECT_TRUE(fs::is_regular_file(ServiceFolder() + "/Trov.QEN.ERP.Link.Service.ini"));
  EXPECT_TRUE(fs::is_regular_file(NetFolder() + "/LinkService.exe.config"));
}

// Each failing step stops the run with a Spanish message naming it, and
// nothing after it is done: no uninstall entry, no service started.
TEST_F(LinkInstallTest, AFailedStepStopsWithItsNameAndReportsNothingInstalled) {
  struct Case {
    const char* name;
    std::function<void(TLinkInstallSetup&)> change;
    std::string message;
  } cases[] = {
      {"no access token", [](auto& s) { s.AccessToken.clear(); }, CheckAccessToken(std::nullopt)->Message},
      {"a lower-case access token", [](auto& s) { s.AccessToken = "0123456789abcdef"; },
       CheckAccessToken(std::nullopt)->Message},
      {"an access token of 17 digits", [](auto& s) { s.AccessToken = "0123456789ABCDEF0"; },
       CheckAccessToken(std::nullopt)->Message},
      {"no company", [](auto& s) { s.Company = " "; }, "La empresa es un valor requerido"},
      {"an archive missing on the server",
       [this](auto&) { Dist->Server->AddFile("Production/SincroIDScript.zip", "no es un zip"); },
       "SincroIDScript.zip"},
      // The engine's words go to the details.
      {"the tables script fails",
       [this](auto&) { Sql->FailOn("ALTER TABLE [Cte]", "Invalid object name 'Cte'."); },
       "se detuvo en el paso \"Preparando base de datos...\" (2 de 11): la base de datos no aceptó una de sus "
       "instrucciones (los detalles dicen cuál y por qué). Revise que la base de datos y el usuario sean los "
       "indicados y que el usuario pueda modificarla.\nScript statement at line 4 failed: Invalid object name 'Cte'."},
      {"the triggers script fails",
       [this](auto&) { Sql->FailOn("CREATE TRIGGER", "There is already an object named 'tgArtQEN'."); },
       "\nScript statement at line 1 failed: There is already an object named"},
      {"the config file lacks the company setting",
       [this](auto&) {
         std::string config = DeliveredLinkConfig();
         config.replace(config.find("Company2Trov"), 12, "Company3Trov");
         Dist->SetNetPackages(std::string("Intelisis__") + kLinkApiHost, config);
       },
       "se detuvo en el paso \"Configurando archivo Config...\" (7 de 11)"},
      {"the .NET service names itself otherwise",
       [this](auto&) { Dist->SetNetPackages("Intelisis__otro.host"); },
       "se detuvo en el paso \"Registrando servicio...\" (8 de 11): No se pudo instalar el servicio "
       "\"LinkServiceQEN__Intelisis__api.qen-central.mx__Produccion\""},
      {"the central server does not answer",
       [](auto& s) { s.RemotePort = std::to_string(ClosedPort()); },
       "se detuvo en el paso \"Sincronizando datos...\" (11 de 11)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLinkInstallSetup setup = Setup();
    c.change(setup);
    const std::string error = Failure([&] { Install(setup); });
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Whatever the step, what the run made is undone.
    EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(kUninstallKey));
    EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Link_Produccion"));
    EXPECT_FALSE(fs::exists(NetFolder()));
    EXPECT_FALSE(fs::exists(ServiceFolder()));
    // Back to a clean machine and a whole distribution for the next case.
    StopStartedServices();
    fs::remove_all(Base());
    fs::remove_all(win::ServiceTable::DefaultPath());
    Dist.reset();  // its settings go before the next server's are set
    Dist = std::make_unique<LinkDistServer>();
    Downloader->LoadSettings();
    Sql->Clear();
  }
}

// A failed swap to the 64-bit package stops with an error; the run is
// undone: on a clean machine nothing of the link stays, and over an earlier
// 32-bit installation its package, configuration, service and uninstall
// entry stay as they were.
TEST_F(LinkInstallTest, AFailedSwapIsUndoneWithTheRestOfTheRun) {
  Bits.Set(true);
  Dist->SetNetPackages(std::string("Intelisis__") + kLinkApiHost, DeliveredLinkConfig(), "");
  std::string error = Failure([&] { Install(Setup()); });
  EXPECT_NE(error.find("se detuvo en el paso \"Registrando servicio...\""), std::string::npos) << error;
  EXPECT_NE(error.find("no se pudo cambiar al paquete de 64 bits"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(NetFolder()));
  EXPECT_FALSE(fs::exists(Base() + "/LinkServiceQEN_Tmp"));
  EXPECT_FALSE(ServiceExists("127.0.0.1", "LinkServiceQEN__Intelisis__api.qen-central.mx__Produccion"));
  EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(kUninstallKey));

  Bits.Set(false);
  Install(Setup());
  Bits.Set(true);
  error = Failure([&] { Install(Setup()); });
  EXPECT_NE(error.find("no se pudo cambiar al paquete de 64 bits"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(NetFolder() + "/leeme.txt"), "LinkService_x86");
  EXPECT_EQ(ReadFile(NetFolder() + "/LinkService.exe.config"), GoldenFile("link-service-intelisis.exe.config"));
  EXPECT_FALSE(fs::exists(Base() + "/LinkServiceQEN_Tmp"));
  EXPECT_TRUE(ServiceExists("127.0.0.1", "LinkServiceQEN__Intelisis__api.qen-central.mx__Produccion"));
  EXPECT_TRUE(win::RegistryHive::LocalMachine().KeyExists(kUninstallKey));
}

// Yes to the close question while the load is watched: the watch stops
// silently and the installation is undone like a failed one.
TEST_F(LinkInstallTest, CancelWhileWatchingTheLoadStopsSilently) {
  FillInitialLoad(*Central, {{1, "ExportArt"}, {0, "ExportCte"}});
  std::atomic<bool> cancel{false};
  TDistFiles files;
  files.AddBuiltIn();
  TLinkInstaller installer(Setup(), files, &cancel, Download());
  installer.SetOnLoadProgress([&](int, int, const std::string&) { cancel = true; });
  EXPECT_THROW(installer.Run(), EAbort);
  EXPECT_EQ(installer.Position(), installer.StepCount());
  EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Link_Produccion"));
  EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(kUninstallKey));
  EXPECT_FALSE(fs::exists(ServiceFolder()));
}

// The other ERPs: only the .NET service, named with the ERP and the host's
// dots as underscores; no scripts, no INI file, no uninstall entry.
TEST_F(LinkInstallTest, TheOtherERPsInstallOnlyTheNetService) {
  Dist->SetNetPackages("SAP B1__api_qen-central_mx");
  TDistFiles files;
  files.AddBuiltIn();
  TLinkNetServiceSetup setup;
  setup.Base = Base();
  setup.Identifier = "Produccion";
  setup.Config = {"SAP B1", "sql02", "SBO_Demo", "manager", "B1"};
  TLinkQENInstaller installer(setup, files, nullptr, Download());
  std::vector<std::string> steps;
  installer.SetOnStep([&](const std::string& s, int, int) { steps.push_back(s); });
  installer.Run();
  EXPECT_EQ(steps, (std::vector<std::string>{"Descargando Binarios", "Creando estructura de directorios...",
                                             "Copiando archivos...", "Configurando archivo Config...",
                                             "Registrando servicio...", "Iniciando servicio..."}));
  EXPECT_EQ(installer.NetService().ServiceName(), "LinkServiceQEN__SAP B1__api_qen-central_mx__Produccion");
  EXPECT_TRUE(Running("LinkServiceQEN__SAP B1__api_qen-central_mx__Produccion"));
  EXPECT_EQ(ReadFile(NetFolder() + "/LinkService.exe.config"), GoldenFile("link-service-sap-b1.exe.config"));
  EXPECT_TRUE(Sql->Texts().empty());
  EXPECT_FALSE(fs::exists(ServiceFolder()));
  EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(kUninstallKey));
}

}  // namespace
}  // namespace qen::test
