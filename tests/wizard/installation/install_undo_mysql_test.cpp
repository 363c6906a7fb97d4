// A failure at every step of every module's installation, first on a clean
// machine and then over an earlier installation of the same identifier made
// with other values: each leaves the machine as it found it (no file,
// folder, INI file, shortcut, service, uninstall entry or database of its
// own; what was there before kept as it was, byte for byte), and the module
// page's detection answers as before the run. The failure is injected by the
// step listener, which runs inside each step, the way a page's listener
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "MachineState.h"
#include "ModuleInstallations.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "support/TcpRelay.h"
#include "wizard/installation/ExplainedError.h"

namespace qen::test {
namespace {

const char* const kInjected = "falla inyectada";

class InstallUndoTest : public ModuleInstallationTest {
protected:
  // Runs the module with a failure at the start of step AFailAt (0: none);
  // answers the failure's message, empty when it installed.
  std::string Run(const TModule& AModule, int APass, int AFailAt, int* ASteps = nullptr) {
    int opened = 0;
    try {
      AModule.Install({APass, nullptr, [&](const std::string&, int, int ACount) {
                         if (ASteps) *ASteps = ACount;
                         if (++opened == AFailAt) throw Exception(kInjected);
                       },
                       {}});
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

// Each module is a case of its own, so that they run side by side.
class InstallUndoModuleTest : public InstallUndoTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstallUndoModuleTest, AFailureAtEveryStepLeavesTheMachineAsItWas) {
  const TModuleContext context = Context();
  const TModule module = ModuleNamed(context, GetParam());
  // A clean machine: each step fails in turn until a run gets through.
  const std::string clean = MachineState(Root.str());
  int steps = 0;
  int failures = 0;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE("clean machine, failure at step " + std::to_string(failAt));
    const std::string message = Run(module, 0, failAt, &steps);
    if (message.empty()) break;
    ++failures;
    EXPECT_NE(message.find("se detuvo en el paso"), std::string::npos) << message;
    ASSERT_NE(message.find(kInjected), std::string::npos) << message;
    EXPECT_EQ(message.find("No se pudo deshacer"), std::string::npos) << message;
    EXPECT_EQ(MachineState(Root.str()), clean);
    EXPECT_FALSE(module.Detected());
    if (module.UsesDatabase) {
      EXPECT_FALSE(TestDatabaseExists(context.DatabaseName));
    }
    ASSERT_LT(failAt, 50) << "never got through";
  }
  ASSERT_EQ(failures, steps) << "every step failed once";
  ASSERT_TRUE(module.Detected());

  // Over the installation just made, with other values: every step fails
  // again, and the earlier installation stays as it was.
  const std::string installed = MachineState(Root.str());
  int stepsOver = 1;  // told by the first run
  for (int failAt = 1; failAt <= stepsOver; ++failAt) {
    SCOPED_TRACE("over an earlier installation, failure at step " + std::to_string(failAt));
    const std::string message = Run(module, 1, failAt, &stepsOver);
    EXPECT_NE(message.find(kInjected), std::string::npos) << message;
    EXPECT_EQ(MachineState(Root.str()), installed);
    EXPECT_TRUE(module.Detected());
  }
  // The same run without a failure does change it.
  EXPECT_EQ(Run(module, 1, 0), "");
  EXPECT_NE(MachineState(Root.str()), installed);
  // Nothing of a run's journal stays once it ended.
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(InstallJournalFolder(), ec));
}

INSTANTIATE_TEST_SUITE_P(Modules, InstallUndoModuleTest, ::testing::ValuesIn(kModuleNames),
                         [](const ::testing::TestParamInfo<const char*>& AInfo) { return TestNameOf(AInfo.param); });

// The database server lost while the central database is being created:
// the technician is told so in Spanish, with the engine's words in the
// details; the database the run created stays in the journal until it can
// be dropped, which the next start does once the server answers again, and
// the installation then runs to its end.
TEST_F(InstallUndoTest, ADatabaseServerLostDuringTheCreationIsToldAndItsDatabaseDroppedOnceItIsBack) {
  const db::MySqlSettings server = db::test::MySqlSettingsFromEnv();
  TcpRelay relay(server.Server, server.Port);
  const std::string name = Context().DatabaseName;
  const auto install = [&](bool ACutDuringTheCreation) {
    TDistFiles files;
    files.AddBuiltIn();
    TCentralEngineSetup setup;
    setup.ProgramFilesFolder = Root.str() + "/Program Files";
    setup.ProgramFolder = Root.str() + "/programa";
    setup.Identifier = "Produccion";
    setup.ServicePort = "212";
    setup.Database = {drMySQL, "127.0.0.1", std::to_string(relay.Port()), server.Username, server.Password, name};
    setup.AccessToken = kModuleToken;
    TCentralEngineInstaller installer(setup, files, nullptr,
                                      [&](TDistFile& f) { FakeDownload(files, f, false, "", 0); });
    installer.SetOnDatabaseProgress([&](int, int, const std::string& AText) {
      if (ACutDuringTheCreation && AText.find("table") != std::string::npos) relay.Cut();
    });
    installer.Run();
  };

  try {
    install(true);
    ADD_FAILURE() << "installed without its database server";
  } catch (const EExplainedError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("La instalación del Motor de Sincronización se detuvo en el paso \"Creando Base de Datos\": "
                            "se perdió la conexión con el servidor de base de datos. ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("No se pudo deshacer: la base de datos \"" + name + "\""), std::string::npos) << message;
    EXPECT_EQ(message.find("MySQL error"), std::string::npos) << "the engine's words go to the details: " << message;
    EXPECT_NE(e.Details().find("MySQL error"), std::string::npos) << e.Details();
  }
  EXPECT_TRUE(TestDatabaseExists(name));
  // Still gone: the next start can only say so.
  std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].Left.size(), 1u);
  EXPECT_TRUE(TestDatabaseExists(name));

  relay.Resume();
  found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].Left.empty()) << LeftInstallationText(found[0]);
  EXPECT_FALSE(TestDatabaseExists(name));
  EXPECT_NO_THROW(install(false));
  EXPECT_TRUE(TestDatabaseExists(name));
}

