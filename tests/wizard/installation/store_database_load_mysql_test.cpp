// The store database's initial load into the test MariaDB: a new schema
// made and filled from MySQL load scripts (one fetched through a pointer),
// a table whose script failed part-way loaded again with its primary key,
// a script another session's lock stopped tried again, a rerun that resumes
// at the table that failed, one that resumes a load whose process was
// killed in the middle of a script, and a kept table trusted only with the
// primary key its script adds back last.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <thread>

#include "tests/fixtures/central_server/FixtureFiles.h"
#include "support/TestFiles.h"
#include "tests/wizard/installation/StoreLoadMySqlFixture.h"
#include "wizard/installation/StoreLoadNotes.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

class StoreLoadMySqlTest : public StoreLoadMySqlFixture {
protected:
  StoreLoadMySqlTest() : StoreLoadMySqlFixture("qen_store_load_") {}

  int64_t Scalar(const std::string& sql) {
    TConnection params;
    return Connect(params, true)->ExecuteScalar(sql).ToInt64();
  }
  int64_t Rows(const std::string& table) { return Scalar("SELECT COUNT(*) FROM `" + table + "`"); }
  // The load's notes of the store database on the test MariaDB.
  TStoreLoadNotes Notes() {
    TConnection params;
    return TStoreLoadNotes(MySqlParams().NotesFolder,
                           {drMySQL, Connect(params, false)->GetServerIdentity(), Database});
  }
  int64_t PrimaryKeys(const std::string& table) {
    return Scalar("SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = '" + Database +
                  "' AND TABLE_NAME = '" + table + "' AND CONSTRAINT_TYPE = 'PRIMARY KEY'");
  }
};

TEST_F(StoreLoadMySqlTest, LoadsANewSchemaAndRegistersTheStore) {
  Load(MySqlParams());
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Rows("Store"), 4);
  EXPECT_EQ(Rows("ZipCode"), 400);
  for (const char* table : {"Country", "Store", "ZipCode"}) EXPECT_EQ(PrimaryKeys(table), 1) << table;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM `Store` WHERE `Name` = 'Tienda Aeropuerto Terminal 2'"), 1);
  EXPECT_EQ(Server.Registrations(), (std::vector<std::pair<int, std::string>>{{StoreID, Uuid}}));
}

