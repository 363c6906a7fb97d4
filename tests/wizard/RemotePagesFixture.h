// The central engine's parameters pages in a whole wizard, with the
// distribution test server serving the "data.json" lists of "Data" and
// "Reports" for the version folder "Production".
#pragma once

#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "WizardFixture.h"
#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "dist_server/DistTestServer.h"
#include "support/TestFiles.h"
#include "support/TestSecrets.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormRemoteDataFiles.h"
#include "wizard/FormRemoteParams.h"

namespace qen::test {

inline constexpr const char* kDataList = R"([
  {"name":"Datos básicos","file":"Data/Basicos.zip","fixed":"true","selected":"false"},
  {"name":"Clientes","file":"Data/Clientes.zip","fixed":"false","selected":"true"},
  {"name":"Productos","file":"Data/Productos.zip","fixed":"True","selected":"false"},
  {"name":"Precios","file":"Data/Precios.zip","fixed":"false","selected":"false"}
])";
inline constexpr const char* kReportList = R"([
  {"name":"Ventas por día","file":"Reports/Ventas.zip","fixed":"false","selected":"true"},
  {"name":"Inventario","file":"Reports/Inventario.zip","fixed":"true","selected":"true"}
])";

class RemotePagesTest : public WizardTest {
protected:
  void SetUp() override {
    Server = std::make_unique<DistTestServer>(DistTestServer::Options{ServerDir.str()});
    Server->AddFile("Production/Data/data.json", kDataList);
    Server->AddFile("Production/Reports/data.json", kReportList);
    TSettings::SetOverride(SettingKeys::CipherKey, Key);
    TSettings::SetOverride(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(Server->Settings().userName));
    TSettings::SetOverride(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Server->Settings().password));
    TSettings::SetOverride("DistServerCAFile", Server->CAFile());
    TSettings::SetOverride(SettingKeys::DistServerURL, Server->BaseUrl());
    WizardTest::SetUp();
    // The lists' source, as the parameters page hands it on (tests show the
    // data page without it too).
    FormRemoteDataFiles->SetDistSource(FormInstallationType->Target().Downloads.Source);
    // The process-wide table, as the program makes it at start.
    DistFiles = new TDistFiles();
    DistFiles->AddBuiltIn();
  }
  void TearDown() override {
    delete DistFiles;
    DistFiles = nullptr;
    WizardTest::TearDown();
    Server.reset();
    TSettings::ClearOverrides();
  }

  // The installation type "Otro" named `name`, then the module page with
  // only the central engine chosen, then its parameters page.
  void WalkToRemoteParams(const std::string& name) {
    FormMain->ShowForm(FormSplashScreen);
    Click(FormSplashScreen->btnNext);
    Click(FormLicenseAgreement->btnNext);
    FormInstallationType->RadioGroupInstallationType->SetItemIndex(2);
    FormInstallationType->RadioGroupInstallationTypeClick();
    FormInstallationType->EditOther->setText(QString::fromStdString(name));
    Click(FormInstallationType->btnNext);
    ASSERT_EQ(Current(), FormSelecctionModules);
    FormSelecctionModules->CheckBoxRemote->setChecked(true);
    Click(FormSelecctionModules->btnNext);
    ASSERT_EQ(Current(), FormRemoteParams);
  }

  // The names of a check list, with "+" before the checked ones.
  static std::vector<std::string> Items(const QListWidget* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i)
      items.push_back((list->item(i)->checkState() == Qt::Checked ? "+" : "") + list->item(i)->text().toStdString());
    return items;
  }

  // The data and report entries of the distribution-file table, as
  // "ID=folder+name".
  static std::vector<std::string> ListedEntries() {
    std::vector<std::string> entries;
    for (int i = 0; i < DistFiles->Count(); ++i) {
      const TDistFile* f = DistFiles->Items(i);
      if (f->FileType == dftData || f->FileType == dftReport)
        entries.push_back(f->ID + "=" + f->RemoteFolder + f->Name);
    }
    return entries;
  }

  TempDir ServerDir{"qen-remote-dist"};
  std::string Key = RandomHex(16);
  std::unique_ptr<DistTestServer> Server;
};

}  // namespace qen::test
