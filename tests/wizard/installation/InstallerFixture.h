// What the installers' tests share with the page tests of the same modules,
// without any window: the distribution test server with the settings the
// downloader reads, a fresh system root, and each module's archives on the
// server.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/BackgroundExecution.h"
#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "core/Waits.h"
#include "dist_server/DistTestServer.h"
#include "platform/win/ServiceTable.h"
#include "support/ScopedSystem.h"
#include "support/TestFiles.h"
#include "support/TestSecrets.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/POSInstaller.h"
#include "wizard/installation/StoreServerInstaller.h"
#include "wizard/installation/ZiziZivovuDadirazChecks.h"

namespace qen::test {

// The distribution test server in a folder of its own; the settings the
// downloader reads (cipher key, user, password, CA file, address) point at
// it until it ends.
class DistServerFixture {
public:
  explicit DistServerFixture(const char* AFolderPrefix)
      : Folder(AFolderPrefix), Server(std::make_unique<DistTestServer>(DistTestServer::Options{Folder.str()})) {
    TSettings::SetOverride(SettingKeys::CipherKey, Key);
    TSettings::SetOverride(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(Server->Settings().userName));
    TSettings::SetOverride(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Server->Settings().password));
    TSettings::SetOverride("DistServerCAFile", Server->CAFile());
    TSettings::SetOverride(SettingKeys::DistServerURL, Server->BaseUrl());
  }
  ~DistServerFixture() { TSettings::ClearOverrides(); }
  DistServerFixture(const DistServerFixture&) = delete;
  DistServerFixture& operator=(const DistServerFixture&) = delete;

  std::string Key = RandomHex(16);
  TempDir Folder;
  std::unique_ptr<DistTestServer> Server;
};

// A fresh system root for one test (the service table, registry and folders
// are the test's own) and no registration pause.
class SystemRootTest : public ::testing::Test {
protected:
  TempDir RootDir{"qen-installer"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", RootDir.str()};
  std::string Root = RootDir.str();
  ScopedWaits NoWaits{TWaits{.ServiceRegistration = std::chrono::milliseconds(0)}};
};

// ---- The point of sale

// Every file the client needs, as small archives whose first entry says
// which file it is; the client's "executable" is a small script.
inline std::string POSContent(const std::string& AId) {
  if (AId == "pos") return "#!/bin/sh\necho punto de venta\n";
  return "contenido de " + AId;
}

inline void AddPOSArchives(DistTestServer& AServer) {
  TDistFiles table;
  table.AddBuiltIn();
  for (const std::string& id : TPOSInstaller::FileIDs())
    AServer.AddFile("Production/" + table.GetByID(id)->Name, MakeZip({{"entrada", POSContent(id)}}));
}

// ---- ZiziZivovu Dadiraz

inline const std::string kBackOfficeClient = "#!/bin/sh\necho ZiziZivovu Dadiraz\n";
inline const std::string kBackOfficeUninstaller = "#!/bin/sh\necho desinstalar\n";

// The client's and the uninstaller's archives.
inline void AddBackOfficeArchives(DistTestServer& AServer) {
  AServer.AddFile("Production/Qen.BackOffice.zip", MakeZip({{"Qen.BackOffice.exe", kBackOfficeClient}}));
  AServer.AddFile("Production/uninstall.zip", MakeZip({{"uninstall.exe", kBackOfficeUninstaller}}));
}

// Values that pass every check of the parameters page.
inline TZiziZivovuDadirazValues GoodBackOfficeValues() {
  TZiziZivovuDadirazValues v;
  v.LocalServer = "tienda-centro";
  v.LocalPort = "216";
  v.RemoteServer = "central.tienda.mx";
  v.RemotePort = "211";
  v.StoreID = "7";
  v.Printer = "Ticket Epson TM-T20";
  return v;
}

// ---- The store server

// The store service: "/install /silent" registers it under the name of its
// INI file, as the real service reads its own; "run" reports running.
inline constexpr const char* kStoreServiceScript =
    "#!/bin/sh\n"
    "name=$(sed -n 's/^Name=//p' \"$(dirname \"$0\")/Trov.QEN.ERP.Local.Service.ini\" | tr -d '\\r' | head -n 1)\n"
    "case \"$1\" in\n"
    "  /install) exec \"$QEN_SC\" create \"$name\" --display-name \"QEN Local\" -- \"$0\" run ;;\n"
    "  run) \"$QEN_SC\" report \"$QEN_SERVICE_NAME\" running; exec sleep 30 ;;\n"
    "esac\n";

// What the stand-in load saw.
struct TLoadCall {
  TStoreDatabaseLoadParams Params;
  bool OnMainThread = true;
  bool SQLiteFileExisted = false;
};

// The store server's machine: the service (a small script that registers
// itself through the service command), the uninstaller and libeay on the
// distribution test server, the services' access token in the settings, a
// 64-bit system, and a stand-in initial load that records what it was given.
class StoreServerMachine {
protected:
  StoreServerMachine() {
    Dist->AddFile("Production/Trov.QEN.ERP.Local.Service.zip", MakeZip({{"servicio", kStoreServiceScript}}));
    Dist->AddFile("Production/uninstall.zip", MakeZip({{"uninstall", "desinstalador"}}));
    Dist->AddFile("Production/libeay32.zip", MakeZip({{"libeay32", "biblioteca libeay"}}));
    TSettings::SetOverride(SettingKeys::AccessToken, Token);
  }

  // The stand-in load: records the call, shows some progress through the
  // view, then does what the test asks (nothing, fail, ...).
  void FakeLoad(const TStoreDatabaseLoadParams& p, TStoreDatabaseLoadView& view) {
    {
      std::lock_guard lock(LoadMutex);
      TLoadCall call{p, IsMainThread(),
                     std::filesystem::exists(TStoreServerInstaller::SQLiteDatabaseOf(p.ServiceFolder, p.DatabaseName))};
      Loads.push_back(call);
    }
    view.SetTableCount(181);
    view.SetDetail("Entidad: Item. Revisando tabla local");
    view.SetError("Entidad: Item. Reintento 1 de 8");
    view.SetTablePosition(181);
    if (LoadAction) LoadAction(p);
  }
  std::vector<TLoadCall> LoadCalls() {
    std::lock_guard lock(LoadMutex);
    return Loads;
  }

  static void StopServices() {
    for (const win::ServiceRecord& s : win::ServiceTable::System().List())
      if (s.pid > 0) ::kill(s.pid, SIGTERM);
  }
  static std::string UninstallKey(const std::string& id) {
    return "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QEN_Local_" + id;
  }

  DistServerFixture DistServer{"qen-store-dist"};
  DistTestServer* Dist = DistServer.Server.get();
  std::string Token = RandomHex(8);
  ScopedIs64BitOS Is64BitOS{true};
  std::mutex LoadMutex;
  std::vector<TLoadCall> Loads;
  std::function<void(const TStoreDatabaseLoadParams&)> LoadAction;
};

}  // namespace qen::test
