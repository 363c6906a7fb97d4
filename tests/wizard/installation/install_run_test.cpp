// One installation run on its own: what a failed or cancelled run created
// or changed is undone, what was there before is kept as it was, what cannot
// be put back is named in the message, and the uninstall entry is written
// and read back or the step fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "MachineState.h"
#include "common/ServiceHelpers.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/ShellLink.h"
#include "support/RecordingBackend.h"
#include "support/TestFiles.h"
#include "platform/db/Connection.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/InstallJournal.h"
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
    // The journals' folder is the wizard's own; its first run makes it.
    fs::create_directories(InstallJournalFolder());
    // What an earlier installation left: a program, its INI file, its
    // uninstall entry and its service.
    fs::create_directories(Dir("app"));
    WriteFile(Dir("app/programa.exe"), "versión anterior");
    fs::permissions(Dir("app/programa.exe"), fs::perms(0750));
    TIniFile(Dir("app/programa.ini")).WriteString("Config", "Port", "211");
    WriteFile(Dir("service.exe"), SelfRegisteringService("QEN_Antiguo"));
    fs::permissions(Dir("service.exe"), fs::perms(0755));
    Steps.RegisterService(Dir("service.exe"));
    Steps.RequireRegisteredService("QEN_Antiguo", Dir("service.exe"));
    Steps.RegisterInstalation("QEN_Antiguo", "QEN Antiguo", Dir("app/programa.exe"));
    WriteFile(Dir("nuevo.exe"), SelfRegisteringService("QEN_Nuevo"));
    fs::permissions(Dir("nuevo.exe"), fs::perms(0755));
    // What this run installs.
    WriteFile(Dir("fuente.exe"), "versión nueva");
    fs::create_directories(Dir("paquete/sub"));
    WriteFile(Dir("paquete/sub/leeme.txt"), "nuevo");
    WriteFile(Dir("paquete/programa.exe"), "del paquete");
    // Files of the earlier installation the folder's copy replaces, kept
    // together.
    for (const char* name : {"datos.dat", "leeme.txt"}) {
      WriteFile(Dir("app/") + name, std::string("anterior ") + name);
      fs::permissions(Dir("app/") + name, fs::perms(0640));
      WriteFile(Dir("paquete/") + name, std::string("nuevo ") + name);
    }
  }
  void TearDown() override {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List()) RemoveInstalledService(r.name);
  }
  std::string Dir(const std::string& path) const { return Root.str() + "/" + path; }

  // Everything a run does, over what was there and beside it.
  std::vector<TInstallStep> Install(TInstallRun& run) {
    return {
        {"Creando estructura de directorios...", [&] { run.CreateDirectory(Dir("nuevo/a/b")); }},
        {"Copiando archivos...",
         [&] {
           run.CopyFile(Dir("fuente.exe"), Dir("app/programa.exe"));
           run.CopyFile(Dir("fuente.exe"), Dir("nuevo/a/b/programa.exe"));
           // A set at once: a file recorded before, a new one named twice,
           // one inside a folder the run created.
           run.CopyFiles({{Dir("fuente.exe"), Dir("app/programa.exe")},
                          {Dir("paquete/programa.exe"), Dir("app/otro.exe")},
                          {Dir("fuente.exe"), Dir("app/otro.exe")},
                          {Dir("fuente.exe"), Dir("nuevo/a/b/copia.exe")}});
           run.CopyDirectory(Dir("paquete"), Dir("app"));
         }},
        {"Configurando archivo Ini...",
         [&] {
           run.WriteIniValues(Dir("app/programa.ini"), {{"Config", "Port", "212"}, {"Config", "Otro", "x"}});
           run.WriteIniConnection(Dir("nuevo/programa.ini"), {"Produccion", drMySQL, "s", "3306", "u", "p", "d"});
         }},
        {"Registrando servicios...",
         [&] {
           run.RegisterService(Dir("service.exe"), "QEN_Antiguo");
           run.RegisterService(Dir("nuevo.exe"), "QEN_Nuevo");
           EXPECT_TRUE(run.StartService("QEN_Nuevo"));
           run.StartService("QEN_Antiguo");
         }},
        {"Creando accesos directos...",
         [&] { run.CreateShortCut(Dir("app/programa.exe"), Dir("Escritorio/QEN.lnk")); }},
        {"Registrando la instalación...",
         [&] {
           run.RegisterInstalation("QEN_Antiguo", "QEN Antiguo 2", Dir("app/programa.exe"));
           run.RegisterInstalation("QEN_Nuevo", "QEN Nuevo", Dir("nuevo/a/b/programa.exe"));
         }},
    };
  }

  TempDir Root{"qen-install-run"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
  ScopedWaits Quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                           .ServiceStartDeadline = std::chrono::seconds(10)}};
  std::atomic<bool> Cancel{false};
  TInstallSteps Steps{&Cancel};
};

