// The six module installations as the installer tests run them, without any
// page or server of distribution files: each module's installer with fixed
// values, its downloads put in the download cache by hand, and the module
// page's answer to whether it is installed. A second pass installs the same
// identifier with other values and other file contents, so that an undo
// that does not put the earlier installation back shows.
//
// The central engine creates its database on the test MariaDB server; the
// ERP link watches its initial load on a central test server and runs its
// scripts on a recording SQL Server. Everything else stays below the system
// root.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CentralDistribution.h"
#include "ServiceScripts.h"
#include "StoreLoadFixture.h"
#include "common/ServiceHelpers.h"
#include "common/Settings.h"
#include "connections/Connections.h"
#include "core/Codec.h"
#include "platform/win/ServiceTable.h"
#include "support/MySqlEnv.h"
#include "support/RecordingBackend.h"
#include "support/ScopedSystem.h"
#include "support/TestNames.h"
#include "support/TestFiles.h"
#include "tests/fixtures/central_server/CentralTestServer.h"
#include "wizard/installation/CentralEngineInstaller.h"
#include "wizard/installation/ClientPaths.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/LinkInstaller.h"
#include "wizard/installation/LinkQENInstaller.h"
#include "wizard/installation/ModuleSelectionChecks.h"
#include "wizard/installation/POSInstaller.h"
#include "wizard/installation/StoreServerInstaller.h"
#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

