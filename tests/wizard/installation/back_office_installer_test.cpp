// The ZiziZivovu Dadiraz installer alone, without any form, against the
// distribution test server: the client, its INI file against a golden file,
// the launcher and the uninstall entry, a second installation over the
// first, a failed step and a cancel during the download.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InstallerFixture.h"
#include "core/Exception.h"
#include "platform/win/Registry.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "wizard/installation/DistDownloader.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

const std::string kUninstallBase = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string GoldenFile(const std::string& name) {
  // Not __FILE__: the compiler cache can make it relative to the build tree.
  return ReadFile(fs::path(QEN_TEST_DIR) / "wizard" / "golden" / name);
}

// The installer alone: no form, its own steps, table and downloader.
class ZiziInstallerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Env = std::make_unique<ScopedEnv>("QEN_SYSTEM_ROOT", Root.str());
    Dist = std::make_unique<DistServerFixture>("qen-zizi-dist");
    AddBackOfficeArchives(*Dist->Server);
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
    s.Values = GoodBackOfficeValues();
    return s;
  }
  // Runs an installation; answers the steps it opened.
  std::vector<std::string> Install(const TZiziZivovuDadirazSetup& setup) {
    TDistSource source{Dist->Server->BaseUrl(), "Production"};
    TZiziZivovuDadirazInstaller installer(setup, Files, nullptr, [&](TDistFile& f) {
      if (!f.Downloaded) Downloader->DownloadAndUnzip(f, source, false, false);
    });
    std::vector<std::string> steps;
    installer.SetOnStep([&](const std::string& s, int, int) { steps.push_back(s); });
    installer.Run();
    EXPECT_EQ(installer.Position(), installer.StepCount());
    return steps;
  }
  static std::string Failure(const std::function<void()>& run) { return FailureMessage(run); }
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
  EXPECT_EQ(ReadFile(Folder() + "/Qen.BackOffice.exe"), kBackOfficeClient);
  EXPECT_EQ(ReadFile(Folder() + "/uninstall.exe"), kBackOfficeUninstaller);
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

  // The same identifier again, another store ID (typed with a leading
  // zero, written as its number like every other store ID) and no printer:
  // files replaced, the INI file rewritten, one entry.
  auto again = setup;
  again.Values.StoreID = "008";
  again.Values.Printer.clear();
  Install(again);
  std::string ini = GoldenFile("zizizivovu-backoffice.ini");
  ini.replace(ini.find("StoreID=7"), 9, "StoreID=8");
  ini.replace(ini.find("TicketPrinter=Ticket Epson TM-T20"), 33, "TicketPrinter=");
  EXPECT_EQ(ReadFile(Folder() + "/Qen.BackOffice.ini"), ini);
  EXPECT_EQ(ReadFile(Folder() + "/Qen.BackOffice.exe"), kBackOfficeClient);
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
      TZiziZivovuDadirazInstaller installer(setup, fresh, nullptr, [&](TDistFile& f) {
        Downloader->DownloadAndUnzip(f, {Dist->Server->BaseUrl(), "Production"}, false, true);
      });
      installer.Run();
    });
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Folder() + "/Qen.BackOffice.ini"));
    EXPECT_FALSE(fs::exists(Root.str() + "/Desktop/QEN ZiziZivovu Dadiraz.desktop"));
    EXPECT_FALSE(Entry("QEN_DaroDoveziVido_Produccion", "DisplayName"));
    Dist->Server->AddFile("Production/Qen.BackOffice.zip", MakeZip({{"Qen.BackOffice.exe", kBackOfficeClient}}));
  }
}

// Yes to the close question during a download: the next step stops with the
// silent abort (not turned into an error box) and nothing more is written.
TEST_F(ZiziInstallerTest, CancelDuringTheDownloadStopsSilentlyBeforeTheNextStep) {
  std::atomic<bool> cancel{false};
  TZiziZivovuDadirazInstaller installer(Setup(), Files, &cancel, [&](TDistFile& f) {
    Downloader->DownloadAndUnzip(f, {Dist->Server->BaseUrl(), "Production"}, false, false);
    cancel = true;
  });
  EXPECT_THROW(installer.Run(), EAbort);
  EXPECT_EQ(installer.Position(), 2) << "the step after the download never opened";
  EXPECT_FALSE(fs::exists(Folder()));
  EXPECT_FALSE(Entry("QEN_DaroDoveziVido_Produccion", "DisplayName"));
}

// The client and its uninstaller go in one copy: a disk with room for
// either but not for both refuses the copy before anything is written,
// with the room both need, so that freeing what it says is enough.
TEST_F(ZiziInstallerTest, ADiskWithoutRoomForBothFilesSaysTheRoomBothNeed) {
  SmallDisk disk("size=512k");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string large(300 * 1024, 'x');
  Dist->Server->AddFile("Production/Qen.BackOffice.zip", MakeZip({{"Qen.BackOffice.exe", large}}));
  Dist->Server->AddFile("Production/uninstall.zip", MakeZip({{"uninstall.exe", large}}));
  auto setup = Setup();
  setup.LocalPath = disk.path().string();
  const std::string error = Failure([&] { Install(setup); });
  EXPECT_NE(error.find("No hay espacio suficiente en el disco para copiar \"Qen.BackOffice.exe\""), std::string::npos)
      << error;
  EXPECT_NE(error.find("se necesitan 600 KB"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(disk.path())) << "nothing written, nothing left";
}

}  // namespace
}  // namespace qen::test
