// The point-of-sale module: its checks from a table, then its two pages
// offscreen against the store test server and the distribution test server
// (archives made at run time): the files, INI values, launcher and
// uninstall entry, a failed store test, and a failed download that leaves
// the module to install. The installer without any page is in
// tests/wizard/installation/pos_installer_test.cpp.
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>

#include <cstdlib>

#include "WizardFixture.h"
#include "installation/InstallerFixture.h"
#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "dist_server/DistTestServer.h"
#include "platform/win/Registry.h"
#include "platform/win/SystemFolders.h"
#include "support/TestFiles.h"
#include "support/TestSecrets.h"
#include "tests/fixtures/store_server/StoreTestServer.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/POSChecks.h"
#include "wizard/installation/POSInstaller.h"
#include "wizard/PrinterSource.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// What the page says of a store without workstations (store 3).
const std::string kNoWorkstationsOf3 =
    "El servidor de la tienda respondió, pero la tienda 3 no tiene ninguna estación que elegir.\r\nDé de alta al "
    "menos una estación de la tienda 3 en el sistema central, espere a que llegue al servidor de la tienda y vuelva a "
    "probar la conexión.";

TEST(POSChecks, StoreIDAndWorkstation) {
  struct Case {
    TPOSParamsValues values;
    TCheckResult expected;
  } cases[] = {
      {{"", "CAJA01", "216"}, CheckWarning("El ID del Store es un valor requerido")},
      {{"2", "", "216"}, CheckWarning("La estación es un valor requerido", "ComboBoxWorkstation")},
      {{"2x", "CAJA01", "216"}, CheckWarning("El ID del Store debe ser un número entero: \"2x\"")},
      {{"2\nMachine=X", "CAJA01", "216"},
       CheckWarning("El ID del Store debe ser un número entero: \"2\nMachine=X\"")},
      {{"2", "CAJA01", "216"}, std::nullopt},
      // A store the store server lists no workstation of: nothing to choose,
      // and the check says so and what to do.
      {{"3", "", "216", true}, CheckWarning(kNoWorkstationsOf3, "ComboBoxWorkstation")},
      {{"", "", "216", true}, CheckWarning("El ID del Store es un valor requerido")},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckPOSParams(c.values), c.expected) << c.values.StoreID;
  // The store server's answer, as the page's test of the connection gets it.
  EXPECT_EQ(CheckPOSStoreInfo({3, {}}), CheckWarning(kNoWorkstationsOf3, "ComboBoxWorkstation"));
  EXPECT_EQ(CheckPOSStoreInfo({2, {"CAJA01"}}), std::nullopt);
  for (const char* yes : {"0", "7", "2147483647"}) EXPECT_TRUE(IsWholeNumber(yes)) << yes;
  for (const char* no : {"", "+", "-3", "+12", "1.5", " 2", "2 ", "0x10", "2147483648", "uno"})
    EXPECT_FALSE(IsWholeNumber(no)) << no;
  // Text becomes a store ID only when it is a whole number: nothing else
  // can reach an INI file through it.
  EXPECT_EQ(StoreIDFromText("2"), 2);
  EXPECT_EQ(StoreIDFromText("2147483647"), 2147483647);
  for (const char* no : {"", "2\r\n[Connection]", "2x", "-3", "2147483648"})
    EXPECT_EQ(StoreIDFromText(no), std::nullopt) << no;
}

class POSModuleTest : public WizardTest {
protected:
  void SetUp() override {
    AddPOSArchives(*Dist);
    SetPrinterSource(std::make_shared<TFixedPrinterSource>(std::vector<std::string>{"Ticket TM-T20", "Oficina"}));
    Files.AddBuiltIn();
    DistFiles = &Files;
    WizardTest::SetUp();
    Store = std::make_unique<testing::StoreTestServer>(fs::path(Root) / "store", 2);
    Store->Start();
  }
  void TearDown() override {
    Store.reset();
    WizardTest::TearDown();
    DistFiles = nullptr;
    SetPrinterSource(nullptr);
    TSettings::ClearOverrides();
  }

