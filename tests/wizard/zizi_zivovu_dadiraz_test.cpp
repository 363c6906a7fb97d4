// The ZiziZivovu Dadiraz module: the page's checks from a table, the
// installer run without forms against the distribution test server, and the
// real pages from the module page to the done page against the store and
// central test servers.
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "WizardFixture.h"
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

const std::string kClientScript = "#!/bin/sh\necho ZiziZivovu Dadiraz\n";
const std::string kUninstallScript = "#!/bin/sh\necho desinstalar\n";
const std::string kUninstallBase = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string GoldenFile(const std::string& name) {
  // Not __FILE__: the compiler cache can make it relative to the build tree.
  return ReadFile(fs::path(QEN_TEST_DIR) / "wizard" / "golden" / name);
}

TZiziZivovuDadirazValues GoodValues() {
  TZiziZivovuDadirazValues v;
  v.LocalServer = "tienda-centro";
  v.LocalPort = "216";
  v.RemoteServer = "central.tienda.mx";
  v.RemotePort = "211";
  v.StoreID = "7";
  v.Printer = "Ticket Epson TM-T20";
  return v;
}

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
      {"central port not a number", [](auto& v) { v.RemotePort = "21x"; },
       CheckWarning("El Puerto del Servidor Remoto debe ser un número entero: \"21x\"", "EditRemotePort")},
      {"store port not a number", [](auto& v) { v.LocalPort = "puerto"; },
       CheckWarning("El Puerto del Servidor Tienda debe ser un número entero: \"puerto\"", "EditLocalPort")},
  };
  for (const Case& c : cases) {
    TZiziZivovuDadirazValues v = GoodValues();
    c.change(v);
    EXPECT_EQ(CheckZiziZivovuDadirazParams(v), c.expected) << c.name;
  }
  EXPECT_TRUE(IsWholeNumber("2147483647"));
  EXPECT_TRUE(IsWholeNumber("0"));
}

// The distribution test server with the client's and the uninstaller's
// archives, and the settings the downloader reads.
class DistServerFixture {
public:
  DistServerFixture() : Folder("qen-zizi-dist") {
    Server = std::make_unique<DistTestServer>(DistTestServer::Options{Folder.str()});
    Server->AddFile("Production/Qen.BackOffice.zip", MakeZip({{"Qen.BackOffice.exe", kClientScript}}));
    Server->AddFile("Production/uninstall.zip", MakeZip({{"uninstall.exe", kUninstallScript}}));
    TSettings::SetOverride(SettingKeys::CipherKey, Key);
    TSettings::SetOverride(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(Server->Settings().userName));
    TSettings::SetOverride(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Server->Settings().password));
    TSettings::SetOverride("DistServerCAFile", Server->CAFile());
    TSettings::SetOverride(SettingKeys::DistServerURL, Server->BaseUrl());
  }
  ~DistServerFixture() { TSettings::ClearOverrides(); }

  std::string Key = RandomHex(16);
  TempDir Folder;
  std::unique_ptr<DistTestServer> Server;
};

