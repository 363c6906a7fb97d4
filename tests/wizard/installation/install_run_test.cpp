// One installation run on its own: what a failed or cancelled run created
// or changed is undone, what was there before is kept as it was, what cannot
// be put back is named in the message, and the uninstall entry is written
// and read back or the step fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

#include "MachineState.h"
#include "common/ServiceHelpers.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/ShellLink.h"
#include "support/TestFiles.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/InstallRun.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// A service executable that registers itself under `name` and, started,
// says it runs and stays.
std::string SelfRegisteringService(const std::string& name) {
  return "#!/bin/sh\n"
         "case \"$1\" in\n"
         "  /install) exec \"$QEN_SC\" create \"" + name + "\" -- \"$0\" run ;;\n"
         "  run) \"$QEN_SC\" report \"$QEN_SERVICE_NAME\" running || exit 1; exec sleep 60 ;;\n"
         "esac\n"
         "exit 2\n";
}

class InstallRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    // What an earlier installation left: a program, its INI file, its
    // uninstall entry and its service.
    fs::create_directories(Dir("app"));
    WriteFile(Dir("app/programa.exe"), "versión anterior");
    fs::permissions(Dir("app/programa.exe"), fs::perms(0750));
    TIniFile(Dir("app/programa.ini")).WriteString("Config", "Port", "211");
    WriteFile(Dir("service.exe"), SelfRegisteringService("QEN_Antiguo"));
    fs::permissions(Dir("service.exe"), fs::perms(0755));
    Steps.RegisterService(Dir("service.exe"));
    TInstallSteps::RequireRegisteredService("QEN_Antiguo", Dir("service.exe"));
    Steps.RegisterInstalation("QEN_Antiguo", "QEN Antiguo", Dir("app/programa.exe"));
    WriteFile(Dir("nuevo.exe"), SelfRegisteringService("QEN_Nuevo"));
    fs::permissions(Dir("nuevo.exe"), fs::perms(0755));
    // What this run installs.
    WriteFile(Dir("fuente.exe"), "versión nueva");
    fs::create_directories(Dir("paquete/sub"));
    WriteFile(Dir("paquete/sub/leeme.txt"), "nuevo");
    WriteFile(Dir("paquete/programa.exe"), "del paquete");
  }
  void TearDown() override {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List()) RemoveInstalledService(r.name);
  }
  std::string Dir(const std::string& path) const { return Root.str() + "/" + path; }

  // Everything a run does, over what was there and beside it.
  void Install(TInstallRun& run) {
    run.Step("Creando estructura de directorios...", [&] { run.CreateDirectory(Dir("nuevo/a/b")); });
    run.Step("Copiando archivos...", [&] {
      run.CopyFile(Dir("fuente.exe"), Dir("app/programa.exe"));
      run.CopyFile(Dir("fuente.exe"), Dir("nuevo/a/b/programa.exe"));
      run.CopyDirectory(Dir("paquete"), Dir("app"));
    });
    run.Step("Configurando archivo Ini...", [&] {
      run.WriteIniValues(Dir("app/programa.ini"), {{"Config", "Port", "212"}, {"Config", "Otro", "x"}});
      run.WriteIniConnection(Dir("nuevo/programa.ini"), {"Produccion", drMySQL, "s", "3306", "u", "p", "d"});
    });
    run.Step("Registrando servicios...", [&] {
      run.RegisterService(Dir("service.exe"), "QEN_Antiguo");
      run.RegisterService(Dir("nuevo.exe"), "QEN_Nuevo");
      EXPECT_TRUE(run.StartService("QEN_Nuevo"));
      run.StartService("QEN_Antiguo");
    });
    run.Step("Creando accesos directos...", [&] { run.CreateShortCut(Dir("app/programa.exe"), Dir("Escritorio/QEN.lnk")); });
    run.Step("Registrando la instalación...", [&] {
      run.RegisterInstalation("QEN_Antiguo", "QEN Antiguo 2", Dir("app/programa.exe"));
      run.RegisterInstalation("QEN_Nuevo", "QEN Nuevo", Dir("nuevo/a/b/programa.exe"));
    });
  }

  TempDir Root{"qen-install-run"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
  ScopedWaits Quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                           .ServiceStartDeadline = std::chrono::seconds(10),
                           .ServiceRegistrationDeadline = std::chrono::seconds(5)}};
  std::atomic<bool> Cancel{false};
  TInstallSteps Steps{&Cancel};
};