  // Module page -> the point of sale's parameters page.
  void WalkToPOSParams() {
    WalkToModules();
    FormSelecctionModules->CheckBoxPOS->setChecked(true);
    Click(FormSelecctionModules->btnNext);
    ASSERT_EQ(Current(), FormPOSParams);
  }
  void TestStore(const std::string& host, const std::string& port) {
    FormPOSParams->EditLocalServer->setText(QString::fromStdString(host));
    FormPOSParams->EditLocalPort->setText(QString::fromStdString(port));
    Click(FormPOSParams->Button1);
  }
  std::vector<std::string> Workstations() const {
    std::vector<std::string> items;
    for (int i = 0; i < FormPOSParams->ComboBoxWorkstation->count(); ++i)
      items.push_back(FormPOSParams->ComboBoxWorkstation->itemText(i).toStdString());
    return items;
  }
  std::string LastBox() const { return Dialogs->Boxes.empty() ? "" : Dialogs->Boxes.back().Text; }
  std::string Desktop() const { return TUtilVcl::GetSpecialFolderLocation(win::csidl::Desktop); }
  std::string UninstallKey() const {
    return "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QEN_POS_" + FormInstallationType->GetIdentifier();
  }

  DistServerFixture DistServer{"qen-posdist"};
  DistTestServer* Dist = DistServer.Server.get();
  TDistFiles Files;  // the process-wide table during the test
  std::unique_ptr<testing::StoreTestServer> Store;
};

TEST_F(POSModuleTest, FromTheParametersPageToTheDonePage) {
  WalkToPOSParams();
  // The store server is not installed here: the server box is empty and open.
  EXPECT_TRUE(FormPOSParams->EditLocalServer->isEnabled());
  EXPECT_TRUE(FormPOSParams->EditLocalServer->text().isEmpty());
  EXPECT_FALSE(FormPOSParams->EditStoreID->isEnabled());
  ASSERT_EQ(FormPOSParams->ComboBoxPrinters->count(), 2);
  EXPECT_EQ(FormPOSParams->ComboBoxPrinters->currentIndex(), -1);

  // Next before the test.
  Click(FormPOSParams->btnNext);
  EXPECT_EQ(LastBox(), "El ID del Store es un valor requerido");
  ASSERT_EQ(Current(), FormPOSParams);

  TestStore("127.0.0.1", std::to_string(Store->Port()));
  EXPECT_EQ(LastBox(), "¡Conexión al servidor de la tienda éxitosa!");
  EXPECT_EQ(FormPOSParams->EditStoreID->text(), "2");
  EXPECT_EQ(Workstations(), (std::vector<std::string>{"CAJA01", "CAJA02", "Caja Móvil"}));
  EXPECT_EQ(Store->LastSql(), "SELECT Workstation FROM Workstation WHERE StoreID = 2 ORDER BY ID");
  EXPECT_FALSE(Store->LastRemoteData());

  // No workstation chosen yet.
  Click(FormPOSParams->btnNext);
  EXPECT_EQ(LastBox(), "La estación es un valor requerido");

  FormPOSParams->ComboBoxWorkstation->setCurrentIndex(2);
  FormPOSParams->ComboBoxPrinters->setCurrentIndex(0);
  LastErrorMessage.clear();
  Click(FormPOSParams->btnNext);
  ASSERT_EQ(LastErrorMessage, "");
  ASSERT_EQ(Current(), FormInstallationDone);
  EXPECT_FALSE(FormSelecctionModules->CheckBoxPOS->isEnabled());
  EXPECT_EQ(FormPOSInstall->findChild<QProgressBar*>("ProgressBarMain")->value(), 14);
  EXPECT_EQ(FormPOSInstall->findChild<QProgressBar*>("ProgressBarMain")->maximum(), 14);

  const std::string folder = LocalPath + "/QEN/POS/" + FormInstallationType->GetIdentifier();
  EXPECT_TRUE(TFormPOSInstall::ExistPOSFile(FormInstallationType->Target()));
  EXPECT_EQ(ReadFile(folder + "/Trov.QEN.ERP.POS.exe"), POSContent("pos"));
  EXPECT_EQ(ReadFile(folder + "/Trov.QEN.ERP.POS.Design.xml"), POSContent("skin"));
  EXPECT_EQ(ReadFile(folder + "/uninstall.exe"), POSContent("uninstall"));
  for (const char* font : {"calibri", "calibrib", "calibrii", "calibril", "calibrili", "calibriz"})
    EXPECT_EQ(ReadFile(folder + "/" + font + ".ttf"), POSContent(font)) << font;

  TIniFile ini(folder + "/Trov.QEN.ERP.POS.ini");
  EXPECT_EQ(ini.ReadString("Connection", "HostName", ""), "127.0.0.1");
  EXPECT_EQ(ini.ReadString("Connection", "Port", ""), std::to_string(Store->Port()));
  EXPECT_EQ(ini.ReadString("Local Settings", "StoreID", ""), "2");
  EXPECT_EQ(ini.ReadString("Local Settings", "Machine", ""), "Caja Móvil");
  EXPECT_EQ(ini.ReadString("Local Settings", "TicketPrinter", ""), "Ticket TM-T20");

  const std::string launcher = Desktop() + "/QEN-ERP POS.desktop";
  ASSERT_TRUE(fs::exists(launcher));
  EXPECT_EQ(std::system(("desktop-file-validate '" + launcher + "' >/dev/null 2>&1").c_str()), 0) << ReadFile(launcher);

  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  auto value = hive.ReadValue(UninstallKey(), "DisplayName");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->text, "QEN POS " + FormInstallationType->GetIdentifier());
  EXPECT_EQ(hive.ReadValue(UninstallKey(), "UninstallString")->text,
            "\"" + folder + "/uninstall.exe\" \"/uninstall\"");
}

