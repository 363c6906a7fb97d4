// What the ERP link's installer tests share, without any page: a
// distribution test server holding the link's archives (the two services as
// small scripts that register themselves with the service stand-in, the two
// SQL scripts, the .NET service's package with its configuration file), the
// central test server with the table where the link services record the
// initial load, the settings the installers read (distribution server,
// AccessToken), the golden files and the short waits.
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "core/Waits.h"
#include "dist_server/DistTestServer.h"
#include "platform/win/ServiceTable.h"
#include "support/TestFiles.h"
#include "support/TestSecrets.h"
#include "tests/fixtures/central_server/CentralTestServer.h"

namespace qen::test {

// A file of tests/wizard/golden/ (found from the source folder: the
// compiler cache may give __FILE__ relative to the build folder).
inline std::string GoldenFile(const std::string& name) {
  return ReadFile(std::string(QEN_SOURCE_DIR) + "/tests/wizard/golden/" + name);
}

inline const char* const kLinkToken = "0123456789ABCDEF";
inline const char* const kLinkApiHost = "api.qen-central.mx";

// The .NET service's configuration file as its package delivers it.
inline std::string DeliveredLinkConfig(const std::string& url = std::string("http://") + kLinkApiHost + ":8080/api/") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<configuration>\n"
         "  <connectionStrings>\n"
         "    <add name=\"AdminPAQ\" connectionString=\"Data Source=.;\" providerName=\"System.Data.SqlClient\"/>\n"
         "    <add name=\"Intelisis\" connectionString=\"Data Source=.;\" providerName=\"System.Data.SqlClient\"/>\n"
         "    <add name=\"SAP B1\" connectionString=\"Data Source=.;\" providerName=\"System.Data.SqlClient\"/>\n"
         "  </connectionStrings>\n"
         "  <applicationSettings>\n"
         "    <LinkService.Properties.Settings>\n"
         "      <setting name=\"Company2Trov\" serializeAs=\"String\">\n"
         "        <value>EMPRESA</value>\n"
         "      </setting>\n"
         "      <setting name=\"Erp2Trov\" serializeAs=\"String\">\n"
         "        <value>ERP</value>\n"
         "      </setting>\n"
         "      <setting name=\"UrlApiQEN\" serializeAs=\"String\">\n"
         "        <value>" + url + "</value>\n"
         "      </setting>\n"
         "    </LinkService.Properties.Settings>\n"
         "  </applicationSettings>\n"
         "</configuration>\n";
}

// A service executable that registers itself under its name when run with
// the registration arguments, and once started reports that it runs. The
// native service reads its name from its INI file, as the real one does;
// the .NET one names itself from ERP and host, with the identifier it is
// given. `tag` is echoed, so tests can tell the packages apart.
inline std::string NativeLinkService() {
  return "#!/bin/sh\n"
         "case \"$1\" in\n"
         "  /install) name=$(sed -n 's/^Name=//p' \"$(dirname \"$0\")/Trov.QEN.ERP.Link.Service.ini\" | tr -d '\\r')\n"
         "    exec \"$QEN_SC\" create \"$name\" -- \"$0\" run ;;\n"
         "  run) \"$QEN_SC\" report \"$QEN_SERVICE_NAME\" running; exec sleep 20 ;;\n"
         "esac\n";
}
inline std::string NetLinkService(const std::string& erpAndHost, const std::string& tag) {
  return "#!/bin/sh\n# " + tag +
         "\n"
         "case \"$1\" in\n"
         "  --install) exec \"$QEN_SC\" create \"LinkServiceQEN__" + erpAndHost + "__$3\" -- \"$0\" run ;;\n"
         "  run) \"$QEN_SC\" report \"$QEN_SERVICE_NAME\" running; exec sleep 20 ;;\n"
         "esac\n";
}

inline const char* const kTablesScript =
    "IF COL_LENGTH('Art', 'SincroID') IS NULL\n  ALTER TABLE [Art] ADD [SincroID] timestamp\nGO\n"
    "IF COL_LENGTH('Cte', 'SincroID') IS NULL\n  ALTER TABLE [Cte] ADD [SincroID] timestamp\nGO\n";
inline const char* const kTriggersScript =
    "CREATE TRIGGER [tgArtQEN] ON [Art] AFTER UPDATE AS\nBEGIN\n  SET NOCOUNT ON\nEND\nGO\n";

