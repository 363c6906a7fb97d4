// The store server's installer as its page builds it, without any window:
// the service's INI file against golden files, a second installation over
// the first, the values refused before anything is written, a store
// database kept with a load that did not finish, and a service that does
// not register itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "InstallerFixture.h"
#include "core/Exception.h"
#include "platform/win/Registry.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "wizard/installation/AccessToken.h"
#include "wizard/installation/DistDownloader.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/installation/StoreServerInstaller.h"

namespace qen::test {
namespace {

std::string AccessTokenMessage() { return CheckAccessToken(std::nullopt)->Message; }

namespace fs = std::filesystem;

class StoreServerInstallerTest : public SystemRootTest, public StoreServerMachine {
protected:
  TStoreServerInstallParams Params(TDriverOption driver) const {
    TStoreServerInstallParams p;
    p.ProgramFiles = Root + "/Program Files";
    p.Identifier = "Produccion";
    p.ServiceName = "QEN_Local_Produccion";
    p.ServicePort = "216";
    p.CentralHost = "central.empresa";
    p.CentralPort = "211";
    p.StoreID = 4;
    p.Database = {driver, "db.tienda", driver == drMySQL ? "3306" : "", "qen", "clave", "QEN_Local_Produccion"};
    p.SystemFolder = Root + "/Windows/SysWOW64";
    fs::create_directories(p.SystemFolder);
    p.AccessToken = Token;
    p.ProgramFolder = Root;
    return p;
  }
  // Runs the installation (with the load given, or the fake one); answers
  // the registration UUID.
  std::string Install(const TStoreServerInstallParams& params, TStoreServerInstaller::LoadEvent load = {}) {
    TDistDownloader downloader;
    downloader.LoadSettings();
    TDistFiles files;
    files.AddBuiltIn();
    struct NoView : TStoreDatabaseLoadView {
      void SetDetail(const std::string&) override {}
      void SetError(const std::string&) override {}
      void SetTableCount(int) override {}
      void SetTablePosition(int) override {}
    } view;
    TStoreServerInstaller installer(params, files, nullptr, [&](TDistFile& f) {
      downloader.DownloadAndUnzip(f, TDistSource{Dist->BaseUrl(), "Production"}, false, false);
    }, view);
    if (load) installer.SetLoad(load);
    else installer.SetLoad([this](const TStoreDatabaseLoadParams& p, TStoreDatabaseLoadView& v) { FakeLoad(p, v); });
    installer.Run();
    return installer.Register();
  }
  // The INI file with this run's values in place of their placeholders.
  std::string Golden(const std::string& name, const std::string& reg) const {
    std::string text = ReadFile(std::string(QEN_TEST_DIR) + "/wizard/golden/" + name);
    for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"{REGISTER}", reg},
                                             {"{TOKEN}", Token},
                                             {"{SERVICE_FOLDER}", Root + "/Program Files/QEN/LocalService/Produccion"}})
      for (size_t at; (at = text.find(placeholder)) != std::string::npos;) text.replace(at, placeholder.size(), value);
    return text;
  }
};