// A store server whose store has no workstation: its test says so instead
// of a bare success, the store stays shown, and Next says it again rather
// than only asking for a workstation there is none of.
TEST_F(POSModuleTest, AStoreWithoutWorkstationsSaysSoAndWhatToDo) {
  testing::StoreTestServer empty(fs::path(Root) / "store9", 9);
  empty.Start();
  WalkToPOSParams();
  TestStore("127.0.0.1", std::to_string(empty.Port()));
  ASSERT_FALSE(Dialogs->Boxes.empty());
  const std::string text = LastBox();
  EXPECT_NE(text.find("la tienda 9 no tiene ninguna estación que elegir"), std::string::npos) << text;
  EXPECT_NE(text.find("Dé de alta al menos una estación de la tienda 9"), std::string::npos) << text;
  EXPECT_EQ(FormPOSParams->EditStoreID->text(), "9");
  EXPECT_TRUE(Workstations().empty());
  Dialogs->Boxes.clear();
  Click(FormPOSParams->btnNext);
  EXPECT_EQ(LastBox(), text);
  EXPECT_EQ(Current(), FormPOSParams);
}

TEST_F(POSModuleTest, AFailedStoreTestLeavesNothingOfAnEarlierStore) {
  WalkToPOSParams();
  TestStore("127.0.0.1", std::to_string(Store->Port()));
  ASSERT_EQ(FormPOSParams->EditStoreID->text(), "2");
  for (const std::string& port : {std::to_string(ClosedPort()), std::string("no-es-puerto")}) {
    SCOPED_TRACE(port);
    Dialogs->Boxes.clear();
    TestStore("127.0.0.1", port);
    ASSERT_EQ(Dialogs->Boxes.size(), 1u) << "the failure is shown";
    EXPECT_EQ(FormPOSParams->EditStoreID->text(), "");
    EXPECT_TRUE(Workstations().empty());
    TestStore("127.0.0.1", std::to_string(Store->Port()));
    EXPECT_EQ(FormPOSParams->EditStoreID->text(), "2");
  }
  // The server goes down after a good test.
  Store->Stop();
  TestStore("127.0.0.1", std::to_string(Store->Port()));
  EXPECT_EQ(FormPOSParams->EditStoreID->text(), "");
  EXPECT_TRUE(Workstations().empty());
  Click(FormPOSParams->btnNext);
  EXPECT_EQ(LastBox(), "El ID del Store es un valor requerido");
}