TEST_F(StoreLoadMySqlTest, AScriptThatFailedPartWayIsLoadedAgainWhole) {
  // A new table, and a table that existed empty before the run (its script
  // drops the primary key first).
  struct Case {
    const char* name;
    bool existedBefore;
  } cases[] = {{"new table", false}, {"existing table", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropDatabase();
    if (c.existedBefore) {
      TConnection params;
      Connect(params, false)->Execute("CREATE DATABASE `" + Database + "`");
      Connect(params, true)->Execute(
          "CREATE TABLE `Store` (`UUID` VARCHAR(38) NOT NULL, `ID` INT NOT NULL, `Number` VARCHAR(10) NOT NULL, "
          "`Name` VARCHAR(60) NOT NULL, `Register` VARCHAR(40) NULL, PRIMARY KEY (UUID)) ENGINE=InnoDB");
    }
    // The engine refuses the script: no second try, but the next run
    // loads the table whole.
    Server.BreakScripts("Store", 1);
    LoadFailure(MySqlParams());
    EXPECT_TRUE(View.DetailsStartingWith("Error: Reintentando").empty());
    Load(MySqlParams());
    EXPECT_EQ(Rows("Store"), 4);
    EXPECT_EQ(PrimaryKeys("Store"), 1);
  }
}

TEST_F(StoreLoadMySqlTest, ARerunAfterAFailureResumesAtTheFailedTable) {
  Server.BreakScripts("Store", 1);
  const std::string message = LoadFailure(MySqlParams());
  EXPECT_NE(message.find("Store"), std::string::npos) << message;
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_TRUE(Server.Registrations().empty());

  const size_t before = Server.DumpRequests().size();
  Load(MySqlParams());
  const auto dumps = Server.DumpRequests();
  ASSERT_EQ(dumps.size(), before + 2);
  EXPECT_EQ(dumps[before].Table, "Store");
  EXPECT_EQ(Rows("Store"), 4);
  EXPECT_EQ(Rows("ZipCode"), 400);
  EXPECT_EQ(Server.Registrations().size(), 1u);
}

// A script that another session's lock stops (MySQL's lock wait time-out,
// error 1205) may pass once that session is done: the table is tried again.
// Country's script first updates a row the test holds locked; the test lets
// it go when the load says it will try again.
TEST_F(StoreLoadMySqlTest, AScriptStoppedByAnotherSessionsLockIsTriedAgain) {
  const std::string gate = "qen_gate";
  TConnection params;
  Connect(params, false)->Execute("CREATE DATABASE `" + Database + "`");
  TConnection holderParams;
  auto holder = Connect(holderParams, true);
  holder->Execute("CREATE TABLE `" + gate + "` (ID INT NOT NULL PRIMARY KEY, Tries INT NOT NULL) ENGINE=InnoDB");
  holder->Execute("INSERT INTO `" + gate + "` VALUES (1, 0)");
  const auto fixtureDumps = qen::testing::FixtureFolder() / "central_server" / "mysql_dumps";
  const std::string bom = "\xEF\xBB\xBF";
  std::string country = qen::testing::ReadTextFile(fixtureDumps / "Country.sql");
  if (country.rfind(bom, 0) == 0) country.erase(0, bom.size());
  Server.AddDump("MySQL", "Country",
                 "SET SESSION innodb_lock_wait_timeout = 1;\r\nUPDATE `" + gate + "` SET Tries = Tries + 1;\r\n" +
                     country,
                 qen::testing::ReadTextFile(fixtureDumps / "Country.create.sql"));
  holder->StartTransaction();
  holder->Execute("UPDATE `" + gate + "` SET Tries = 0 WHERE ID = 1");

  class ReleasingView : public RecordingLoadView {
  public:
    explicit ReleasingView(TDataBaseConnection& holder) : FHolder(holder) {}
    void SetDetail(const std::string& AText) override {
      RecordingLoadView::SetDetail(AText);
      if (AText.rfind("Error: Reintentando", 0) == 0 && FHolder.InTransaction()) FHolder.Commit();
    }

  private:
    TDataBaseConnection& FHolder;
  } view(*holder);
  TStoreDatabaseLoad(MySqlParams(), view).Run();

  const std::vector<std::string> retries = view.DetailsStartingWith("Error: Reintentando");
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_NE(retries.front().find("Entidad: Country."), std::string::npos) << retries.front();
  ASSERT_FALSE(view.Errors.empty());
  EXPECT_NE(view.Errors.front().find("bloqueados"), std::string::npos) << view.Errors.front();
  EXPECT_EQ(Scalar("SELECT Tries FROM `" + gate + "`"), 1);
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(PrimaryKeys("Country"), 1);
  EXPECT_EQ(Server.Registrations().size(), 1u);
}

TEST_F(StoreLoadMySqlTest, ALoadKilledInTheMiddleOfAScriptIsResumedByTheNextRun) {
  // ZipCode's script comes through a pointer. Halfway it waits for a lock
  // the test holds, so the load's process is killed with half the rows in,
  // the table made (MySQL commits each statement) and its primary key gone.
  constexpr int kRows = 40;
  const std::string gate = Database + "_gate";
  std::string script = "ALTER TABLE `ZipCode` DROP PRIMARY KEY;\r\nTRUNCATE TABLE `ZipCode`;\r\n";
  for (int i = 1; i <= kRows; ++i) {
    if (i == kRows / 2 + 1) script += "DO GET_LOCK('" + gate + "', 600);\r\nDO RELEASE_LOCK('" + gate + "');\r\n";
    const std::string n = std::to_string(i);
    script += "INSERT INTO `ZipCode` VALUES('{ZC-" + n + "}'," + n + ",'" + std::to_string(10000 + i) +
              "','Colonia " + n + "');\r\n";
  }
  script += "ALTER TABLE `ZipCode` ADD PRIMARY KEY(UUID);\r\n";
  const auto fixtureDumps = qen::testing::FixtureFolder() / "central_server" / "mysql_dumps";
  Server.AddPointerDump("MySQL", "ZipCode", "zc_killed.zip", script,
                        qen::testing::ReadTextFile(fixtureDumps / "ZipCode.create.sql"));

  TConnection gateParams;
  auto gateHolder = Connect(gateParams, false);
  ASSERT_EQ(gateHolder->ExecuteScalar("SELECT GET_LOCK('" + gate + "', 0)").ToInt64(), 1);
  const TStoreDatabaseLoadParams params = MySqlParams();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The load must not end here: it is killed.
    try {
      RecordingLoadView view;
      TStoreDatabaseLoad(params, view).Run();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(3);
  }
  // Until the load's session waits at the lock (or its process ended).
  bool waiting = false;
  int status = 0;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       !waiting && std::chrono::steady_clock::now() < until && ::waitpid(child, &status, WNOHANG) == 0;) {
    waiting = gateHolder->ExecuteScalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                        "'DO GET_LOCK(%" + gate + "%'")
                  .ToInt64() > 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(waiting) << "the load did not reach the middle of ZipCode's script; exit status " << status;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Rows("ZipCode"), kRows / 2);
  EXPECT_EQ(PrimaryKeys("ZipCode"), 0);
  EXPECT_TRUE(Server.Registrations().empty());
  gateHolder->Execute("DO RELEASE_LOCK('" + gate + "')");

  const size_t before = Server.DumpRequests().size();
  Load(MySqlParams());
  const auto dumps = Server.DumpRequests();
  ASSERT_EQ(dumps.size(), before + 1) << "only the killed table is asked for again";
  EXPECT_EQ(dumps[before].Table, "ZipCode");
  EXPECT_FALSE(dumps[before].IncludeCreateStmt) << "the table is there";
  EXPECT_EQ(Rows("ZipCode"), kRows);
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT `UUID`) FROM `ZipCode`"), kRows);
  EXPECT_EQ(PrimaryKeys("ZipCode"), 1);
  EXPECT_EQ(Rows("Store"), 4);
  EXPECT_EQ(Server.Registrations(), (std::vector<std::pair<int, std::string>>{{StoreID, Uuid}}));
}