// Both .NET packages on the server, for the service named after
// erpAndHost; a config text replaces the delivered one (empty: none at all).
inline void PublishNetPackages(DistTestServer& server, const std::string& erpAndHost,
                               const std::string& config = DeliveredLinkConfig(),
                               const std::string& config64 = DeliveredLinkConfig()) {
  for (const char* top : {"LinkService_x86", "LinkService_x64"}) {
    const std::string folder = top;
    const std::string& text = folder == "LinkService_x86" ? config : config64;
    std::vector<std::pair<std::string, std::string>> entries = {
        {folder + "/LinkService.exe", NetLinkService(erpAndHost, folder)}, {folder + "/leeme.txt", folder}};
    if (!text.empty()) entries.push_back({folder + "/LinkService.exe.config", text});
    server.AddFile("Production/" + folder + ".zip", MakeZip(entries, {folder + "/LinkService.exe"}));
  }
}

// Every archive of the ERP link on a distribution test server; the .NET
// packages name the service after erpAndHost.
inline void PublishLinkArchives(DistTestServer& server, const std::string& erpAndHost) {
  for (const char* bits : {"32", "64"})
    server.AddFile(std::string("Production/Trov.QEN.ERP.Link.Service.") + bits + ".zip",
                   MakeZip({{"Trov.QEN.ERP.Link.Service.exe", NativeLinkService()}}, {"Trov.QEN.ERP.Link.Service.exe"}));
  server.AddFile("Production/uninstall.zip", MakeZip({{"uninstall.exe", "#!/bin/sh\necho desinstalar\n"}}));
  server.AddFile("Production/SincroIDScript.zip", MakeZip({{"SincroIDScript.sql", kTablesScript}}));
  server.AddFile("Production/CreateTriggers_QEN_TrovData.zip",
                 MakeZip({{"CreateTriggers_QEN_TrovData.sql", kTriggersScript}}));
  PublishNetPackages(server, erpAndHost);
}

// The distribution test server with every archive of the ERP link, and the
// settings the downloader and the installer read, for its lifetime.
class LinkDistServer {
public:
  LinkDistServer() : Folder("qen-link-dist") {
    Server = std::make_unique<DistTestServer>(DistTestServer::Options{Folder.str()});
    PublishLinkArchives(*Server, std::string("Intelisis__") + kLinkApiHost);
    TSettings::SetOverride(SettingKeys::CipherKey, Key);
    TSettings::SetOverride(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(Server->Settings().userName));
    TSettings::SetOverride(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Server->Settings().password));
    TSettings::SetOverride("DistServerCAFile", Server->CAFile());
    TSettings::SetOverride(SettingKeys::DistServerURL, Server->BaseUrl());
    TSettings::SetOverride(SettingKeys::AccessToken, kLinkToken);
  }
  ~LinkDistServer() { TSettings::ClearOverrides(); }

  void SetNetPackages(const std::string& erpAndHost, const std::string& config = DeliveredLinkConfig(),
                      const std::string& config64 = DeliveredLinkConfig()) {
    PublishNetPackages(*Server, erpAndHost, config, config64);
  }

  std::string Key = RandomHex(16);
  TempDir Folder;
  std::unique_ptr<DistTestServer> Server;
};

// The central test server with the table of the initial load and these
// (sequence, process) rows.
inline void FillInitialLoad(testing::CentralTestServer& central, const std::vector<std::pair<int, std::string>>& rows) {
  central.QueryScalar("DROP TABLE IF EXISTS [IntelisisTrov]");
  central.QueryScalar("CREATE TABLE [IntelisisTrov] ([Sequence] INTEGER, [ProcessName] VARCHAR(60))");
  for (const auto& [sequence, process] : rows)
    central.QueryScalar("INSERT INTO [IntelisisTrov] VALUES (" + std::to_string(sequence) + ", '" + process + "')");
}

// Ends the processes of every service the test started.
inline void StopStartedServices() {
  for (const win::ServiceRecord& r : win::ServiceTable::System().List())
    if (r.pid > 0) ::kill(r.pid, SIGTERM);
}

// Short waits for the link's tests: no registration pause, a quick poll of
// the initial load, and deadlines a stand-in meets at once. A service
// executable's registration keeps the installation's own deadline: it runs
// in a process of its own, which a busy two-core machine may start late.
inline TWaits LinkTestWaits() {
  TWaits w;
  w.ServiceRegistration = std::chrono::milliseconds(0);
  w.ServiceStartDeadline = std::chrono::seconds(15);
  w.LinkLoadPollInterval = std::chrono::milliseconds(50);
  w.LinkLoadStallDeadline = std::chrono::seconds(5);
  return w;
}

}  // namespace qen::test