TEST_F(POSModuleTest, AFailedDownloadKeepsThePageAndTheModuleToInstall) {
  WalkToPOSParams();
  TestStore("127.0.0.1", std::to_string(Store->Port()));
  FormPOSParams->ComboBoxWorkstation->setCurrentIndex(0);
  // Back and forth: the server box is emptied again, the store kept.
  Click(FormPOSParams->btnBack);
  Click(FormSelecctionModules->btnNext);
  ASSERT_EQ(Current(), FormPOSParams);
  EXPECT_TRUE(FormPOSParams->EditLocalServer->text().isEmpty());
  EXPECT_EQ(FormPOSParams->EditStoreID->text(), "2");
  FormPOSParams->EditLocalServer->setText("127.0.0.1");

  Dist->SetFault("Production/calibril.zip", DistTestServer::Fault::ServerError);
  Click(FormPOSParams->btnNext);
  EXPECT_EQ(Current(), FormPOSInstall);
  EXPECT_NE(LastErrorMessage.find("calibril"), std::string::npos) << LastErrorMessage;
  EXPECT_EQ(FormPOSInstall->findChild<QLabel*>("LabelMain")->text(), "Descargando calibril.zip");
  EXPECT_TRUE(FormSelecctionModules->CheckBoxPOS->isEnabled());
  EXPECT_FALSE(TFormPOSInstall::ExistPOSFile(FormInstallationType->Target()));
  EXPECT_FALSE(FormPOSInstall->btnNext->isVisible());

  // The page offers going back and closing; the module page offers the
  // point of sale again, and the next try installs it.
  ASSERT_TRUE(FormPOSInstall->btnBack->isVisible());
  ASSERT_TRUE(FormPOSInstall->btnBack->isEnabled());
  EXPECT_EQ(FormPOSInstall->btnBack->text(), "< &Atras");
  EXPECT_TRUE(FormPOSInstall->ButtonCancel->isEnabled());
  Click(FormPOSInstall->btnBack);
  ASSERT_EQ(Current(), FormSelecctionModules);
  EXPECT_TRUE(FormSelecctionModules->CheckBoxPOS->isChecked());
  EXPECT_TRUE(FormSelecctionModules->CheckBoxPOS->isEnabled());
  Dist->SetFault("Production/calibril.zip", DistTestServer::Fault::None);
  LastErrorMessage.clear();
  Click(FormSelecctionModules->btnNext);
  ASSERT_EQ(Current(), FormPOSParams);
  FormPOSParams->EditLocalServer->setText("127.0.0.1");
  Click(FormPOSParams->btnNext);
  EXPECT_EQ(LastErrorMessage, "");
  EXPECT_EQ(Current(), FormInstallationDone);
  EXPECT_TRUE(TFormPOSInstall::ExistPOSFile(FormInstallationType->Target()));
}

TEST_F(POSModuleTest, StoreServerOnThisMachine) {
  FormLocalParams->EditServicePort->setText("216");
  FormSelecctionModules->CheckBoxLocal->setEnabled(false);
  FormMain->ShowForm(FormPOSParams);
  EXPECT_EQ(FormPOSParams->EditLocalServer->text(), "localhost");
  EXPECT_FALSE(FormPOSParams->EditLocalServer->isEnabled());
  EXPECT_EQ(FormPOSParams->EditLocalPort->text(), "216");
  EXPECT_FALSE(FormPOSParams->EditLocalPort->isEnabled());
}

}  // namespace
}  // namespace qen::test