TEST_F(InstallRunTest, AFailedOrCancelledRunLeavesTheMachineAsItFoundIt) {
  const struct {
    const char* name;
    std::function<void()> stop;  // after everything was done
    bool silent;
  } cases[] = {
      {"a step that fails", [] { throw Exception("falla"); }, false},
      {"the close question's Yes", [this] { Cancel = true; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel = false;
    const std::string before = MachineState(Root.str());
    TInstallRun run("de Prueba", "Produccion", &Cancel, true);
    std::vector<TInstallStep> steps = Install(run);
    steps.push_back({"Iniciando servicio...", [&] {
                       EXPECT_TRUE(ServiceExists("127.0.0.1", "QEN_Nuevo"));
                       EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "del paquete");
                       c.stop();
                     }});
    steps.push_back({"Después", [&] { ADD_FAILURE() << "a step after the stop ran"; }});
    std::string message = "no error";
    try {
      run.Execute(steps);
    } catch (const EAbort&) {
      message = "";
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message.empty(), c.silent) << message;
    if (!c.silent) {
      EXPECT_EQ(message, "La instalación de Prueba se detuvo en el paso \"Iniciando servicio...\" (7 de 8): falla");
    }
    EXPECT_EQ(MachineState(Root.str()), before);
    EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Nuevo"));
    EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "versión anterior");
    EXPECT_EQ(fs::status(Dir("app/programa.exe")).permissions(), fs::perms(0750));
    EXPECT_EQ(win::RegistryHive::LocalMachine().ReadValue(UninstallKeyOf("QEN_Antiguo"), "DisplayName")->text,
              "QEN Antiguo");
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(InstallJournalFolder(), ec));
  }
}

TEST_F(InstallRunTest, ASuccessfulRunKeepsEverythingItDidAndLeavesNoJournal) {
  TInstallRun run("de Prueba", "Produccion", &Cancel, true);
  std::vector<std::string> told;
  run.SetOnStep([&](const std::string& text, int position, int count) {
    told.push_back(text + " " + std::to_string(position) + "/" + std::to_string(count));
  });
  std::vector<TInstallStep> steps = Install(run);
  // A guard is neither counted nor told.
  steps.insert(steps.begin() + 1, {"Conectando", [] {}, true});
  run.Execute(steps);
  EXPECT_EQ(run.Position(), 6);
  EXPECT_EQ(run.Count(), 6);
  EXPECT_EQ(told.front(), "Creando estructura de directorios... 1/6");
  EXPECT_EQ(told.back(), "Registrando la instalación... 6/6");
  EXPECT_TRUE(ServiceExists("127.0.0.1", "QEN_Nuevo"));
  EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "del paquete");
  EXPECT_EQ(ReadFile(Dir("app/otro.exe")), "versión nueva");
  EXPECT_EQ(ReadFile(Dir("app/datos.dat")), "nuevo datos.dat");
  EXPECT_EQ(ReadFile(Dir("nuevo/a/b/copia.exe")), "versión nueva");
  EXPECT_EQ(TIniFile(Dir("app/programa.ini")).ReadString("Config", "Port", ""), "212");
  EXPECT_TRUE(fs::exists(win::LauncherPathFor(Dir("Escritorio/QEN.lnk"))));
  EXPECT_EQ(win::RegistryHive::LocalMachine().ReadValue(UninstallKeyOf("QEN_Nuevo"), "DisplayName")->text,
            "QEN Nuevo");
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(InstallJournalFolder(), ec));
}

