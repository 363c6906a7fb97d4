// A MySQL store load cut inside a table, through the store server's installer
// as its page runs it, with the real load on the test MariaDB: the wizard
// killed (the next start's undo removes the service folder the run made and
// keeps the database), or the installation cancelled or failed (its own undo
// does the same). Each is cut twice, the second time inside the table that the
// resumed load empties and loads again (a cancel once: it lets the table's
// script end); the installation then runs to its end,
// and the table holds every row of its script with its primary key. The table
// cut is ZipCode, whose script drops its primary key first and adds it back
// last, or Trov, which keeps its own key: there only the note of the table
// whose script started tells that it is not whole.
//
// The killed installation runs in a child process, this test program started
// again on the disabled test below.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ServiceScripts.h"
#include "core/Exception.h"
#include "platform/win/ServiceTable.h"
#include "support/Children.h"
#include "support/MySqlEnv.h"
#include "support/ScopedSystem.h"
#include "support/TcpRelay.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "tests/wizard/installation/StoreLoadMySqlFixture.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/JournalChanges.h"
#include "wizard/installation/StoreServerInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

using db::test::EnvText;

// One installation of the store server under the system root in force.
struct TStoreInstall {
  int CentralPort = 0;
  std::string DatabaseServer;
  int DatabasePort = 0;
  std::string Database;
  const std::atomic<bool>* Cancel = nullptr;
};

std::string ServiceFolder() {
  return TStoreServerInstaller::ServiceFolderOf(EnvText("QEN_SYSTEM_ROOT") + "/Program Files", "Produccion");
}

// Installs the store server with the real load; its files come from the
// download cache, put there as a download would.
void InstallStoreServer(const TStoreInstall& AInstall) {
  const std::string root = EnvText("QEN_SYSTEM_ROOT");
  const db::MySqlSettings mysql = db::test::MySqlSettingsFromEnv();
  TStoreServerInstallParams p;
  p.ProgramFiles = root + "/Program Files";
  p.Identifier = "Produccion";
  p.ServiceName = "QEN_Local_Produccion";
  p.ServicePort = "216";
  p.CentralHost = "127.0.0.1";
  p.CentralPort = std::to_string(AInstall.CentralPort);
  p.StoreID = 2;
  p.Database = {drMySQL, AInstall.DatabaseServer, std::to_string(AInstall.DatabasePort), mysql.Username,
                mysql.Password, AInstall.Database};
  p.SystemFolder = root + "/Windows/SysWOW64";
  p.AccessToken = "0123456789ABCDEF";
  p.ProgramFolder = root + "/programa";
  fs::create_directories(p.SystemFolder);
  fs::create_directories(p.ProgramFolder);
  TDistFiles files;
  files.AddBuiltIn();
  RecordingLoadView view;
  TStoreServerInstaller installer(p, files, AInstall.Cancel, [&](TDistFile& f) {
    WriteFile(files.GetTempPathFile(f.ID), f.ID == "local" ? ServiceScript(TStoreServerInstaller::IniName)
                                                           : "contenido de " + f.ID);
    WriteFile(files.GetTempPathFileZip(f.ID), "archivo de " + f.ID);
    f.Downloaded = true;
    f.UnzippedFile = true;
  }, view);
  installer.Run();
}

// The child: installs until the test kills it.
TEST(StoreLoadResumeChild, DISABLED_InstallsUntilKilled) {
  if (EnvText("QEN_CHILD_DATABASE").empty()) GTEST_SKIP() << "run by StoreLoadResumeTest only";
  const db::MySqlSettings mysql = db::test::MySqlSettingsFromEnv();
  try {
    InstallStoreServer({std::stoi(EnvText("QEN_CHILD_CENTRAL_PORT")), mysql.Server, mysql.Port, EnvText("QEN_CHILD_DATABASE")});
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the installation ended before it was killed: " << e.what();
    return;
  }
  ADD_FAILURE() << "the installation ended before it was killed";
}

// How an installation is cut inside the table.
enum class TCut { Killed, Cancelled, Failed };

const char* CutName(TCut ACut) {
  switch (ACut) {
    case TCut::Killed: return "Killed";
    case TCut::Cancelled: return "Cancelled";
    case TCut::Failed: return "Failed";
  }
  return "";
}

