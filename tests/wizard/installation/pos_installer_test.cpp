// The point of sale's installer as its page builds it, without any window,
// against the distribution test server: the INI file against a golden file,
// a second installation over the first, and the failures that must leave
// nothing counted as installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "InstallerFixture.h"
#include "core/Exception.h"
#include "platform/win/Registry.h"
#include "platform/win/SystemFolders.h"
#include "support/TestFiles.h"
#include "wizard/installation/DistDownloader.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/POSInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

class POSInstallerTest : public SystemRootTest {
protected:
  void SetUp() override {
    AddPOSArchives(*Dist);
    fs::create_directories(LocalPath);
  }

  std::string Desktop() const { return win::CurrentSpecialFolders()->FolderPath(win::csidl::Desktop); }

  // The installer as the page builds it, with a downloader of its own.
  void RunInstaller(const TPOSInstallParams& params) {
    TDistDownloader downloader;
    downloader.LoadSettings();
    TDistFiles files;
    files.AddBuiltIn();
    TPOSInstaller installer(params, files, nullptr, [&](TDistFile& f) {
      downloader.DownloadAndUnzip(f, TDistSource{Dist->BaseUrl(), "Production"}, false, false);
    });
    installer.Run();
  }
  TPOSInstallParams Params(const std::string& workstation) const {
    return {LocalPath, "Produccion", "tienda1", "216", 2, workstation, "Ticket TM-T20", Desktop()};
  }

  std::string LocalPath = Root + "/local";
  DistServerFixture DistServer{"qen-posdist"};
  DistTestServer* Dist = DistServer.Server.get();
};

TEST_F(POSInstallerTest, IniFileMatchesTheGoldenFileAndASecondInstallationReplacesTheFirst) {
  RunInstaller(Params("CAJA01"));
  const std::string folder = LocalPath + "/QEN/POS/Produccion";
  const std::string ini = folder + "/Trov.QEN.ERP.POS.ini";
  EXPECT_EQ(ReadFile(ini), ReadFile(std::string(QEN_TEST_DIR) + "/wizard/golden/pos.ini"));

  // Another key of the file, and the same identifier installed again.
  TIniFile(ini).WriteString("Local Settings", "Otro", "se queda");
  RunInstaller(Params("CAJA02"));
  TIniFile after(ini);
  EXPECT_EQ(after.ReadString("Local Settings", "Machine", ""), "CAJA02");
  EXPECT_EQ(after.ReadString("Local Settings", "Otro", ""), "se queda");
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  EXPECT_EQ(hive.SubKeyNames("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
            (std::vector<std::string>{"QEN_POS_Produccion"}));
  const std::string launcher = ReadFile(Desktop() + "/QEN-ERP POS.desktop");
  EXPECT_NE(launcher.find(folder + "/Trov.QEN.ERP.POS.exe"), std::string::npos) << launcher;
}

TEST_F(POSInstallerTest, AFailedStepStopsWithItsNameAndNothingCountsAsInstalled) {
  const std::string folder = LocalPath + "/QEN/POS/Produccion";
  // A store ID that is not a whole number is refused before anything is written.
  TPOSInstallParams bad = Params("CAJA01");
  bad.StoreID = -2;
  EXPECT_THROW(RunInstaller(bad), EWarningException);
  EXPECT_FALSE(fs::exists(folder));

  // The INI file cannot be written (a folder stands in its place).
  fs::create_directories(folder + "/Trov.QEN.ERP.POS.ini");
  try {
    RunInstaller(Params("CAJA01"));
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "La instalación del Punto de Venta se detuvo en el paso \"Configurando archivo Ini...\": ", 0),
              0u)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(folder + "/Trov.QEN.ERP.POS.exe"));
  EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(
      "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QEN_POS_Produccion"));

  // A download that fails keeps its own Spanish text, naming the file.
  fs::remove_all(LocalPath + "/QEN");
  fs::remove_all(DistCacheFolder());
  Dist->SetFault("Production/calibriz.zip", DistTestServer::Fault::ServerError);
  try {
    RunInstaller(Params("CAJA01"));
    ADD_FAILURE() << "no error";
  } catch (const EDistDownloadError& e) {
    EXPECT_NE(std::string(e.what()).find("calibriz"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace qen::test
