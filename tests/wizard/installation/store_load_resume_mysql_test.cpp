// A MySQL store load cut inside a table, through the store server's installer
// as its page runs it, with the real load on the test MariaDB: the wizard
// killed (the next start's undo removes the service folder the run made and
// keeps the database), or the installation cancelled (the cancel ends the
// statement the server holds) or failed (its own undo does the same). Each is
// cut twice, the second time inside the table that the resumed load empties
// and loads again; the installation then runs to its end, and the table holds
// every row of its script with its primary key. The table cut is ZipCode,
// whose script drops its primary key first and adds it back last, or Trov,
// which keeps its own key: there only the load's notes of the table whose
// script started tell that it is not whole. Those notes belong to their
// database alone: a load of a database of the same name on a second test
// MariaDB, or of one whose name differs only by case on a server that keeps
// such names apart, leaves them alone.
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
#include <map>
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
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/installation/StoreLoadNotes.h"
#include "wizard/installation/StoreServerInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

using db::test::EnvText;

// One installation of the store server under the system root in force, on
// the test MariaDB whose settings carry the prefix (QEN_MYSQL, or QEN_MYSQL2
// for the second one).
struct TStoreInstall {
  int CentralPort = 0;
  std::string DatabaseServer;
  int DatabasePort = 0;
  std::string Database;
  const std::atomic<bool>* Cancel = nullptr;
  std::string Prefix = "QEN_MYSQL";
};

std::string ServiceFolder() {
  return TStoreServerInstaller::ServiceFolderOf(EnvText("QEN_SYSTEM_ROOT") + "/Program Files", "Produccion");
}