// The system root comes first, so that what the fixtures below make lives
// under it.
struct SystemRootFirst {
  TempDir RootDir{"qen-store-resume"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", RootDir.str()};
};

class StoreLoadResumeTest : public SystemRootFirst,
                            public StoreLoadMySqlFixture,
                            public ::testing::WithParamInterface<std::tuple<TCut, const char*>> {
protected:
  static constexpr int kRows = 40;

  StoreLoadResumeTest() : StoreLoadMySqlFixture("qen_store_resume_") {}

  void SetUp() override {
    StoreLoadMySqlFixture::SetUp();
    Gate = Connect(GateParams, false);
  }
  void TearDown() override {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List()) RemoveInstalledService(r.name);
    StoreLoadMySqlFixture::TearDown();
  }

  TCut Cut() const { return std::get<0>(GetParam()); }
  std::string Table() const { return std::get<1>(GetParam()); }
  std::string GateName() const { return Database + "_gate"; }

  // The table's script, which waits for the test's lock halfway.
  void ServeGatedScript() {
    const std::string table = Table();
    const bool keyed = table != "Trov";
    std::string script = keyed ? "ALTER TABLE `" + table + "` DROP PRIMARY KEY;\r\n" : "";
    script += "TRUNCATE TABLE `" + table + "`;\r\n";
    for (int i = 1; i <= kRows; ++i) {
      if (i == kRows / 2 + 1)
        script += "DO GET_LOCK('" + GateName() + "', 600);\r\nDO RELEASE_LOCK('" + GateName() + "');\r\n";
      const std::string n = std::to_string(i);
      script += keyed ? "INSERT INTO `ZipCode` VALUES('{ZC-" + n + "}'," + n + ",'" + std::to_string(10000 + i) +
                            "','Colonia " + n + "');\r\n"
                      : "INSERT INTO `Trov` VALUES(" + n + ",'Proceso " + n + "');\r\n";
    }
    if (keyed) script += "ALTER TABLE `ZipCode` ADD PRIMARY KEY(UUID);\r\n";
    const auto fixtureDumps = qen::testing::FixtureFolder() / "central_server" / "mysql_dumps";
    const std::string create =
        keyed ? qen::testing::ReadTextFile(fixtureDumps / "ZipCode.create.sql")
              : "CREATE TABLE `Trov` (`ID` INT NOT NULL, `Name` VARCHAR(20) NOT NULL, PRIMARY KEY (ID)) ENGINE=InnoDB;\r\n";
    Server.AddDump("MySQL", table, script, create);
  }

  void CloseGate() {
    ASSERT_EQ(Gate->ExecuteScalar("SELECT GET_LOCK('" + GateName() + "', 120)").ToInt64(), 1)
        << "a load cut off still held the gate";
  }
  void OpenGate() { Gate->Execute("DO RELEASE_LOCK('" + GateName() + "')"); }

  // Until the load's session waits at the gate, or AEnded says the
  // installation ended first; whether it does.
  bool WaitsAtTheGate(const std::function<bool()>& AEnded) {
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
         std::chrono::steady_clock::now() < until && !AEnded();) {
      if (Gate->ExecuteScalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'DO GET_LOCK(%" +
                              GateName() + "%'")
              .ToInt64() > 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  int64_t Scalar(const std::string& sql) {
    TConnection params;
    return Connect(params, true)->ExecuteScalar(sql).ToInt64();
  }
  int64_t Rows() { return Scalar("SELECT COUNT(*) FROM `" + Table() + "`"); }
  int64_t PrimaryKeys() {
    return Scalar("SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = '" + Database +
                  "' AND TABLE_NAME = '" + Table() + "' AND CONSTRAINT_TYPE = 'PRIMARY KEY'");
  }
  bool DatabaseKept() {
    TConnection params;
    return Connect(params, false)
               ->ExecuteScalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + Database +
                               "'")
               .ToInt64() == 1;
  }

  TStoreInstall Installation() const {
    TConnection server;
    SetTestMySql(server);
    return {Server.Port(), server.Server(), server.Port(), Database};
  }

  // One installation cut inside the table, and the undo that follows: the
  // next start's for a killed wizard, the run's own otherwise.
  void InstallAndCut() {
    CloseGate();
    switch (Cut()) {
      case TCut::Killed: InstallAndKill(); break;
      case TCut::Cancelled: InstallAndCancel(); break;
      case TCut::Failed: InstallAndFail(); break;
    }
  }

  void InstallAndKill() {
    const pid_t child = SpawnTestChild("StoreLoadResumeChild.DISABLED_InstallsUntilKilled",
                                       {"QEN_CHILD_CENTRAL_PORT=" + std::to_string(Server.Port()),
                                        "QEN_CHILD_DATABASE=" + Database});
    ASSERT_GT(child, 0);
    int status = 0;
    const bool waiting = WaitsAtTheGate([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    OpenGate();
    ASSERT_TRUE(waiting) << "the load did not reach the middle of the table; exit status " << status;

    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].Interrupted);
    EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
    EXPECT_EQ(found[0].Kept.size(), 1u) << "the database is kept on purpose";
  }