// A kept table without the primary key its script adds back last was left
// by a script cut off, whatever any note says (none here: a load from
// another machine, or one whose note an earlier wizard kept where its undo
// removed it): with rows or without, it is emptied, gets its key back (the
// script drops it first) and is loaded again whole.
TEST_F(StoreLoadMySqlTest, AKeptTableWithoutItsPrimaryKeyIsLoadedAgainWhole) {
  const struct Case {
    const char* name;
    int rows;
  } cases[] = {{"holding rows", 19}, {"empty", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropDatabase();
    TConnection serverParams, params;
    Connect(serverParams, false)->Execute("CREATE DATABASE `" + Database + "`");
    auto db = Connect(params, true);
    db->Execute("CREATE TABLE `ZipCode` (`UUID` VARCHAR(38) NOT NULL, `ID` INT NOT NULL, `Code` VARCHAR(5) NOT NULL, "
                "`Name` VARCHAR(60) NOT NULL) ENGINE=InnoDB");
    for (int i = 1; i <= c.rows; ++i) {
      char uuid[48];
      std::snprintf(uuid, sizeof uuid, "{00000000-0000-0000-0000-%012d}", i);
      db->Execute("INSERT INTO `ZipCode` VALUES('" + std::string(uuid) + "'," + std::to_string(i) + ",'" +
                  std::to_string(i) + "','Colonia')");
    }
    Load(MySqlParams());
    EXPECT_EQ(Rows("ZipCode"), 400);
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT `UUID`) FROM `ZipCode`"), 400);
    EXPECT_EQ(PrimaryKeys("ZipCode"), 1);
  }
}

