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
#include "installation/InstallerFixture.h"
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

class StorePagesTest : public WizardTest, public StoreServerMachine {
protected:
  void SetUp() override {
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
    SetLogicalDriveRoots(std::nullopt);
    SetPrinterSource(nullptr);
    TSettings::ClearOverrides();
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
    FormLocalParams->EditServicePort->setText(QString::number(FreeServicePort()));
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

  static constexpr const char* kStore4 = "ID: 4 | Número: 004 | Nombre: Tienda Aeropuerto Terminal 2";

  TDistFiles Files;  // the process-wide table during the test
  std::unique_ptr<testing::CentralTestServer> Central;
};

}  // namespace qen::test