  void InstallAndCancel() {
    std::atomic<bool> cancel{false};
    std::exception_ptr failure;
    std::atomic<bool> ended{false};
    TStoreInstall install = Installation();
    install.Cancel = &cancel;
    std::thread run([&] {
      try {
        InstallStoreServer(install);
      } catch (...) {
        failure = std::current_exception();
      }
      ended = true;
    });
    const bool waiting = WaitsAtTheGate([&] { return ended.load(); });
    cancel = true;
    OpenGate();
    run.join();
    ASSERT_TRUE(waiting) << "the load did not reach the middle of the table";
    ASSERT_TRUE(failure) << "the cancelled installation ended";
    EXPECT_THROW(std::rethrow_exception(failure), EAbort);
  }

  // Through a relay of its own, on a port of its own: the next installation
  // may name the same server otherwise.
  void InstallAndFail() {
    TcpRelay relay(Installation().DatabaseServer, Installation().DatabasePort);
    TStoreInstall install = Installation();
    install.DatabaseServer = "127.0.0.1";
    install.DatabasePort = relay.Port();
    std::string message;
    std::atomic<bool> ended{false};
    std::thread run([&] {
      try {
        InstallStoreServer(install);
      } catch (const std::exception& e) {
        message = e.what();
      }
      ended = true;
    });
    // The store database's server is lost and stays lost through every try.
    const bool waiting = WaitsAtTheGate([&] { return ended.load(); });
    relay.Cut();
    OpenGate();
    run.join();
    ASSERT_TRUE(waiting) << "the load did not reach the middle of the table: " << message;
    EXPECT_NE(message.find("se detuvo en el paso \"Instalando base de datos local...\""), std::string::npos)
        << message;
    EXPECT_NE(message.find("Se conservó a propósito la base de datos \"" + Database + "\""), std::string::npos)
        << message;
  }

  TConnection GateParams;
  std::unique_ptr<TDataBaseConnection> Gate;
  ScopedWaits Quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                           .ServiceStartDeadline = std::chrono::seconds(30),
                           .LoadRetryPause = std::chrono::milliseconds(1)}};
  ScopedIs64BitOS Bits{true};
};

TEST_P(StoreLoadResumeTest, ALoadCutInsideATableResumesItWhole) {
  ServeGatedScript();
  // A cancel lets the table's script end: the next load has nothing of it
  // to cut.
  const int cuts = Cut() == TCut::Cancelled ? 1 : 2;
  for (int cut = 1; cut <= cuts; ++cut) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    ASSERT_NO_FATAL_FAILURE(InstallAndCut());
    EXPECT_FALSE(fs::exists(ServiceFolder())) << "the undo removed the service folder the run made";
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(InstallJournalFolder(), ec)) << "undone whole";
    ASSERT_TRUE(DatabaseKept());
    // Cut inside the table: half its rows in. A cancel lets its script end.
    if (Cut() != TCut::Cancelled) {
      EXPECT_EQ(Rows(), kRows / 2);
    }
  }

  const size_t before = Server.DumpRequests().size();
  ASSERT_NO_THROW(InstallStoreServer(Installation()));
  EXPECT_EQ(Rows(), kRows);
  EXPECT_EQ(PrimaryKeys(), 1);
  if (Table() == "ZipCode") {
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT `UUID`) FROM `ZipCode`"), kRows);
  }
  // The tables loaded whole before the cut are not asked for again.
  const auto dumps = Server.DumpRequests();
  for (size_t i = before; i < dumps.size(); ++i) {
    EXPECT_TRUE(dumps[i].Table == Table() || dumps[i].Table == "ZipCode") << dumps[i].Table;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM `Country`"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM `Store`"), 4);
}

INSTANTIATE_TEST_SUITE_P(Cuts, StoreLoadResumeTest,
                         ::testing::Combine(::testing::Values(TCut::Killed, TCut::Cancelled, TCut::Failed),
                                            ::testing::Values("ZipCode", "Trov")),
                         [](const ::testing::TestParamInfo<std::tuple<TCut, const char*>>& AInfo) {
                           return std::string(CutName(std::get<0>(AInfo.param))) + std::get<1>(AInfo.param);
                         });

}  // namespace
}  // namespace qen::test