// A file in a database's folder that the server does not drop makes DROP
// DATABASE fail with 1010 errno 39 ("Directory not empty") while it is
// there. Where the undo cannot tell what it is (here the database's only
// table had no triggers, so it is no trigger file's backup that MariaDB
// left), the server may still be emptying the folder: the undo asks again
// past kDatabaseDropTries, telling each new try, and drops the database once
// the file is gone: here when the fifth try is told.
TEST_F(InstallUndoTest, ADatabaseWhoseFolderTheServerHasNotEmptiedIsDroppedOnceItIs) {
  ScopedWaits pause{TWaits{.DatabaseDropRetryPause = std::chrono::milliseconds(50)}};
  const db::MySqlSettings server = db::test::MySqlSettingsFromEnv();
  const std::string name = Context().DatabaseName;
  {
    std::unique_ptr<TConnection> params = TestMySqlConnection();
    std::unique_ptr<TDataBaseConnection> db = params->CreateDBConnection();
    db->SetNoUseParamsForExecute(true);
    db->Open();
    db->Execute("CREATE DATABASE `" + name + "`");
    db->Execute("CREATE TABLE `" + name + "`.PriceList (ID INT)");
  }
  const std::filesystem::path folder = db::test::TestDatabaseFolder(name);
  ASSERT_FALSE(folder.empty()) << "QEN_MYSQL_DATADIR=" << db::test::EnvText("QEN_MYSQL_DATADIR");
  const std::filesystem::path backup = folder / "pricelist.TRG-";
  std::ofstream(backup) << "TYPE=TRIGGERS\n";
  std::vector<std::string> heard;
  TUndoControl control;
  control.OnUndo = [&](const std::string& AWhat) {
    heard.push_back(AWhat);
    if (AWhat.ends_with("(intento 5)")) std::filesystem::remove(backup);
  };
  std::vector<std::string> left;
  {
    TInstallJournal journal("del Motor de Sincronización", "Produccion");
    journal.Append({TInstallJournal::Database(
        {drMySQL, server.Server, server.Port, server.Username, server.Password, name})});
    left = journal.Undo(control);
  }
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_FALSE(TestDatabaseExists(name));
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard.back(),
            "la base de datos \"" + name + "\": el servidor aún no vacía su carpeta; se intenta de nuevo (intento 5)");
}

