// The ZiziZivovu Dadiraz module: the page's checks from a table and the
// real pages from the module page to the done page against the store and
// central test servers.
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "WizardFixture.h"
#include "installation/InstallerFixture.h"
#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "dist_server/DistTestServer.h"
#include "platform/win/Registry.h"
#include "platform/win/ShellLink.h"
#include "support/TestFiles.h"
#include "support/TestSecrets.h"
#include "tests/fixtures/central_server/CentralTestServer.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "tests/fixtures/store_server/StoreTestServer.h"
#include "wizard/installation/DistDownloader.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/InstallSteps.h"
#include "wizard/installation/ZiziZivovuDadirazChecks.h"
#include "wizard/installation/ZiziZivovuDadirazInstaller.h"
#include "wizard/PrinterSource.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

const std::string kUninstallBase = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

TEST(ZiziZivovuDadirazChecks, RequiredFieldsAndWholeNumbers) {
  struct Case {
    const char* name;
    std::function<void(TZiziZivovuDadirazValues&)> change;
    TCheckResult expected;
  } cases[] = {
      {"all filled", [](auto&) {}, std::nullopt},
      {"no store server, no printer",
       [](auto& v) {
         v.LocalServer.clear();
         v.LocalPort.clear();
         v.Printer.clear();
       },
       std::nullopt},
      {"store ID empty", [](auto& v) { v.StoreID.clear(); }, CheckWarning("El ID del Store es un valor requerido")},
      {"everything empty: store ID first", [](auto& v) { v = {}; },
       CheckWarning("El ID del Store es un valor requerido")},
      {"central host empty", [](auto& v) { v.RemoteServer.clear(); },
       CheckWarning("El Nombre del Servidor Remoto es un valor requerido")},
      {"central port empty", [](auto& v) { v.RemotePort.clear(); },
       CheckWarning("El Puerto del Servidor Remoto es un valor requerido")},
      {"store ID with letters", [](auto& v) { v.StoreID = "7a"; },
       CheckWarning("El ID del Store debe ser un número entero: \"7a\"", "EditStoreID")},
      {"store ID negative", [](auto& v) { v.StoreID = "-1"; },
       CheckWarning("El ID del Store debe ser un número entero: \"-1\"", "EditStoreID")},
      {"store ID with a blank", [](auto& v) { v.StoreID = " 7"; },
       CheckWarning("El ID del Store debe ser un número entero: \" 7\"", "EditStoreID")},
      {"store ID with a fraction", [](auto& v) { v.StoreID = "7.5"; },
       CheckWarning("El ID del Store debe ser un número entero: \"7.5\"", "EditStoreID")},
      {"store ID beyond 32 bits", [](auto& v) { v.StoreID = "2147483648"; },
       CheckWarning("El ID del Store debe ser un número entero: \"2147483648\"", "EditStoreID")},
      {"central port not a port", [](auto& v) { v.RemotePort = "70000"; },
       CheckWarning("El valor del campo \"Puerto\" de la conexión con el Servidor Central no es un número de puerto: "
                    "\"70000\". Escriba un número del 1 al 65535.",
                    "EditRemotePort")},
      {"store port not a port", [](auto& v) { v.LocalPort = "puerto"; },
       CheckWarning("El valor del campo \"Puerto\" de la conexión con el Servidor Tienda no es un número de puerto: "
                    "\"puerto\". Escriba un número del 1 al 65535, o deje el campo vacío para instalar sin Servidor "
                    "Tienda.",
                    "EditLocalPort")},
  };
  for (const Case& c : cases) {
    TZiziZivovuDadirazValues v = GoodBackOfficeValues();
    c.change(v);
    EXPECT_EQ(CheckZiziZivovuDadirazParams(v), c.expected) << c.name;
  }
  EXPECT_TRUE(IsWholeNumber("2147483647"));
  EXPECT_TRUE(IsWholeNumber("0"));
}