// A script that ends without adding back the primary key it dropped fails
// its table at once, which is put back (this run's new table dropped) and
// loaded whole by the next run.
TEST_F(StoreLoadMySqlTest, AScriptThatEndsWithoutItsPrimaryKeyFailsItsTable) {
  const auto fixtureDumps = qen::testing::FixtureFolder() / "central_server" / "mysql_dumps";
  std::string country = qen::testing::ReadTextFile(fixtureDumps / "Country.sql");
  const size_t add = country.find("ALTER TABLE `Country` ADD PRIMARY KEY");
  ASSERT_NE(add, std::string::npos);
  Server.AddDump("MySQL", "Country", country.substr(0, add),
                 qen::testing::ReadTextFile(fixtureDumps / "Country.create.sql"));
  const std::string message = LoadFailure(MySqlParams());
  EXPECT_EQ(message, "No se pudo cargar la tabla Country de la base de datos local; falló al ejecutar el script de "
                     "carga.\r\nEl script de carga de la tabla Country terminó sin devolverle su llave primaria "
                     "(UUID).\r\nVerifique que la versión del Motor de Sincronización corresponda a la de este "
                     "instalador.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Database +
                   "' AND TABLE_NAME = 'Country'"),
            0);
  EXPECT_TRUE(Server.Registrations().empty());

  Server.AddDump("MySQL", "Country", country, qen::testing::ReadTextFile(fixtureDumps / "Country.create.sql"));
  Load(MySqlParams());
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(PrimaryKeys("Country"), 1);
}

// A whole load leaves no notes of its database, also when they name tables
// it never reached: one that is not among the entity tables, one the central
// server does not know.
TEST_F(StoreLoadMySqlTest, AWholeLoadLeavesNoNotes) {
  TStoreLoadNotes notes = Notes();
  notes.Start();
  notes.Add("Fantasma");
  notes.Add("Address");
  Load(MySqlParams());
  EXPECT_FALSE(fs::exists(notes.File()));
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Server.Registrations().size(), 1u);
}

// Notes that are not this user's own plain notes (a FIFO at their path, a
// file where their folder goes) stop the load before it asks for any table,
// at once, naming the file or folder.
TEST_F(StoreLoadMySqlTest, NotesThatCannotBeReadStopTheLoadBeforeItsFirstTable) {
  const TStoreDatabaseLoadParams params = MySqlParams();
  const fs::path file = Notes().File();
  const struct Case {
    const char* name;
    std::function<void()> place;
    std::string message;
  } cases[] = {
      {"a FIFO at the notes' path",
       [&] {
         fs::create_directories(params.NotesFolder);
         fs::permissions(params.NotesFolder, fs::perms::owner_all);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       "El archivo \"" + file.string() +
           "\", donde el instalador anota la carga de la base de datos local, no se puede usar: no es un archivo común."},
      {"a file where the notes' folder goes", [&] { WriteFile(params.NotesFolder, "no es una carpeta"); },
       "La carpeta \"" + params.NotesFolder +
           "\", donde el instalador anota la carga de la base de datos local, no se puede usar: no es una carpeta."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(params.NotesFolder);
    c.place();
    const std::string message = LoadFailure(params);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_TRUE(Server.DumpRequests().empty());
  }
}

// A table is noted before its script runs: a note that cannot be written
// (something else stands at the notes' path by then) stops the table before
// its script touches the store database.
TEST_F(StoreLoadMySqlTest, ATableIsNotLoadedWhenItsNoteCannotBeWritten) {
  const fs::path file = Notes().File();
  class BlockingView : public RecordingLoadView {
  public:
    explicit BlockingView(fs::path file) : FFile(std::move(file)) {}
    void SetDetail(const std::string& AText) override {
      RecordingLoadView::SetDetail(AText);
      if (AText != "Entidad: Store. Ejecutando script de carga") return;
      fs::remove(FFile);
      fs::create_directory(FFile);
    }

  private:
    fs::path FFile;
  } view(file);
  try {
    TStoreDatabaseLoad(MySqlParams(), view).Run();
    ADD_FAILURE() << "the load ended";
  } catch (const EExplainedError& e) {
    EXPECT_EQ(e.Message().rfind("No se pudo cargar la tabla Store de la base de datos local; falló al anotar que "
                                "empieza su carga en \"" + file.string() + "\".\r\nEl archivo \"" + file.string() +
                                    "\", donde el instalador anota la carga de la base de datos local, no se puede "
                                    "usar: es una carpeta.",
                                0),
              0u)
        << e.Message();
  }
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Database +
                   "' AND TABLE_NAME = 'Store'"),
            0)
      << "its script did not run";
}

}  // namespace
}  // namespace qen::test