// MariaDB (10.6 and later) now and then leaves a trigger file's backup
// ("<table>.TRG-", "<trigger>.TRN-") in a database's folder under
// concurrent DDL and never removes it: its drop then removes the tables and
// is refused with 1010 errno 39 for good. The undo clears such backups of
// the tables that had triggers through SQL and drops the database without
// waiting for the folder. Where SQL cannot clear them (the database had no
// tables any more when the undo found it, as at a later start, or the
// server may not rewrite the backup) it says at once which folder of the
// server's data folder holds them and what to do; once they are removed,
// the next start drops the database.
TEST_F(InstallUndoTest, TriggerBackupsMariaDbLeftAreClearedOrTheirFolderIsNamed) {
  ScopedWaits pause{TWaits{.DatabaseDropRetryPause = std::chrono::milliseconds(50)}};
  const db::MySqlSettings server = db::test::MySqlSettingsFromEnv();
  const std::string name = Context().DatabaseName;
  const struct Case {
    const char* name;
    bool table;  // the database still has its table, with its four triggers
    std::vector<std::string> backups;
    mode_t mode;
    bool dropped;
  } cases[] = {
      {"a table's backup", true, {"supplier.TRG-"}, 0660, true},
      {"a trigger's backup", true, {"TR_AU_Supplier.TRN-"}, 0660, true},
      {"both", true, {"supplier.TRG-", "TR_AI_Supplier.TRN-"}, 0660, true},
      {"a database without tables", false, {"supplier.TRG-"}, 0660, false},
      {"a backup the server may not rewrite", true, {"supplier.TRG-"}, 0440, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing a case that failed left reaches the next.
    DropTestDatabaseNamed(name);
    UndoLeftInstallations();
    {
      std::unique_ptr<TConnection> params = TestMySqlConnection();
      std::unique_ptr<TDataBaseConnection> db = params->CreateDBConnection();
      db->SetNoUseParamsForExecute(true);
      db->Open();
      db->Execute("CREATE DATABASE `" + name + "`");
      if (c.table) {
        db->Execute("CREATE TABLE `" + name + "`.Supplier (ID INT)");
        for (const char* trigger : {"TR_BI_", "TR_AI_", "TR_AU_", "TR_AD_"})
          db->Execute("CREATE TRIGGER `" + name + "`." + trigger + "Supplier AFTER INSERT ON `" + name +
                      "`.Supplier FOR EACH ROW SET @n = 1");
      }
    }
    std::vector<std::filesystem::path> placed;
    for (const std::string& file : c.backups) {
      placed.push_back(db::test::PlaceInTestDatabaseFolder(name, file, "TYPE=TRIGGERS\n", c.mode));
      ASSERT_FALSE(placed.back().empty()) << "QEN_MYSQL_DATADIR=" << db::test::EnvText("QEN_MYSQL_DATADIR");
    }
    std::vector<std::string> heard;
    TUndoControl control;
    control.OnUndo = [&](const std::string& AWhat) { heard.push_back(AWhat); };
    std::vector<std::string> left;
    {
      TInstallJournal journal("del Motor de Sincronización", "Produccion");
      journal.Append({TInstallJournal::Database(
          {drMySQL, server.Server, server.Port, server.Username, server.Password, name})});
      left = journal.Undo(control);
    }
    const auto waited = [](const std::string& AWhat) {
      return AWhat.find("aún no vacía su carpeta") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), waited), 0) << "it waited for the folder";
    if (c.dropped) {
      EXPECT_TRUE(left.empty()) << left.front();
      EXPECT_FALSE(TestDatabaseExists(name));
      EXPECT_EQ(heard.back(), "la base de datos \"" + name +
                                  "\": el servidor dejó en su carpeta copias de respaldo de disparadores; se quitan y se "
                                  "intenta de nuevo (intento 2)");
      continue;
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], "la base de datos \"" + name + "\" (el servidor MySQL en \"" + server.Server + ":" +
                           std::to_string(server.Port) + "\" borró las tablas de la base de datos pero no su carpeta, \"" +
                           db::test::TestDatabaseFolder(name).string() +
                           "\": quedaron en ella archivos que el servidor no borra por sí mismo (copias de respaldo de "
                           "disparadores, \"*.TRG-\" y \"*.TRN-\"); en el equipo del servidor, borre esos archivos de "
                           "esa carpeta y vuelva a iniciar el asistente)");
    EXPECT_TRUE(TestDatabaseExists(name));
    // The technician removes them; the next start drops the database.
    for (const std::filesystem::path& file : placed) std::filesystem::remove(file);
    std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].Left.empty()) << LeftInstallationText(found[0]);
    EXPECT_FALSE(TestDatabaseExists(name));
  }
}