// The real pages, against the store, central and distribution test servers.
class ZiziPagesTest : public WizardTest {
protected:
  void SetUp() override {
    Dist = std::make_unique<DistServerFixture>("qen-zizi-dist");
    AddBackOfficeArchives(*Dist->Server);
    WizardTest::SetUp();
    // The process-wide table, as the program makes it at start.
    DistFiles = new TDistFiles();
    DistFiles->AddBuiltIn();
    SetPrinterSource(
        std::make_shared<TFixedPrinterSource>(std::vector<std::string>{"Ticket Epson TM-T20", "Oficina HP"}));
    Central = std::make_unique<testing::CentralTestServer>(Root + "/central");
    Central->Start();
    Store = std::make_unique<testing::StoreTestServer>(Root + "/store", 7, "127.0.0.1", Central->Port());
    Store->Start();
  }
  void TearDown() override {
    Store.reset();
    Central.reset();
    SetPrinterSource(nullptr);
    WizardTest::TearDown();
    delete DistFiles;
    DistFiles = nullptr;
    Dist.reset();
  }

  // From the module page with only ZiziZivovu Dadiraz checked.
  void WalkToParams() {
    WalkToModules();
    auto* m = FormSelecctionModules;
    for (QCheckBox* box : {m->CheckBoxRemote, m->CheckBoxLocal, m->CheckBoxPOS, m->CheckBoxLink})
      box->setChecked(false);
    m->CheckBoxZiziZivovuDadiraz->setChecked(true);
    Click(m->btnNext);
    ASSERT_EQ(Current(), FormZiziZivovuDadirazParams);
  }
  static void Type(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }
  std::string LastBox() const { return Dialogs->Boxes.empty() ? "" : Dialogs->Boxes.back().Text; }

  std::unique_ptr<DistServerFixture> Dist;
  std::unique_ptr<testing::CentralTestServer> Central;
  std::unique_ptr<testing::StoreTestServer> Store;
};

TEST_F(ZiziPagesTest, FromTheParametersPageThroughTheStoreServerToTheDonePage) {
  WalkToParams();
  auto* p = FormZiziZivovuDadirazParams;
  EXPECT_EQ(p->PanelTitle->text(), "Prerrequisitos ZiziZivovu Dadiraz");
  EXPECT_EQ(p->ComboBoxPrinters->count(), 2);
  EXPECT_EQ(p->ComboBoxPrinters->currentIndex(), -1);
  EXPECT_TRUE(p->EditLocalServer->isEnabled()) << "the store server is not on this machine";

  Type(p->EditLocalServer, "127.0.0.1");
  Type(p->EditLocalPort, std::to_string(Store->Port()));
  Click(p->Button1);
  EXPECT_EQ(LastBox(), "¡Conexión al servidor de la tienda éxitosa!");
  EXPECT_EQ(p->EditStoreID->text(), "7");
  EXPECT_EQ(p->EditRemoteServer->text(), "127.0.0.1");
  EXPECT_EQ(p->EditRemotePort->text().toStdString(), std::to_string(Central->Port()));
  for (QLineEdit* e : {p->EditStoreID, p->EditRemoteServer, p->EditRemotePort})
    EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
  p->ComboBoxPrinters->setCurrentIndex(0);

  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "¡Conexión al motor de sincronización éxitosa!");
  ASSERT_EQ(Current(), FormInstallationDone) << LastBox();
  EXPECT_FALSE(FormSelecctionModules->CheckBoxZiziZivovuDadiraz->isEnabled());
  EXPECT_TRUE(TFormZiziZivovuDadirazInstall::ExistBackOfficeFile(FormInstallationType->Target()));
  auto* install = static_cast<TFormZiziZivovuDadirazInstall*>(FormZiziZivovuDadirazInstall);
  EXPECT_EQ(install->ProgressBarMain->value(), 7);
  EXPECT_EQ(install->LabelMain->text(), "Registrando la instalación...");
  std::string ini = ReadFile(TFormZiziZivovuDadirazInstall::ClientFolder(FormInstallationType->Target()) + "/Qen.BackOffice.ini");
  EXPECT_NE(ini.find("HostName=127.0.0.1\nPort=" + std::to_string(Store->Port())), std::string::npos) << ini;
  EXPECT_NE(ini.find("StoreID=7\nMachine=A\nTicketPrinter=Ticket Epson TM-T20"), std::string::npos) << ini;
}