namespace qen::test {

// The .NET link service's configuration file as its package delivers it.
inline constexpr const char* kNetConfig =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<configuration>\n"
    "  <connectionStrings><add name=\"Intelisis\" connectionString=\"Data Source=.;\"/></connectionStrings>\n"
    "  <applicationSettings><LinkService.Properties.Settings>\n"
    "    <setting name=\"Company2Trov\"><value>EMPRESA</value></setting>\n"
    "    <setting name=\"Erp2Trov\"><value>ERP</value></setting>\n"
    "    <setting name=\"UrlApiQEN\"><value>http://api.qen.mx:8080/api/</value></setting>\n"
    "  </LinkService.Properties.Settings></applicationSettings>\n"
    "</configuration>\n";

inline constexpr const char* kModuleToken = "0123456789ABCDEF";

// Where the modules install and what they reach.
struct TModuleContext {
  std::string Root;         // the system root
  int CentralPort = 0;      // the central test server (the ERP link's watch)
  std::string DatabaseName; // the central engine's database on the test MariaDB
};

// What one run gets: the pass (0 the first installation, 1 another one over
// it with other values), the cancel flag and the listeners.
struct TModuleRun {
  int Pass = 0;
  const std::atomic<bool>* Cancel = nullptr;
  TInstallRun::StepEvent OnStep;
  TInstallRun::TextEvent OnUndo;
};

struct TModule {
  std::string Name;
  std::function<void(const TModuleRun&)> Install;
  // Whether the module page counts the module as installed (the ERP links,
  // which it does not look for: whether their service is registered).
  std::function<bool()> Detected;
  bool UsesDatabase = false;
  // Whether the module page looks for it (the ERP links it does not).
  bool Looked = true;
};

// Puts a distribution file in the download cache as a download would: the
// services as scripts that register themselves, a whole archive (the .NET
// package) as its folder, the schema as the fixture schema, the rest as
// text that differs from pass to pass.
inline void FakeDownload(TDistFiles& AFiles, TDistFile& AFile, bool AUnzipAll, const std::string& ANetService,
                         int APass) {
  namespace fs = std::filesystem;
  const std::string pass = " (pasada " + std::to_string(APass) + ")";
  if (AUnzipAll) {
    std::string top = AFile.Name;
    if (top.size() > 4 && top.compare(top.size() - 4, 4, ".zip") == 0) top.resize(top.size() - 4);
    const std::string folder = DistCacheFolder() + AFile.OriginalName + "/" + top;
    fs::create_directories(folder);
    WriteFile(folder + "/LinkService.exe", NetServiceScript(ANetService));
    WriteFile(folder + "/LinkService.exe.config", kNetConfig);
    WriteFile(folder + "/leeme.txt", "paquete" + pass);
    AFile.Downloaded = true;
    AFile.UnzippedFolder = true;
    return;
  }
  static const std::pair<const char*, const char*> services[] = {{"local", "Trov.QEN.ERP.Local.Service.ini"},
                                                                  {"link", "Trov.QEN.ERP.Link.Service.ini"},
                                                                  {"remote", "Trov.QEN.ERP.Remote.Service.ini"},
                                                                  {"packet", "Trov.QEN.ERP.Packet.Service.ini"}};
  std::string content = "contenido de " + AFile.ID + pass;
  for (const auto& [id, ini] : services)
    if (AFile.ID == id) content = ServiceScript(ini) + "# " + pass + "\n";
  // The central database is made at every step's failure: a small schema.
  if (AFile.ID == "schema") content = SmallCentralSchema();
  WriteFile(AFiles.GetTempPathFile(AFile.ID), content);
  WriteFile(AFiles.GetTempPathFileZip(AFile.ID), "archivo de " + AFile.ID + pass);
  AFile.Downloaded = true;
  AFile.UnzippedFile = true;
}

// The central engine's connection to the test MariaDB server (the second
// one, which tells database names apart by case, with "QEN_MYSQL2").
inline std::unique_ptr<TConnection> TestMySqlConnection(const std::string& APrefix = "QEN_MYSQL") {
  const db::MySqlSettings s = db::test::MySqlSettingsFromEnv(APrefix);
  auto connection = std::make_unique<TConnection>();
  connection->SetDriver("MySQL");
  connection->SetServer(s.Server);
  connection->SetPort(s.Port);
  connection->SetUsername(s.Username);
  connection->SetPassword(s.Password);
  return connection;
}

inline std::vector<TModule> ModuleInstallations(const TModuleContext& c) {
  const std::string local = c.Root + "/local";
  const std::string desktop = c.Root + "/Escritorio";
  const std::string programFiles = c.Root + "/Program Files";
  // Each run has its own table of files, as each wizard start does.
  const auto files = [] {
    auto table = std::make_shared<TDistFiles>();
    table->AddBuiltIn();
    return table;
  };
  const auto listen = [](TModuleInstaller& installer, const TModuleRun& run) {
    installer.SetOnStep(run.OnStep);
    installer.SetOnUndo(run.OnUndo);
  };
  return {
      {"point of sale",
       [=](const TModuleRun& run) {
         auto table = files();
         TPOSInstaller installer({local, "Produccion", "tienda", run.Pass ? "217" : "216", 2,
                                  run.Pass ? "CAJA02" : "CAJA01", "Ticket", desktop},
                                 *table, run.Cancel, [&](TDistFile& f) { FakeDownload(*table, f, false, "", run.Pass); });
         listen(installer, run);
         installer.Run();
       },
       [=] {
         return ClientExecutableExists(local, "Produccion", "POS", TPOSInstaller::ExecutableName) &&
                InstallationEnded({"QEN_POS_Produccion"});
       }},
      {"ZiziZivovu Dadiraz",
       [=](const TModuleRun& run) {
         auto table = files();
         TZiziZivovuDadirazSetup setup;
         setup.LocalPath = local;
         setup.Identifier = "Produccion";
         setup.InstallationName = "QEN_DaroDoveziVido_Produccion";
         setup.DesktopFolder = desktop;
         setup.Values = {"tienda", run.Pass ? "217" : "216", "central", "211", "7", "Ticket"};
         TZiziZivovuDadirazInstaller installer(setup, *table, run.Cancel,
                                               [&](TDistFile& f) { FakeDownload(*table, f, false, "", run.Pass); });
         listen(installer, run);
         installer.Run();
       },
       [=] {
         return ClientExecutableExists(local, "Produccion", "DaroDoveziVido", "Qen.BackOffice.exe") &&
                InstallationEnded({"QEN_DaroDoveziVido_Produccion"});
       }},
      {"store server",
       [=](const TModuleRun& run) {
         auto table = files();
         TStoreServerInstallParams p;
         p.ProgramFiles = programFiles;
         p.Identifier = "Produccion";
         p.ServiceName = "QEN_Local_Produccion";
         p.ServicePort = "216";
         p.CentralHost = "central";
         p.CentralPort = run.Pass ? "212" : "211";
         p.StoreID = 4;
         p.Database = {drSQLite, "", "", "", "", "QEN_Local_Produccion"};
         p.SystemFolder = c.Root + "/Windows/SysWOW64";
         p.AccessToken = kModuleToken;
         p.ProgramFolder = c.Root + "/programa";
         RecordingLoadView view;
         TStoreServerInstaller installer(p, *table, run.Cancel,
                                         [&](TDistFile& f) { FakeDownload(*table, f, false, "", run.Pass); }, view);
         // The load makes the store database.
         installer.SetLoad([pass = run.Pass](const TStoreDatabaseLoadParams& params, TStoreDatabaseLoadView&) {
           WriteFile(TStoreServerInstaller::SQLiteDatabaseOf(params.ServiceFolder, params.DatabaseName),
                     "tienda " + std::to_string(pass));
         });
         listen(installer, run);
         installer.Run();
       },
       [] {
         return ServiceExists("127.0.0.1", "QEN_Local_Produccion") && InstallationEnded({"QEN_Local_Produccion"});
       }},
      {"ERP link for other ERPs",
       [=](const TModuleRun& run) {
         auto table = files();
         TLinkNetServiceSetup setup;
         setup.Base = programFiles + "/QEN";
         setup.Identifier = "Produccion";
         setup.Config = {"SAP B1", "sql02", run.Pass ? "SBO_Otra" : "SBO_Demo", "manager", "B1"};
         TLinkQENInstaller installer(setup, *table, run.Cancel, [&](TDistFile& f, bool all) {
           FakeDownload(*table, f, all, "LinkServiceQEN__SAP B1__api_qen_mx", run.Pass);
         });
         listen(installer, run);
         installer.Run();
       },
       [] { return ServiceExists("127.0.0.1", "LinkServiceQEN__SAP B1__api_qen_mx__Produccion"); }, false, false},
      {"ERP link with Intelisis",
       [=](const TModuleRun& run) {
         auto table = files();
         TLinkInstallSetup setup;
         setup.Base = programFiles + "/QEN";
         setup.Identifier = "Produccion";
         setup.Database = {drMSSQL, "sql01", "1433", "sa", "clave", "Intelisis_Prod"};
         setup.RemoteHost = "127.0.0.1";
         setup.RemotePort = std::to_string(c.CentralPort);
         setup.Company = run.Pass ? "DEMO02" : "DEMO01";
         setup.Version = "4600";
         setup.AccessToken = kModuleToken;
         TLinkInstaller installer(setup, *table, run.Cancel, [&](TDistFile& f, bool all) {
           FakeDownload(*table, f, all, "LinkServiceQEN__Intelisis__api.qen.mx", run.Pass);
         });
         listen(installer, run);
         installer.Run();
       },
       [] {
         return ServiceExists("127.0.0.1", "QEN_Link_Produccion") ||
                ServiceExists("127.0.0.1", "LinkServiceQEN__Intelisis__api.qen.mx__Produccion");
       },
       false, false},
      {"central engine",
       [=](const TModuleRun& run) {
         auto table = files();
         TCentralEngineSetup setup;
         setup.ProgramFilesFolder = programFiles;
         setup.ProgramFolder = c.Root + "/programa";
         setup.Identifier = "Produccion";
         setup.ServicePort = run.Pass ? "213" : "212";
         const db::MySqlSettings s = db::test::MySqlSettingsFromEnv();
         setup.Database = {drMySQL, s.Server, std::to_string(s.Port), s.Username, s.Password, c.DatabaseName};
         setup.AccessToken = kModuleToken;
         // The first installation creates the database; the next one uses it.
         setup.CreateDatabase = run.Pass == 0;
         TCentralEngineInstaller installer(
             setup, *table, run.Cancel, [&](TDistFile& f) { FakeDownload(*table, f, false, "", run.Pass); });
         listen(installer, run);
         installer.Run();
       },
       [] {
         return ServiceExists("127.0.0.1", "QEN_Remote_Produccion") &&
                InstallationEnded({"QEN_Remote_Produccion", "QEN_Packet_Produccion"});
       },
       true},
  };
}

// The modules by name, in the order ModuleInstallations gives them.
inline constexpr const char* kModuleNames[] = {"point of sale",         "ZiziZivovu Dadiraz",
                                               "store server",          "ERP link for other ERPs",
                                               "ERP link with Intelisis", "central engine"};

inline TModule ModuleNamed(const TModuleContext& AContext, const std::string& AName) {
  for (TModule& module : ModuleInstallations(AContext))
    if (module.Name == AName) return module;
  throw std::invalid_argument("no module named " + AName);
}


// Whether the test MariaDB server holds the database.
inline bool TestDatabaseExists(const std::string& AName) {
  std::unique_ptr<TConnection> params = TestMySqlConnection();
  std::unique_ptr<TDataBaseConnection> db = params->CreateDBConnection();
  db->Open();
  std::vector<std::string> names;
  db->GetDatabaseNames(names);
  db->Close();
  for (const std::string& n : names)
    if (SameText(n, AName)) return true;
  return false;
}

inline void DropTestDatabaseNamed(const std::string& AName) {
  std::unique_ptr<TConnection> params = TestMySqlConnection();
  std::unique_ptr<TDataBaseConnection> db = params->CreateDBConnection();
  db->SetNoUseParamsForExecute(true);
  db->Open();
  db::test::DropTestDatabase([&](const std::string& sql) { db->Execute(sql); }, AName);
  db->Close();
}

// A machine of its own under a new system root, short waits, the ERP
// link's central test server and recording SQL Server, the access token,
// and a central database name of this test's own.
class ModuleInstallationTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(Root.str() + "/Windows/SysWOW64");
    std::filesystem::create_directories(Root.str() + "/programa");
    // The journals' folder is the wizard's own; its first run makes it.
    std::filesystem::create_directories(InstallJournalFolder());
    Central = std::make_unique<testing::CentralTestServer>(Root.str() + "/central");
    Central->Start();
    Central->QueryScalar("DROP TABLE IF EXISTS [IntelisisTrov]");
    Central->QueryScalar("CREATE TABLE [IntelisisTrov] ([Sequence] INTEGER, [ProcessName] VARCHAR(60))");
    Central->QueryScalar("INSERT INTO [IntelisisTrov] VALUES (1, 'ExportArt')");
  }
  void TearDown() override {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List()) RemoveInstalledService(r.name);
    Central.reset();
    DropTestDatabaseNamed(Context().DatabaseName);
  }

  TModuleContext Context() const {
    return {Root.str(), Central ? Central->Port() : 0, "QEN_Instalacion_" + std::to_string(::getpid())};
  }

  TempDir Root{"qen-modules"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
  ScopedEnv Token{"QEN_ACCESS_TOKEN", kModuleToken};
  // The ERP links swap to their 64-bit package as on most machines.
  ScopedIs64BitOS Bits{true};
  ScopedWaits Quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                           .ServiceStartDeadline = std::chrono::seconds(10),
                           .LinkLoadPollInterval = std::chrono::milliseconds(20)}};
  RecordingBackends Sql{true};  // the ERP's SQL Server
  std::unique_ptr<testing::CentralTestServer> Central;
};

}  // namespace qen::test