// Installs the store server with the real load; its files come from the
// download cache, put there as a download would.
void InstallStoreServer(const TStoreInstall& AInstall) {
  const std::string root = EnvText("QEN_SYSTEM_ROOT");
  const db::MySqlSettings mysql = db::test::MySqlSettingsFromEnv(AInstall.Prefix);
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
  const std::string prefix = EnvText("QEN_CHILD_MYSQL_PREFIX");
  const db::MySqlSettings mysql = db::test::MySqlSettingsFromEnv(prefix);
  try {
    InstallStoreServer({std::stoi(EnvText("QEN_CHILD_CENTRAL_PORT")), mysql.Server, mysql.Port,
                        EnvText("QEN_CHILD_DATABASE"), nullptr, prefix});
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

// The installations cut inside a table and resumed, on one test MariaDB or
// the other; Cut() and Table() say how and where.
class StoreLoadResumeFixture : public SystemRootFirst, public StoreLoadMySqlFixture {
protected:
  static constexpr int kRows = 40;

  StoreLoadResumeFixture() : StoreLoadMySqlFixture("qen_store_resume_") {}

  void TearDown() override {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List()) RemoveInstalledService(r.name);
    for (auto& [prefix, gate] : Gates) gate.reset();
    StoreLoadMySqlFixture::TearDown();
  }

  virtual TCut Cut() const = 0;
  virtual std::string Table() const = 0;
  std::string GateName() const { return Database + "_gate"; }

  // A connection to the test MariaDB of APrefix, to ADatabase or to none.
  static std::unique_ptr<TDataBaseConnection> ConnectTo(TConnection& AParams, const std::string& APrefix,
                                                        const std::string& ADatabase) {
    SetTestMySql(AParams, APrefix);
    AParams.SetDatabase(ADatabase);
    return AParams.CreateDBConnection();
  }
  // The gate's session on the server the installation works on.
  TDataBaseConnection& Gate() {
    std::unique_ptr<TDataBaseConnection>& gate = Gates[Where.Prefix];
    if (!gate) gate = ConnectTo(GateParams[Where.Prefix], Where.Prefix, "");
    return *gate;
  }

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
    ASSERT_EQ(Gate().ExecuteScalar("SELECT GET_LOCK('" + GateName() + "', 120)").ToInt64(), 1)
        << "a load cut off still held the gate";
  }
  void OpenGate() { Gate().Execute("DO RELEASE_LOCK('" + GateName() + "')"); }

  // Until the load's session waits at the gate, or AEnded says the
  // installation ended first; whether it does.
  bool WaitsAtTheGate(const std::function<bool()>& AEnded) {
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
         std::chrono::steady_clock::now() < until && !AEnded();) {
      if (Gate().ExecuteScalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'DO GET_LOCK(%" +
                               GateName() + "%'")
              .ToInt64() > 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  int64_t Scalar(const std::string& sql) {
    TConnection params;
    return ConnectTo(params, Where.Prefix, Where.Database)->ExecuteScalar(sql).ToInt64();
  }
  int64_t Rows() { return Scalar("SELECT COUNT(*) FROM `" + Table() + "`"); }
  int64_t PrimaryKeys() {
    return Scalar("SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = '" +
                  Where.Database + "' AND TABLE_NAME = '" + Table() + "' AND CONSTRAINT_TYPE = 'PRIMARY KEY'");
  }
  bool DatabaseKept() {
    TConnection params;
    return ConnectTo(params, Where.Prefix, "")
               ->ExecuteScalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                               Where.Database + "'")
               .ToInt64() == 1;
  }

  // The installation the test works on: its server (as the test server's
  // settings name it: 127.0.0.1) and database.
  TStoreInstall Installation() const {
    TConnection server;
    SetTestMySql(server, Where.Prefix);
    return {Server.Port(), server.Server(), server.Port(), Where.Database, nullptr, Where.Prefix};
  }

  // The question the parameters page asks before installing over the
  // database, as a later start of the wizard asks it (the server named
  // AServer).
  std::string Question(const std::string& AServer = "127.0.0.1") {
    TConnection params;
    SetTestMySql(params, Where.Prefix);
    params.SetServer(AServer);
    params.SetDatabase("");
    const TLocalDatabaseServer server = ReadLocalDatabaseServer(params);
    EXPECT_TRUE(LocalDatabaseExists(server, Where.Database));
    return LocalDatabaseExistsQuestion(server, {drMySQL, AServer, std::to_string(params.Port()), params.Username(),
                                                params.Password(), Where.Database});
  }
  static std::string UnfinishedQuestion() {
    return std::string(kLocalDatabaseExistsQuestion) + kLocalDatabaseUnfinishedLoad;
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
                                        "QEN_CHILD_DATABASE=" + Where.Database, "QEN_CHILD_MYSQL_PREFIX=" + Where.Prefix});
    ASSERT_GT(child, 0);
    int status = 0;
    const bool waiting = WaitsAtTheGate([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    OpenGate();
    ASSERT_TRUE(waiting) << "the load did not reach the middle of the table; exit status " << status;
    // A later start, before its undo, knows from the load's notes that the
    // load of the database did not finish.
    EXPECT_EQ(Question(), UnfinishedQuestion());

    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].Interrupted);
    EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
    EXPECT_EQ(found[0].Kept.size(), 1u) << "the database is kept on purpose";
  }

  // The cancel ends the statement the server holds: the installation ends
  // while the gate is still closed.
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
    // Far longer than the cancel takes, far shorter than the server's hold.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !ended && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool endedAtTheGate = ended;
    OpenGate();
    run.join();
    ASSERT_TRUE(waiting) << "the load did not reach the middle of the table";
    EXPECT_TRUE(endedAtTheGate) << "the cancel waited for the statement the server held";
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
    EXPECT_NE(message.find("Se conservó a propósito la base de datos \"" + Where.Database + "\""), std::string::npos)
        << message;
  }

  // The server and database the installations work on.
  struct TWhere {
    std::string Prefix = "QEN_MYSQL";
    std::string Database;
  } Where{"QEN_MYSQL", Database};
  std::map<std::string, TConnection> GateParams;
  std::map<std::string, std::unique_ptr<TDataBaseConnection>> Gates;
  ScopedWaits Quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0),
                           .ServiceStartDeadline = std::chrono::seconds(30),
                           .LoadRetryPause = std::chrono::milliseconds(1)}};
  ScopedIs64BitOS Bits{true};
};

class StoreLoadResumeTest : public StoreLoadResumeFixture,
                            public ::testing::WithParamInterface<std::tuple<TCut, const char*>> {
protected:
  TCut Cut() const override { return std::get<0>(GetParam()); }
  std::string Table() const override { return std::get<1>(GetParam()); }
};

