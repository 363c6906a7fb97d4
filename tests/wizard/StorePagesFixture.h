// The store server's pages in a whole wizard: the central test server lists
// the stores, the distribution test server serves the service, the
// uninstaller and libeay (the service a small script that registers itself
// through the service command), the access token comes from the settings,
// and the initial load is a stand-in that records what it was given.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WizardFixture.h"
#include "common/BackgroundExecution.h"
#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "dist_server/DistTestServer.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/SystemFolders.h"
#include "support/TestFiles.h"
#include "support/TestSecrets.h"
#include "tests/fixtures/central_server/CentralTestServer.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/DriveSource.h"
#include "wizard/FormLocalInstall.h"
#include "wizard/FormLocalParams.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/PrinterSource.h"
#include "wizard/installation/StoreServerInstaller.h"

namespace qen::test {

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

class StorePagesTest : public WizardTest {
protected:
  void SetUp() override {
    Dist = std::make_unique<DistTestServer>(DistTestServer::Options{DistDir.str()});
    Dist->AddFile("Production/Trov.QEN.ERP.Local.Service.zip", MakeZip({{"servicio", kStoreServiceScript}}));
    Dist->AddFile("Production/uninstall.zip", MakeZip({{"uninstall", "desinstalador"}}));
    Dist->AddFile("Production/libeay32.zip", MakeZip({{"libeay32", "biblioteca libeay"}}));
    TSettings::SetOverride(SettingKeys::CipherKey, Key);
    TSettings::SetOverride(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(Dist->Settings().userName));
    TSettings::SetOverride(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Dist->Settings().password));
    TSettings::SetOverride("DistServerCAFile", Dist->CAFile());
    TSettings::SetOverride(SettingKeys::DistServerURL, Dist->BaseUrl());
    TSettings::SetOverride(SettingKeys::AccessToken, Token);
    win::SetIs64BitOSOverride(true);
    Files.AddBuiltIn();
    DistFiles = &Files;
    WizardTest::SetUp();
    Central = std::make_unique<testing::CentralTestServer>(Root + "/central");
    Central->Start();
    FormLocalInstall->SetLoad([this](const TStoreDatabaseLoadParams& p, TStoreDatabaseLoadView& view) {
      FakeLoad(p, view);
    });
  }
  void TearDown() override {
    StopServices();
    Central.reset();
    WizardTest::TearDown();
    DistFiles = nullptr;
    Dist.reset();
    win::SetIs64BitOSOverride(std::nullopt);
    SetLogicalDriveRoots(std::nullopt);
    SetPrinterSource(nullptr);
    TSettings::ClearOverrides();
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

  void StopServices() {
    for (const win::ServiceRecord& s : win::ServiceTable::System().List())
      if (s.pid > 0) ::kill(s.pid, SIGTERM);
  }

  // Module page (only the store server chosen) -> its parameters page.
  void WalkToLocalParams(std::vector<QCheckBox*> more = {}) {
    WalkToModules();
    FormSelecctionModules->CheckBoxLocal->setChecked(true);
    for (QCheckBox* box : more) box->setChecked(true);
    Click(FormSelecctionModules->btnNext);
    ASSERT_EQ(Current(), FormLocalParams);
  }
  // The central server's stores through "&Probar Conexión"; store 4 chosen.
  void ChooseStore() {
    TFormLocalParams* p = FormLocalParams;
    p->EditRemoteServer->setText("127.0.0.1");
    p->EditRemotePort->setText(QString::number(Central->Port()));
    Click(p->Button1);
    p->ComboBoxStores->setCurrentIndex(p->ComboBoxStores->findText(QString::fromUtf8(kStore4)));
  }
  void ChooseSQLite() {
    FormLocalParams->ComboBoxDBDriver->setCurrentIndex(2);
    FormLocalParams->EditServicePort->setText(QString::number(ClosedPort()));
  }
  // The next box shown gets this answer (earlier answers were for earlier
  // boxes, counted from the last clearing of the list).
  void AnswerNext(TModalResult result) {
    Dialogs->Answers.resize(Dialogs->Boxes.size(), mrNone);
    Dialogs->Answers.push_back(result);
  }
  void ClearBoxes() {
    Dialogs->Boxes.clear();
    Dialogs->Answers.clear();
  }
  std::string LastBox() const { return Dialogs->Boxes.empty() ? "" : Dialogs->Boxes.back().Text; }
  std::string ServiceFolder() const { return TFormLocalInstall::ServiceFolder(FormInstallationType->GetIdentifier()); }
  std::string IniPath() const { return ServiceFolder() + "/Trov.QEN.ERP.Local.Service.ini"; }
  static std::string UninstallKey(const std::string& id) {
    return "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QEN_Local_" + id;
  }
  std::vector<TLoadCall> LoadCalls() {
    std::lock_guard lock(LoadMutex);
    return Loads;
  }

  static constexpr const char* kStore4 = "ID: 4 | Número: 004 | Nombre: Tienda Aeropuerto Terminal 2";

  TempDir DistDir{"qen-store-dist"};
  std::string Key = RandomHex(16);
  std::string Token = RandomHex(8);
  TDistFiles Files;  // the process-wide table during the test
  std::unique_ptr<DistTestServer> Dist;
  std::unique_ptr<testing::CentralTestServer> Central;
  std::mutex LoadMutex;
  std::vector<TLoadCall> Loads;
  std::function<void(const TStoreDatabaseLoadParams&)> LoadAction;
};

}  // namespace qen::test