TEST_F(InstallRunTest, AFailedOrCancelledRunLeavesTheMachineAsItFoundIt) {
  const struct {
    const char* name;
    std::function<void(TInstallRun&)> stop;  // after everything was done
    bool silent;
  } cases[] = {
      {"a step that fails", [](TInstallRun& run) { run.Step("Iniciando servicio...", [] { throw Exception("falla"); }); },
       false},
      {"the close question's Yes",
       [this](TInstallRun& run) {
         Cancel = true;
         run.Step("Iniciando servicio...", [&] { Steps.CreateDirectory(Dir("no")); });
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel = false;
    const std::string before = MachineState(Root.str());
    TInstallRun run(Steps, "de Prueba", 7, true);
    std::string message = "no error";
    try {
      run.Execute([&] {
        Install(run);
        EXPECT_TRUE(ServiceExists("127.0.0.1", "QEN_Nuevo"));
        EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "del paquete");
        c.stop(run);
      });
    } catch (const EAbort&) {
      message = "";
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message.empty(), c.silent) << message;
    if (!c.silent)
      EXPECT_EQ(message, "La instalación de Prueba se detuvo en el paso \"Iniciando servicio...\" (7 de 7): falla");
    EXPECT_EQ(MachineState(Root.str()), before);
    EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Nuevo"));
    EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "versión anterior");
    EXPECT_EQ(fs::status(Dir("app/programa.exe")).permissions(), fs::perms(0750));
    EXPECT_EQ(win::RegistryHive::LocalMachine().ReadValue(UninstallKeyOf("QEN_Antiguo"), "DisplayName")->text,
              "QEN Antiguo");
  }
}

TEST_F(InstallRunTest, ASuccessfulRunKeepsEverythingItDid) {
  TInstallRun run(Steps, "de Prueba", 6, true);
  run.Execute([&] { Install(run); });
  EXPECT_EQ(run.Position(), 6);
  EXPECT_TRUE(ServiceExists("127.0.0.1", "QEN_Nuevo"));
  EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "del paquete");
  EXPECT_EQ(TIniFile(Dir("app/programa.ini")).ReadString("Config", "Port", ""), "212");
  EXPECT_TRUE(fs::exists(win::LauncherPathFor(Dir("Escritorio/QEN.lnk"))));
  EXPECT_EQ(win::RegistryHive::LocalMachine().ReadValue(UninstallKeyOf("QEN_Nuevo"), "DisplayName")->text,
            "QEN Nuevo");
}

TEST_F(InstallRunTest, WhatCannotBePutBackIsNamedInTheMessage) {
  TInstallRun run(Steps, "de Prueba", 2, false);
  try {
    run.Execute([&] {
      run.Journal("la base de datos \"QEN_Prueba\"", [] { throw Exception("Access denied"); });
      run.Step("Copiando archivos...", [&] { run.CopyFile(Dir("no-existe.exe"), Dir("app/otro.exe")); });
    });
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("La instalación de Prueba se detuvo en el paso \"Copiando archivos...\": ", 0), 0u) << text;
    EXPECT_NE(text.find(" No se pudo deshacer: la base de datos \"QEN_Prueba\" (Access denied)."), std::string::npos)
        << text;
  }
}

// An entry that cannot be written is a failure of its step, never a
// success without an entry.
TEST_F(InstallRunTest, TheUninstallEntryIsReadBackOrTheStepFails) {
  EXPECT_THROW(Steps.RegisterInstalation("QEN_Mal\\\\Nombre", "QEN Mal", Dir("app/programa.exe")), EInOutError);
  Steps.RegisterInstalation("QEN_Bien", "QEN Bien", Dir("app/programa.exe"));
  EXPECT_NO_THROW(VerifyUninstallEntry("QEN_Bien", "QEN Bien"));
  EXPECT_THROW(VerifyUninstallEntry("QEN_Bien", "QEN Otro"), EInOutError);
  EXPECT_THROW(VerifyUninstallEntry("QEN_Falta", "QEN Falta"), EInOutError);
  // On a machine with the 32-bit programs' folder, both write and read there.
  win::RegistryHive::LocalMachine().OpenKey("\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                            true);
  Steps.RegisterInstalation("QEN_Wow", "QEN Wow", Dir("app/programa.exe"));
  EXPECT_TRUE(win::RegistryHive::LocalMachine().KeyExists(
      "\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QEN_Wow"));
  EXPECT_NO_THROW(VerifyUninstallEntry("QEN_Wow", "QEN Wow"));
}

}  // namespace
}  // namespace qen::test