TEST_F(ZiziPagesTest, StoreServerTestFailingClearsWhatItHadFilled) {
  WalkToParams();
  auto* p = FormZiziZivovuDadirazParams;
  // Typed by hand, then a store test on a closed port: the typed values stay.
  Type(p->EditStoreID, "3");
  Type(p->EditLocalServer, "127.0.0.1");
  Type(p->EditLocalPort, std::to_string(ClosedPort()));
  Click(p->Button1);
  EXPECT_EQ(Dialogs->Boxes.back().Flags, 16) << LastBox();
  EXPECT_EQ(p->EditStoreID->text(), "3");

  // Filled by one store, then that store is gone: cleared and open again.
  Type(p->EditLocalPort, std::to_string(Store->Port()));
  Click(p->Button1);
  ASSERT_EQ(p->EditStoreID->text(), "7");
  Store->Stop();
  Click(p->Button1);
  EXPECT_EQ(Dialogs->Boxes.back().Flags, 16) << LastBox();
  for (QLineEdit* e : {p->EditStoreID, p->EditRemoteServer, p->EditRemotePort}) {
    EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    EXPECT_TRUE(e->isEnabled()) << e->objectName().toStdString();
  }
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "El ID del Store es un valor requerido");
  EXPECT_EQ(Current(), FormZiziZivovuDadirazParams);
}

// A store server configured without a central host: only what it supplied
// is locked; the central host stays open to typing.
TEST_F(ZiziPagesTest, StoreServerWithoutACentralHostLeavesThatBoxOpen) {
  testing::StoreTestServer bare(Root + "/bare", 9, "", 211);
  bare.Start();
  WalkToParams();
  auto* p = FormZiziZivovuDadirazParams;
  Type(p->EditLocalServer, "127.0.0.1");
  Type(p->EditLocalPort, std::to_string(bare.Port()));
  Click(p->Button1);
  EXPECT_EQ(LastBox(), "¡Conexión al servidor de la tienda éxitosa!");
  EXPECT_TRUE(p->EditRemoteServer->text().isEmpty());
  EXPECT_TRUE(p->EditRemoteServer->isEnabled());
  EXPECT_EQ(p->EditRemotePort->text(), "211");
  EXPECT_FALSE(p->EditRemotePort->isEnabled());
  EXPECT_EQ(p->EditStoreID->text(), "9");
  EXPECT_FALSE(p->EditStoreID->isEnabled());
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "El Nombre del Servidor Remoto es un valor requerido");
}

TEST_F(ZiziPagesTest, NextChecksTheValuesAndTheCentralServer) {
  WalkToParams();
  auto* p = FormZiziZivovuDadirazParams;
  Type(p->EditStoreID, "7x");
  Type(p->EditRemoteServer, "127.0.0.1");
  Type(p->EditRemotePort, std::to_string(Central->Port()));
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "El ID del Store debe ser un número entero: \"7x\"");
  EXPECT_EQ(Current(), FormZiziZivovuDadirazParams);

  // The central server down: the error box, no move.
  Type(p->EditStoreID, "7");
  Type(p->EditRemotePort, std::to_string(ClosedPort()));
  Click(p->btnNext);
  EXPECT_EQ(Dialogs->Boxes.back().Flags, 16) << LastBox();
  EXPECT_EQ(Current(), FormZiziZivovuDadirazParams);
  EXPECT_FALSE(fs::exists(TFormZiziZivovuDadirazInstall::ClientFolder(FormInstallationType->Target())));

  // Test button on its own, central server up.
  Type(p->EditRemotePort, std::to_string(Central->Port()));
  Click(p->Button2);
  EXPECT_EQ(LastBox(), "¡Conexión al motor de sincronización éxitosa!");
}

TEST_F(ZiziPagesTest, StoreServerOnThisMachineIsFilledAtEveryShow) {
  WalkToParams();
  auto* p = FormZiziZivovuDadirazParams;
  Type(p->EditLocalServer, "tienda-centro");
  // The store server installed on this machine earlier in the run.
  FormSelecctionModules->CheckBoxLocal->setEnabled(false);
  FormLocalParams->EditServicePort->setText("216");
  FormMain->ShowForm(FormZiziZivovuDadirazParams);
  EXPECT_EQ(p->EditLocalServer->text(), "localhost");
  EXPECT_FALSE(p->EditLocalServer->isEnabled());
  EXPECT_EQ(p->EditLocalPort->text(), "216");
  EXPECT_FALSE(p->EditLocalPort->isEnabled());
}