// Every change is on the disk, with what puts it back, before it is made:
// what the run did so far can be undone by another process from the
// journal alone, and a replaced file's old copy is among it.
TEST_F(InstallRunTest, EachChangeIsJournaledOnTheDiskBeforeItIsMade) {
  TInstallRun run("de Prueba", "Produccion", &Cancel, false);
  run.Execute({{"Copiando archivos...", [&] {
                  run.CopyFile(Dir("fuente.exe"), Dir("app/programa.exe"));
                  run.WriteIniValues(Dir("app/programa.ini"), {{"Config", "Port", "212"}});
                  const fs::path folder = InstallJournalFolder();
                  std::string journal;
                  for (const auto& entry : fs::directory_iterator(folder))
                    if (entry.path().extension() == ".journal") journal = ReadFile(entry.path());
                  EXPECT_NE(journal.find("\"op\":\"run\""), std::string::npos) << journal;
                  EXPECT_NE(journal.find("\"installation\":\"de Prueba\""), std::string::npos);
                  EXPECT_NE(journal.find(Dir("app/programa.exe")), std::string::npos);
                  EXPECT_NE(journal.find(Dir("app/programa.ini")), std::string::npos);
                  struct stat st {};
                  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
                  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the journal may name a password";
                  // The running wizard holds its journal: another one finds
                  // nothing to undo.
                  EXPECT_TRUE(UndoLeftInstallations().empty());
                  EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "versión nueva");
                }}});
  EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "versión nueva");
}

// A journal whose run did not end (its wizard died: no lock held) is undone
// by the next start, which tells which installation it was.
TEST_F(InstallRunTest, AJournalLeftByARunThatDiedIsUndoneByTheNextStart) {
  const std::string before = MachineState(Root.str());
  {
    TInstallJournal journal("del Punto de Venta", "Pruebas");
    journal.Append({TInstallJournal::Folder(Dir("nuevo"))});
    fs::create_directories(Dir("nuevo/x"));
    journal.Append({TInstallJournal::File(Dir("app/programa.exe"), journal.KeepCopy(Dir("app/programa.exe")))});
    WriteFile(Dir("app/programa.exe"), "a medias");
    // A write the run was making when it died.
    WriteFile(Dir("app/programa.exe.Ab12Cd.qen-tmp"), "a med");
  }  // the lock goes with the process that held it
  const std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Installation, "del Punto de Venta");
  EXPECT_EQ(found[0].Identifier, "Pruebas");
  EXPECT_TRUE(found[0].Interrupted);
  EXPECT_EQ(LeftInstallationText(found[0]),
            "La instalación del Punto de Venta (identificador \"Pruebas\") no terminó: el instalador se cerró antes de "
            "acabarla. Se deshizo lo que había hecho; el módulo se puede instalar de nuevo.");
  EXPECT_EQ(MachineState(Root.str()), before);
  EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "versión anterior");
  EXPECT_TRUE(UndoLeftInstallations().empty());
}

// What the steps hold (a connection to the database the undo drops) is let
// go before the undo starts.
TEST_F(InstallRunTest, TheStepsAreLetGoBeforeTheUndo) {
  struct Held {
    explicit Held(bool& alive) : Alive(alive) { Alive = true; }
    ~Held() { Alive = false; }
    bool& Alive;
  };
  bool alive = false;
  bool aliveAtUndo = true;
  {
    auto held = std::make_shared<Held>(alive);
    TInstallRun run("de Prueba", "Produccion", &Cancel, false);
    run.SetOnUndo([&](const std::string&) { aliveAtUndo = alive; });
    std::vector<TInstallStep> steps{{"Creando estructura de directorios...", [&run, this, held] {
                                       run.CreateDirectory(Dir("nuevo"));
                                       throw Exception("falla");
                                     }}};
    held.reset();
    EXPECT_THROW(run.Execute(std::move(steps)), Exception);
  }
  EXPECT_FALSE(aliveAtUndo);
}

// Earlier versions kept the copies of replaced files (database passwords
// among them) in folders of the temporary folder that no journal names, and
// put a file back through "<file>.qen-undo"; a run killed there left them.
// The next start removes the folders, a run the files beside what it writes,
// and nothing else.
TEST_F(InstallRunTest, WhatUndoneRunsOfEarlierVersionsLeftIsRemoved) {
  fs::create_directories(Dir("Temp/qen-undo-Ab12Cd"));
  WriteFile(Dir("Temp/qen-undo-Ab12Cd/1"), "[Database]\nPassword=secreto\n");
  fs::create_directories(Dir("Temp/qen-undo-notas"));
  WriteFile(Dir("Temp/qen-undo-Zz99Yy"), "un archivo, no una carpeta");
  fs::create_directories(Dir("Temp/qen-dist-0"));
  EXPECT_TRUE(UndoLeftInstallations().empty());
  EXPECT_FALSE(fs::exists(Dir("Temp/qen-undo-Ab12Cd")));
  for (const char* kept : {"Temp/qen-undo-notas", "Temp/qen-undo-Zz99Yy", "Temp/qen-dist-0"})
    EXPECT_TRUE(fs::exists(Dir(kept))) << kept;

  WriteFile(Dir("app/programa.exe.qen-undo"), "versión ant");
  WriteFile(Dir("app/otro.exe.qen-undo"), "de otro");
  TInstallRun run("de Prueba", "Produccion", &Cancel, false);
  run.Execute({{"Copiando archivos...", [&] { run.CopyFile(Dir("fuente.exe"), Dir("app/programa.exe")); }}});
  EXPECT_FALSE(fs::exists(Dir("app/programa.exe.qen-undo")));
  EXPECT_TRUE(fs::exists(Dir("app/otro.exe.qen-undo")));
}