// The installer alone: no form, its own steps, table and downloader.
class ZiziInstallerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Env = std::make_unique<ScopedEnv>("QEN_SYSTEM_ROOT", Root.str());
    Dist = std::make_unique<DistServerFixture>();
    Downloader = std::make_unique<TDistDownloader>();
    Downloader->LoadSettings();
    Files.AddBuiltIn();
  }
  void TearDown() override {
    Downloader.reset();
    Dist.reset();
    Env.reset();
  }

  TZiziZivovuDadirazSetup Setup(const std::string& identifier = "Produccion") const {
    TZiziZivovuDadirazSetup s;
    s.LocalPath = Root.str() + "/local";
    s.Identifier = identifier;
    s.InstallationName = "QEN_DaroDoveziVido_" + identifier;
    s.DesktopFolder = Root.str() + "/Desktop";
    s.Values = GoodValues();
    return s;
  }
  // Runs an installation; answers the steps it opened.
  std::vector<std::string> Install(const TZiziZivovuDadirazSetup& setup) {
    TDistSource source{Dist->Server->BaseUrl(), "Production"};
    TZiziZivovuDadirazInstaller installer(setup, Files, Steps, [&](TDistFile& f) {
      if (!f.Downloaded) Downloader->DownloadAndUnzip(f, source, false, false);
    });
    std::vector<std::string> steps;
    installer.SetOnStep([&](const std::string& s) { steps.push_back(s); });
    installer.Run();
    EXPECT_EQ(installer.Position(), TZiziZivovuDadirazInstaller::StepCount);
    return steps;
  }
  static std::string Failure(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
  std::string Folder(const std::string& identifier = "Produccion") const {
    return Root.str() + "/local/QEN/DaroDoveziVido/" + identifier;
  }
  std::optional<win::RegistryValue> Entry(const std::string& name, const char* value) const {
    return win::RegistryHive::LocalMachine().ReadValue(kUninstallBase + name, value);
  }

  TempDir Root{"qen-zizi"};
  std::unique_ptr<ScopedEnv> Env;
  std::unique_ptr<DistServerFixture> Dist;
  std::unique_ptr<TDistDownloader> Downloader;
  TDistFiles Files;
  TInstallSteps Steps;
};

TEST_F(ZiziInstallerTest, InstallsTheClientAndASecondTimeOverTheFirst) {
  const auto setup = Setup();
  const std::vector<std::string> expected = {"Descargando Binarios",
                                             "Descargando Qen.BackOffice.zip",
                                             "Creando estructura de directorios...",
                                             "Copiando archivos...",
                                             "Configurando archivo Ini...",
                                             "Creando accesos directos...",
                                             "Registrando la instalación..."};
  EXPECT_EQ(Install(setup), expected);
  EXPECT_EQ(ReadFile(Folder() + "/Qen.BackOffice.exe"), kClientScript);
  EXPECT_EQ(ReadFile(Folder() + "/uninstall.exe"), kUninstallScript);
  EXPECT_EQ(ReadFile(Folder() + "/Qen.BackOffice.ini"), GoldenFile("zizizivovu-backoffice.ini"));

  // The launcher on the desktop, valid for the desktops.
  const std::string launcher = Root.str() + "/Desktop/QEN ZiziZivovu Dadiraz.desktop";
  ASSERT_TRUE(fs::exists(launcher));
  EXPECT_NE(ReadFile(launcher).find(Folder() + "/Qen.BackOffice.exe"), std::string::npos) << ReadFile(launcher);
  const std::string validate = "desktop-file-validate '" + launcher + "'";
  EXPECT_EQ(std::system(validate.c_str()), 0) << ReadFile(launcher);

  // The uninstall entry, read back.
  const std::string name = "QEN_DaroDoveziVido_Produccion";
  ASSERT_TRUE(Entry(name, "DisplayName"));
  EXPECT_EQ(Entry(name, "DisplayName")->text, "QEN ZiziZivovu Dadiraz Produccion");
  EXPECT_EQ(Entry(name, "DisplayIcon")->text, "\"" + Folder() + "/Qen.BackOffice.exe\"");
  EXPECT_EQ(Entry(name, "UninstallString")->text, "\"" + Folder() + "/uninstall.exe\" \"/uninstall\"");

  // The same identifier again, another store ID and no printer: files
  // replaced, the INI file rewritten, one entry.
  auto again = setup;
  again.Values.StoreID = "8";
  again.Values.Printer.clear();
  Install(again);
  std::string ini = GoldenFile("zizizivovu-backoffice.ini");
  ini.replace(ini.find("StoreID=7"), 9, "StoreID=8");
  ini.replace(ini.find("TicketPrinter=Ticket Epson TM-T20"), 33, "TicketPrinter=");
  EXPECT_EQ(ReadFile(Folder() + "/Qen.BackOffice.ini"), ini);
  EXPECT_EQ(ReadFile(Folder() + "/Qen.BackOffice.exe"), kClientScript);
  EXPECT_EQ(Entry(name, "DisplayName")->text, "QEN ZiziZivovu Dadiraz Produccion");
  EXPECT_EQ(Dist->Server->Requests("Production/Qen.BackOffice.zip"), 1) << "the cached archive serves the second run";

  // A second identifier takes the one desktop shortcut over.
  Install(Setup("Pruebas"));
  EXPECT_NE(ReadFile(launcher).find(Folder("Pruebas") + "/Qen.BackOffice.exe"), std::string::npos);
  EXPECT_EQ(Entry("QEN_DaroDoveziVido_Pruebas", "DisplayName")->text, "QEN ZiziZivovu Dadiraz Pruebas");
  EXPECT_TRUE(Entry(name, "DisplayName")) << "the first identifier's entry stays";
}