TEST_P(StoreLoadResumeTest, ALoadCutInsideATableResumesItWhole) {
  ServeGatedScript();
  for (int cut = 1; cut <= 2; ++cut) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    ASSERT_NO_FATAL_FAILURE(InstallAndCut());
    EXPECT_FALSE(fs::exists(ServiceFolder())) << "the undo removed the service folder the run made";
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(InstallJournalFolder(), ec)) << "undone whole";
    ASSERT_TRUE(DatabaseKept());
    // Cut inside the table: half its rows in.
    EXPECT_EQ(Rows(), kRows / 2);
    EXPECT_EQ(Question(), UnfinishedQuestion());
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
  // A whole load leaves no notes: the question is the plain one again.
  EXPECT_EQ(Question(), kLocalDatabaseExistsQuestion);
  EXPECT_TRUE(fs::is_empty(StoreLoadStateFolder()));
}

INSTANTIATE_TEST_SUITE_P(Cuts, StoreLoadResumeTest,
                         ::testing::Combine(::testing::Values(TCut::Killed, TCut::Cancelled, TCut::Failed),
                                            ::testing::Values("ZipCode", "Trov")),
                         [](const ::testing::TestParamInfo<std::tuple<TCut, const char*>>& AInfo) {
                           return std::string(CutName(std::get<0>(AInfo.param))) + std::get<1>(AInfo.param);
                         });

// A load cut inside Trov (which keeps its own key: only the notes tell that
// it is not whole), then a whole load of another database that shares its
// name but for the server, or but for letter case on a server that keeps
// such names apart, then the cut one resumed, its server named otherwise:
// the other load leaves the cut one's notes alone, and the resumed load ends
// with every row.
class StoreLoadTwoServersTest : public StoreLoadResumeFixture {
protected:
  TCut Cut() const override { return TCut::Killed; }
  std::string Table() const override { return "Trov"; }

  void SetUp() override {
    StoreLoadResumeFixture::SetUp();
    ASSERT_FALSE(EnvText("QEN_MYSQL2_PORT").empty()) << "no second test MariaDB: run the tests through ./test.sh";
    DropOnTheSecondServer();
  }
  void TearDown() override {
    DropOnTheSecondServer();
    StoreLoadResumeFixture::TearDown();
  }
  std::string MixedCase() const { return "Qen_Store_Resume_" + std::to_string(::getpid()); }
  void DropOnTheSecondServer() {
    TConnection params;
    auto server = ConnectTo(params, "QEN_MYSQL2", "");
    for (const std::string& name : {Database, MixedCase()}) server->Execute("DROP DATABASE IF EXISTS `" + name + "`");
  }
  // The installed store server goes, so that the next installation starts
  // from a machine without it.
  void RemoveTheInstallation() {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List()) RemoveInstalledService(r.name);
    fs::remove_all(ServiceFolder());
  }
};

TEST_F(StoreLoadTwoServersTest, ALoadOfAnotherDatabaseOfTheSameNameLeavesACutLoadsNotesAlone) {
  ASSERT_EQ(MixedCase() == Database, false);
  const struct Case {
    const char* name;
    TWhere cut;
    TWhere other;
    std::string resumedAs;  // the cut database's server, as the last installation names it
  } cases[] = {
      {"the same name on another server", {"QEN_MYSQL", Database}, {"QEN_MYSQL2", Database}, "localhost"},
      {"a name that differs by case on a server that keeps such names apart", {"QEN_MYSQL2", MixedCase()},
       {"QEN_MYSQL2", Database}, "localhost"},
  };
  ServeGatedScript();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropDatabase();
    DropOnTheSecondServer();
    Where = c.cut;
    ASSERT_NO_FATAL_FAILURE(InstallAndCut());
    ASSERT_EQ(Rows(), kRows / 2);

    Where = c.other;
    ASSERT_NO_THROW(InstallStoreServer(Installation()));
    EXPECT_EQ(Rows(), kRows);
    RemoveTheInstallation();

    Where = c.cut;
    EXPECT_EQ(Question(c.resumedAs), UnfinishedQuestion());
    TStoreInstall resumed = Installation();
    resumed.DatabaseServer = c.resumedAs;
    ASSERT_NO_THROW(InstallStoreServer(resumed));
    EXPECT_EQ(Rows(), kRows) << "the cut table loaded whole";
    EXPECT_EQ(Question(), kLocalDatabaseExistsQuestion);
    RemoveTheInstallation();
  }
}

}  // namespace
}  // namespace qen::test