// On a server that tells database names apart by case (the second test
// MariaDB), the undo drops the database the run made by its own name: one
// whose name differs only in case is another database, which stays, also
// when the run's is gone already (a start after an undo that dropped it and
// was cut off before noting so). The first test server folds names, and
// every other test of this file drops its database there under the name in
// another case than the server lists it.
TEST_F(InstallUndoTest, ADatabaseIsDroppedByTheNameItsServerKnowsItBy) {
  const char* const kSecond = "QEN_MYSQL2";
  ASSERT_FALSE(db::test::EnvText("QEN_MYSQL2_PORT").empty()) << "no second test MariaDB: run the tests through ./test.sh";
  ScopedWaits pause{TWaits{.DatabaseDropRetryPause = std::chrono::milliseconds(50)}};
  const db::MySqlSettings server = db::test::MySqlSettingsFromEnv(kSecond);
  const std::string mine = Context().DatabaseName;  // "QEN_Instalacion_<pid>"
  const std::string other = LowerCase(mine);
  std::unique_ptr<TConnection> params = TestMySqlConnection(kSecond);
  std::unique_ptr<TDataBaseConnection> db = params->CreateDBConnection();
  db->SetNoUseParamsForExecute(true);
  db->Open();
  const auto drop = [&](const std::string& AName) {
    db::test::DropTestDatabase([&](const std::string& ASql) { db->Execute(ASql); }, AName);
  };
  const auto exists = [&](const std::string& AName) {
    std::vector<std::string> names;
    db->GetDatabaseNames(names);
    return std::find(names.begin(), names.end(), AName) != names.end();
  };
  for (const bool mineThere : {false, true}) {
    SCOPED_TRACE(mineThere ? "the run's database and another in another case" : "only the other one");
    drop(mine);
    drop(other);
    db->Execute("CREATE DATABASE `" + other + "`");
    if (mineThere) db->Execute("CREATE DATABASE `" + mine + "`");
    std::vector<std::string> left;
    {
      TInstallJournal journal("de la Tienda", "Produccion");
      journal.Append({TInstallJournal::Database(
          {drMySQL, server.Server, server.Port, server.Username, server.Password, mine})});
      left = journal.Undo({});
    }
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(exists(mine));
    EXPECT_TRUE(exists(other));
  }
  drop(other);
}

}  // namespace
}  // namespace qen::test