// A failed step stops the installation with a Spanish message naming it,
// and nothing after it is done: no launcher, no uninstall entry.
TEST_F(ZiziInstallerTest, AFailedStepStopsWithItsNameAndReportsNothingInstalled) {
  struct Case {
    const char* name;
    std::function<void(TZiziZivovuDadirazSetup&)> change;
    std::string message;
  } cases[] = {
      {"client archive missing on the server",
       [this](auto&) { Dist->Server->AddFile("Production/Qen.BackOffice.zip", "no es un zip"); },
       "Qen.BackOffice.zip"},
      {"client folder cannot be made",
       [this](auto& s) {
         WriteFile(Root.str() + "/archivo", "x");
         s.LocalPath = Root.str() + "/archivo";
       },
       "La instalación de ZiziZivovu Dadiraz se detuvo en el paso \"Creando estructura de directorios...\" (3 de 7)"},
      {"store ID not a whole number", [](auto& s) { s.Values.StoreID = "7; DROP"; },
       "El ID del Store debe ser un número entero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto setup = Setup();
    c.change(setup);
    TDistFiles fresh;
    fresh.AddBuiltIn();
    const std::string error = Failure([&] {
      TZiziZivovuDadirazInstaller installer(setup, fresh, Steps, [&](TDistFile& f) {
        Downloader->DownloadAndUnzip(f, {Dist->Server->BaseUrl(), "Production"}, false, true);
      });
      installer.Run();
    });
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Folder() + "/Qen.BackOffice.ini"));
    EXPECT_FALSE(fs::exists(Root.str() + "/Desktop/QEN ZiziZivovu Dadiraz.desktop"));
    EXPECT_FALSE(Entry("QEN_DaroDoveziVido_Produccion", "DisplayName"));
    Dist->Server->AddFile("Production/Qen.BackOffice.zip", MakeZip({{"Qen.BackOffice.exe", kClientScript}}));
  }
}

// Yes to the close question during a download: the next step stops with the
// silent abort (not turned into an error box) and nothing more is written.
TEST_F(ZiziInstallerTest, CancelDuringTheDownloadStopsSilentlyBeforeTheNextStep) {
  std::atomic<bool> cancel{false};
  TInstallSteps steps(&cancel);
  TZiziZivovuDadirazInstaller installer(Setup(), Files, steps, [&](TDistFile& f) {
    Downloader->DownloadAndUnzip(f, {Dist->Server->BaseUrl(), "Production"}, false, false);
    cancel = true;
  });
  EXPECT_THROW(installer.Run(), EAbort);
  EXPECT_EQ(installer.Position(), 3);
  EXPECT_FALSE(fs::exists(Folder()));
  EXPECT_FALSE(Entry("QEN_DaroDoveziVido_Produccion", "DisplayName"));
}

// The real pages, against the store, central and distribution test servers.
class ZiziPagesTest : public WizardTest {
protected:
  void SetUp() override {
    Dist = std::make_unique<DistServerFixture>();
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