// What cannot be put back is named in the message, stays in the journal
// with its kept copies, and is tried again by the next start until it goes.
TEST_F(InstallRunTest, WhatCannotBePutBackStaysForTheNextTry) {
  TInstallRun run("de Prueba", "Produccion", &Cancel, false);
  std::vector<std::string> undoLeft;
  run.SetOnUndoEnd([&](const std::string& ALeft, const std::string&) {
    if (!ALeft.empty()) undoLeft.push_back(ALeft);
  });
  fs::path copies;
  std::string message;
  try {
    run.Execute({{"Copiando archivos...", [&] {
                    run.CopyFile(Dir("fuente.exe"), Dir("app/programa.exe"));
                    // The kept copy of the replaced file goes missing.
                    for (const auto& entry : fs::directory_iterator(InstallJournalFolder()))
                      if (entry.path().extension() == ".d") copies = entry.path();
                    fs::remove_all(copies);
                    throw Exception("falla");
                  }}});
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message.rfind("La instalación de Prueba se detuvo en el paso \"Copiando archivos...\": falla. "
                          "No se pudo deshacer: el archivo \"" +
                              Dir("app/programa.exe") + "\" (falta su copia",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find("Se intentará de nuevo al volver a la selección de módulos"), std::string::npos) << message;
  EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "versión nueva");
  // The page hears it too, to say that not all went back.
  ASSERT_EQ(undoLeft.size(), 1u);
  EXPECT_NE(message.find(undoLeft[0]), std::string::npos) << undoLeft[0];

  // Until the copy is back, every start says what is left.
  std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].Interrupted);
  ASSERT_EQ(found[0].Left.size(), 1u);
  EXPECT_NE(LeftInstallationText(found[0]).find("había fallado sin poder deshacerse por completo"), std::string::npos);
  fs::create_directories(copies);
  WriteFile(copies / "1", "versión anterior");
  found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].Left.empty()) << LeftInstallationText(found[0]);
  EXPECT_EQ(ReadFile(Dir("app/programa.exe")), "versión anterior");
  EXPECT_TRUE(UndoLeftInstallations().empty());
}

// The engine's own words never stand in the message a technician reads: a
// statement the database refused, or a lost connection, is said in Spanish,
// with the engine's text in the details.
TEST_F(InstallRunTest, ADatabaseFailureIsSaidInSpanishWithTheEnginesWordsInTheDetails) {
  const struct {
    const char* name;
    std::function<void()> fail;
    const char* says;
  } cases[] = {
      {"refused", [] { throw EDatabaseError("MySQL error 1146 running a statement: Table 'x.Updater' doesn't exist"); },
       "la base de datos no aceptó una de sus instrucciones"},
      {"lost", [] { throw db::EConnectionLost("MySQL error 2013 running a statement: Lost connection"); },
       "se perdió la conexión con el servidor de base de datos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallRun run("de Prueba", "Produccion", &Cancel, false);
    try {
      run.Execute({{"Configurando los valores del updater...", c.fail}});
      ADD_FAILURE() << "no error";
    } catch (const EExplainedError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("La instalación de Prueba se detuvo en el paso \"Configurando los valores del updater...\": " +
                               std::string(c.says),
                           0),
                0u)
          << text;
      EXPECT_EQ(text.find("MySQL error"), std::string::npos) << text;
      EXPECT_NE(e.Details().find("MySQL error"), std::string::npos) << e.Details();
    }
  }
}