TEST_F(ZiziPagesTest, AFailedDownloadKeepsTheInstallationPageAndTheModuleToDo) {
  Dist->Server->SetFault("Production/Qen.BackOffice.zip", DistTestServer::Fault::ServerError);
  WalkToParams();
  auto* p = FormZiziZivovuDadirazParams;
  Type(p->EditStoreID, "7");
  Type(p->EditRemoteServer, "127.0.0.1");
  Type(p->EditRemotePort, std::to_string(Central->Port()));
  Click(p->btnNext);
  EXPECT_EQ(Current(), FormZiziZivovuDadirazInstall);
  EXPECT_NE(LastBox().find("Qen.BackOffice.zip"), std::string::npos) << LastBox();
  EXPECT_TRUE(FormSelecctionModules->CheckBoxZiziZivovuDadiraz->isEnabled());
  EXPECT_FALSE(FormZiziZivovuDadirazInstall->btnNext->isEnabled());
  EXPECT_FALSE(TFormZiziZivovuDadirazInstall::ExistBackOfficeFile(FormInstallationType->Target()));
  EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(kUninstallBase + "QEN_DaroDoveziVido_Produccion"));
}

// What an undo puts back fits the detail label: a long path is shortened in
// the middle of its folders, so that the file or folder being put back,
// its last name, still shows; a short text stays as it is.
TEST_F(ZiziPagesTest, TheUndoLineShortensALongPathInItsMiddleSoItsLastNameShows) {
  const std::string folder = Root + "/Home/AppData/Local/QEN/DaroDovezi/Produccion/Instalaciones anteriores";
  const struct {
    std::string what;
    std::string start, end;  // of the text shown; end empty: the whole text shows
  } cases[] = {
      {"el archivo \"" + folder + "/Qen.BackOffice.exe\"", "Deshaciendo el archivo \"" + Root.substr(0, 4),
       "/Qen.BackOffice.exe\""},
      {"la carpeta \"" + folder + "/DaroDovezi\"", "Deshaciendo la carpeta \"" + Root.substr(0, 4), "/DaroDovezi\""},
      {"el archivo \"/opt/QEN/a.ini\"", "Deshaciendo el archivo \"/opt/QEN/a.ini\"", ""},
      {"el servicio \"QEN_DaroDoveziVido_" + std::string(80, 'X') + "\" en ejecución", "Deshaciendo el servicio",
       "en ejecución"},
  };
  QLabel* label = FormZiziZivovuDadirazInstall->LabelDetail;
  const QFontMetrics font(label->font());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormZiziZivovuDadirazInstall->SetUndo(c.what);
    // Details that come close together show at most every kDetailRefreshMs.
    static_cast<void>(QTest::qWaitFor([&] {
      const std::string text = label->text().toStdString();
      return text.rfind(c.start, 0) == 0 && (c.end.empty() ? text == c.start : text.ends_with(c.end));
    }));
    const std::string shown = label->text().toStdString();
    EXPECT_LE(font.horizontalAdvance(label->text()), label->width()) << shown << " is cut off";
    EXPECT_EQ(shown.rfind(c.start, 0), 0u) << shown;
    if (c.end.empty()) {
      EXPECT_EQ(shown, c.start);
      continue;
    }
    EXPECT_TRUE(shown.ends_with(c.end)) << shown;
    EXPECT_NE(shown.find("…"), std::string::npos) << shown;
  }
}

// Pictures of the two pages for the documentation (QEN_SCREENSHOT_DIR, else
// the test's folder).
TEST_F(ZiziPagesTest, PagesRenderToPictures) {
  const std::string folder = ScreenshotFolder(Root);
  WalkToParams();
  auto* p = FormZiziZivovuDadirazParams;
  Type(p->EditLocalServer, "127.0.0.1");
  Type(p->EditLocalPort, std::to_string(Store->Port()));
  Click(p->Button1);
  p->ComboBoxPrinters->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_TRUE(FormMain->grab().save(QString::fromStdString(folder + "/08a-zizizivovu-prerrequisitos-con-tienda.png"), "PNG"));
  Click(p->btnNext);
  ASSERT_EQ(Current(), FormInstallationDone) << LastBox();
  // The installation page as it stands at the end of its steps.
  const QPixmap picture = FormZiziZivovuDadirazInstall->grab();
  EXPECT_TRUE(picture.save(QString::fromStdString(folder + "/08b-zizizivovu-instalacion.png"), "PNG"));
}

}  // namespace
}  // namespace qen::test