TEST_F(StoreServerInstallerTest, IniFileMatchesTheGoldenFileOfEachEngine) {
  const std::string ini = Root + "/Program Files/QEN/LocalService/Produccion/Trov.QEN.ERP.Local.Service.ini";
  struct Case {
    TDriverOption driver;
    const char* golden;
  } cases[] = {{drSQLite, "store-server-sqlite.ini"}, {drMySQL, "store-server-mysql.ini"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(DriverName(c.driver));
    fs::remove(ini);
    const std::string reg = Install(Params(c.driver));
    EXPECT_EQ(ReadFile(ini), Golden(c.golden, reg));
    StopServices();
  }
}

TEST_F(StoreServerInstallerTest, ASecondInstallationKeepsOtherKeysAndAnInstalledLibeay) {
  const std::string libeay = Root + "/Windows/SysWOW64/libeay32.dll";
  fs::create_directories(Root + "/Windows/SysWOW64");
  WriteFile(libeay, "libeay del sistema");
  const std::string first = Install(Params(drMySQL));
  const std::string ini = Root + "/Program Files/QEN/LocalService/Produccion/Trov.QEN.ERP.Local.Service.ini";
  TIniFile(ini).WriteString("Local Settings", "Otro", "se queda");
  TIniFile(ini).WriteString("Config Service", "Port", "999");
  StopServices();

  TStoreServerInstallParams again = Params(drMySQL);
  again.StoreID = 3;
  const std::string second = Install(again);
  EXPECT_NE(second, first) << "a new registration UUID for every installation";
  TIniFile after(ini);
  EXPECT_EQ(after.ReadString("Local Settings", "Otro", ""), "se queda");
  EXPECT_EQ(after.ReadString("Config Service", "Port", ""), "216");
  EXPECT_EQ(after.ReadString("Local Settings", "StoreID", ""), "3");
  EXPECT_EQ(after.ReadString("Local Settings", "Register", ""), second);
  EXPECT_EQ(ReadFile(libeay), "libeay del sistema");
  EXPECT_EQ(win::RegistryHive::LocalMachine().SubKeyNames("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
            (std::vector<std::string>{"QEN_Local_Produccion"}));
}

TEST_F(StoreServerInstallerTest, ValuesThatCannotBeInstalledAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(TStoreServerInstallParams&)> change;
    std::string message;
  } cases[] = {
      {"no access token", [](auto& p) { p.AccessToken.clear(); }, AccessTokenMessage()},
      {"a short access token", [](auto& p) { p.AccessToken = "abc"; }, AccessTokenMessage()},
      {"a lower-case access token", [](auto& p) { p.AccessToken = "0123456789abcdef"; }, AccessTokenMessage()},
      {"an access token of 17 digits", [](auto& p) { p.AccessToken = "0123456789ABCDEF0"; }, AccessTokenMessage()},
      {"no store", [](auto& p) { p.StoreID = 0; }, "La tienda es un valor requerido"},
      {"no port", [](auto& p) { p.ServicePort = " "; }, "El puerto del servicio local es un valor requerido"},
      {"a port with more lines", [](auto& p) { p.ServicePort = "216\r\nSQLDebug=True"; },
       "El valor del campo \"Puerto\" del servicio local no es un número de puerto: \"216\r\nSQLDebug=True\". "
       "Escriba un número del 1 al 65535."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStoreServerInstallParams p = Params(drSQLite);
    c.change(p);
    try {
      Install(p);
      ADD_FAILURE() << "no error";
    } catch (const EWarningException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(fs::exists(Root + "/Program Files/QEN"));
  }
}

// A load that stops part-way (a failure, or the wizard killed) leaves the
// server's store database with the tables it filled, on purpose: the failed
// run's message and the next start's box say which database was kept, on
// which server and why.
TEST_F(StoreServerInstallerTest, AStoreDatabaseWhoseLoadDidNotFinishIsToldAsKept) {
  const std::string kept =
      "conservó a propósito la base de datos \"QEN_Local_Produccion\" del servidor MySQL en \"db.tienda:3306\", con "
      "las tablas que la carga alcanzó a llenar: la próxima instalación sigue la carga desde ellas (si prefiere empezar "
      "de cero, bórrela antes)";
  const TStoreServerInstallParams params = Params(drMySQL);
  try {
    Install(params, [](const TStoreDatabaseLoadParams&, TStoreDatabaseLoadView&) { throw Exception("se cortó"); });
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "La instalación del Servidor Tienda se detuvo en el paso \"Instalando base de "
                                     "datos local...\": se cortó. Se " + kept + ".");
  }

  // A wizard killed during the load: the next start tells the database kept.
  {
    TInstallJournal journal("del Servidor Tienda", "Produccion");
    journal.Append({TInstallJournal::DatabaseLoad({drMySQL, "db.tienda", 3306, "qen", "clave", "QEN_Local_Produccion"})});
    EXPECT_EQ(ReadFile(journal.Path()).find("clave"), std::string::npos) << "no password is recorded";
  }
  const std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(FullyUndone(found[0]));
  EXPECT_EQ(LeftInstallationText(found[0]),
            "La instalación del Servidor Tienda (identificador \"Produccion\") no terminó: el instalador se cerró antes "
            "de acabarla. Se deshizo lo que había hecho, pero se " + kept + ". El módulo se puede instalar de nuevo.");
  EXPECT_TRUE(UndoLeftInstallations().empty());
}

// A service that does not show in the service table is a failure: at once
// when its executable ended without registering it, at the deadline while
// the executable still runs. An executable that ends gets a deadline far
// past its end, also on a busy machine where its end comes a moment later:
// only its end may stop the look.
TEST_F(StoreServerInstallerTest, AServiceThatDoesNotRegisterItselfIsAFailure) {
  const std::string running = Root + "/registrando";
  const struct Case {
    const char* name;
    std::string script;
    std::chrono::milliseconds deadline;
    std::string reason;
  } cases[] = {
      {"an executable that ends", "#!/bin/sh\nexit 0\n", std::chrono::seconds(60), "terminó sin registrarlo."},
      {"an executable that ends a moment later", "#!/bin/sh\nsleep 1\nexit 0\n", std::chrono::seconds(60),
       "terminó sin registrarlo."},
      {"an executable that keeps running", "#!/bin/sh\nwhile [ -e '" + running + "' ]; do sleep 0.05; done\n",
       std::chrono::milliseconds(300), "no apareció en 1 segundos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWaits quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                             .ServiceRegistrationDeadline = c.deadline}};
    Dist->AddFile("Production/Trov.QEN.ERP.Local.Service.zip", MakeZip({{"servicio", c.script}}));
    fs::remove_all(TDistDownloader().CacheFolder());  // this case's executable, not the last one's
    WriteFile(running, "");
    try {
      Install(Params(drSQLite));
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("La instalación del Servidor Tienda se detuvo en el paso \"Registrando servicio...\": "
                           "No se pudo instalar el servicio \"QEN_Local_Produccion\": no quedó registrado; ",
                           0),
                0u)
          << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    fs::remove(running);  // the executable that keeps running ends
    EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(UninstallKey("Produccion")));
  }
}

// The service's program and its uninstaller go in one copy: a disk with
// room for either but not for both refuses the copy before anything is
// written, with the room both need.
TEST_F(StoreServerInstallerTest, ADiskWithoutRoomForBothFilesSaysTheRoomBothNeed) {
  SmallDisk disk("size=512k");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string large(300 * 1024, 'x');
  Dist->AddFile("Production/Trov.QEN.ERP.Local.Service.zip", MakeZip({{"servicio", large}}));
  Dist->AddFile("Production/uninstall.zip", MakeZip({{"uninstall", large}}));
  TStoreServerInstallParams params = Params(drSQLite);
  params.ProgramFiles = disk.path().string();
  try {
    Install(params);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("No hay espacio suficiente en el disco para copiar"), std::string::npos) << text;
    EXPECT_NE(text.find("se necesitan 600 KB"), std::string::npos) << text;
  }
  EXPECT_TRUE(fs::is_empty(disk.path())) << "nothing written, nothing left";
  EXPECT_FALSE(fs::exists(params.SystemFolder + "/" + TStoreServerInstaller::LibeayName));
}

}  // namespace
}  // namespace qen::test