// A copy runs on a worker while the run's thread waits: what it raises
// comes back as it was raised, a failure explained in Spanish with the
// system's words in its details, named in the step's sentence.
TEST_F(InstallRunTest, ACopysFailureComesBackInSpanishWithItsDetails) {
  TInstallRun run("de Prueba", "Produccion", &Cancel, false);
  const std::string target = Dir("falta/programa.exe");
  try {
    run.Execute({{"Copiando archivos...", [&] { run.CopyFile(Dir("fuente.exe"), target); }}});
    ADD_FAILURE() << "no error";
  } catch (const EExplainedError& e) {
    EXPECT_EQ(std::string(e.what()),
              "La instalación de Prueba se detuvo en el paso \"Copiando archivos...\": No se pudo copiar el archivo \"" +
                  target +
                  "\". Verifique los permisos de su carpeta y que su disco funcione; los detalles dicen qué respondió el "
                  "sistema.");
    EXPECT_NE(e.Details().find("No such file or directory"), std::string::npos) << e.Details();
  }
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(InstallJournalFolder(), ec));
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
  // A registry file that cannot be read back is said in Spanish, with the
  // system's words in the details.
  WriteFile(win::RegistryHive::DefaultMachineHivePath(), "{ dañado");
  try {
    VerifyUninstallEntry("QEN_Wow", "QEN Wow");
    ADD_FAILURE() << "read back a damaged registry";
  } catch (const EExplainedError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("No se pudo comprobar la entrada de desinstalación \"QEN_Wow\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Reading"), std::string::npos) << text;
    EXPECT_NE(e.Details().find("Reading the registry hive"), std::string::npos) << e.Details();
  }
}

// The undo of the run's database, which a busy server refuses to drop
// for a moment: the cancel that stopped the run does not cut its undo
// short (the drop is asked again), while a Yes that comes while the undo of
// a failed run waits on the server ends that wait; the database is then
// named in the failure and stays in the journal for the next start.
TEST_F(InstallRunTest, OnlyACancelThatComesWhileItsUndoWaitsCutsTheUndoShort) {
  ScopedWaits waits{TWaits{.DatabaseDropRetryPause = std::chrono::milliseconds(0)}};
  const std::string notEmpty = "MySQL error 1010 running a statement on MySQL server 127.0.0.1:3306: Error dropping "
                               "database (can't rmdir './qen_prueba', errno: 39 \"Directory not empty\")";
  const struct {
    const char* name;
    std::function<void(TInstallRun&)> stop;
    bool yesWhileWaiting;
    std::string left;  // what the failure says was left; empty: nothing
  } cases[] = {
      {"Yes stopped the run",
       [this](TInstallRun& ARun) {
         Cancel = true;
         ARun.CheckCancel();
       },
       false, ""},
      {"a step failed, Yes came while its undo waited", [](TInstallRun&) { throw Exception("falla"); }, true,
       " No se pudo deshacer: la base de datos \"QEN_Prueba\" (se canceló la espera por el servidor MySQL en "
       "\"127.0.0.1:3306\"). Se intentará de nuevo al volver a la selección de módulos o al abrir otra vez el "
       "instalador."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel = false;
    RecordingBackends recording;
    recording->SetDatabaseNames({"qen_prueba"});
    for (int i = 0; i < kDatabaseDropTries - 1; ++i) recording->FailOn("DROP DATABASE", notEmpty);
    TInstallRun run("de Prueba", "Produccion", &Cancel, false);
    run.SetOnUndo([&](const std::string& AWhat) {
      if (c.yesWhileWaiting && AWhat.find("aún no vacía su carpeta") != std::string::npos) Cancel = true;
    });
    std::string message = "no error";
    try {
      run.Execute({{"Creando Base de Datos",
                    [&] { run.CreateDatabase({drMySQL, "127.0.0.1", 3306, "qen", "clave", "QEN_Prueba"}, [] {}); }},
                   {"Falla", [&] { c.stop(run); }}});
    } catch (const EAbort&) {
      message = "";
    } catch (const std::exception& e) {
      message = e.what();
    }
    const std::vector<std::string>& texts = recording->Texts();
    const auto drops = std::count(texts.begin(), texts.end(), "DROP DATABASE `QEN_Prueba`");
    if (c.left.empty()) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(drops, kDatabaseDropTries);
      EXPECT_TRUE(fs::is_empty(InstallJournalFolder()));
      continue;
    }
    EXPECT_TRUE(message.ends_with(c.left)) << message;
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(fs::is_empty(InstallJournalFolder()));
  }
}

}  // namespace
}  // namespace qen::test
