// The store database's initial load into a real SQLite file from the central
// test server: the order and skip rules, scripts inline and fetched in
// pieces, retries, tables whose script failed part-way or was noted as
// started and not completed, the registration;
// and the SQL Server and MySQL preparation statements as exact text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "core/SysUtils.h"
#include "support/RecordingBackend.h"
#include "support/SmallDisk.h"
#include "support/TcpRelay.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "tests/wizard/installation/StoreLoadFixture.h"
#include "wizard/installation/StoreLoadScript.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

class StoreLoadSQLiteTest : public StoreLoadTest {
protected:
  fs::path DatabaseFile() const { return Dir / "service" / "QEN_Local_T1.db3"; }

  // Rows of a table of the store database; -1 when the table is missing.
  int64_t Rows(const std::string& table) {
    TConnection params;
    params.SetDriver("SQLite");
    params.SetDatabase(DatabaseFile().string());
    auto db = params.CreateDBConnection();
    if (!db->ExistsTable(table)) return -1;
    return db->ExecuteScalar("SELECT COUNT(*) FROM " + table).ToInt64();
  }
  void Execute(const std::string& sql) {
    fs::create_directories(Dir / "service");
    TConnection params;
    params.SetDriver("SQLite");
    params.SetDatabase(DatabaseFile().string());
    params.CreateDBConnection()->Execute(sql);
  }
  bool ProgramFolderEmpty() const { return fs::is_empty(Dir / "program"); }
};

TEST(StoreLoadTables, HoldsTheEntityTablesOnceEachInTheirLoadOrder) {
  const auto& tables = TStoreDatabaseLoad::EntityTables();
  ASSERT_EQ(tables.size(), 181u);
  std::set<std::string> unique;
  for (const auto& t : tables) unique.insert(UpperCase(t));
  EXPECT_EQ(unique.size(), 181u);
  EXPECT_EQ(tables.front(), "Address");
  EXPECT_EQ(tables[23], "ConfigurationUserOption");
  EXPECT_EQ(tables[24], "ConfigurationOptionDefinition");
  EXPECT_EQ(tables[129], "Report");
  EXPECT_EQ(tables[130], "Reason");
  EXPECT_EQ(tables.back(), "ZipCode");
}

TEST(StoreLoadScript, PointerIsAShortEntryOfANameATabAndASize) {
  struct Case {
    std::string entry;
    bool pointer;
    std::string name;
    int64_t size;
  } cases[] = {
      {"ZipCode_1.zip\t32984", true, "ZipCode_1.zip", 32984},
      {"  a.zip \t 41943040 ", true, "a.zip", 41943040},
      {"a.zip\tmucho", true, "a.zip", 0},
      {"a.zip\t", true, "a.zip", 0},
      {"INSERT INTO T VALUES (1);", false, "", 0},
      {"a\tb\tc", false, "", 0},
      {std::string(97, 'a') + "\t1", true, std::string(97, 'a'), 1},  // 99 bytes
      {std::string(98, 'a') + "\t1", false, "", 0},                   // 100 bytes
  };
  for (const Case& c : cases) {
    const auto pointer = ParseScriptPointer(c.entry);
    ASSERT_EQ(pointer.has_value(), c.pointer) << c.entry;
    if (!pointer) continue;
    EXPECT_EQ(pointer->FileName, c.name);
    EXPECT_EQ(pointer->Size, c.size) << c.entry;
  }
}

TEST(StoreLoadScript, OnlyAPlainNameNamesAFetchedFile) {
  for (const char* good : {"ZipCode_1.zip", "a", "datos.2020.zip"}) EXPECT_TRUE(IsPlainFileName(good)) << good;
  for (const char* bad : {"", ".", "..", "..\\evil.zip", "../evil.zip", "sub/a.zip", "C:a.zip", "\\\\host\\a.zip",
                          "Zip\tCode_1.zip", "ZipCode_1.zip\n", "Zip\x1F" "Code_1.zip", "ZipCode_1\x7F.zip",
                          "ZipCode_1.zip\u0085"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST_F(StoreLoadSQLiteTest, LoadsEveryTableTheCentralServerKnowsAndRegistersTheStoreOnce) {
  Load(Params());

  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Rows("Store"), 4);
  EXPECT_EQ(Rows("ZipCode"), 400);  // fetched through a pointer
  EXPECT_EQ(Rows("Address"), -1);   // the central server does not know it
  EXPECT_EQ(DumpTables(), (std::vector<std::string>{"Country", "Store", "ZipCode"}));
  for (const auto& r : Server.DumpRequests()) {
    EXPECT_EQ(r.Driver, "SQLite");
    EXPECT_EQ(r.StoreID, StoreID);
    EXPECT_TRUE(r.IncludeCreateStmt) << r.Table;
    EXPECT_TRUE(r.Zip);
  }
  EXPECT_EQ(Server.SchemaRequests().size(), 181u);
  EXPECT_EQ(Server.Registrations(), (std::vector<std::pair<int, std::string>>{{StoreID, Uuid}}));
  EXPECT_EQ(Server.QueryScalar("SELECT Register FROM Store WHERE ID = 2"), Uuid);

  EXPECT_EQ(View.TableCount, 181);
  EXPECT_EQ(View.Positions, (std::vector<int>{27, 148, 181}));
  EXPECT_EQ(View.DetailsStartingWith("Entidad: Country. "),
            (std::vector<std::string>{"Entidad: Country. Revisando tabla local",
                                      "Entidad: Country. Generando y descargando script de carga",
                                      "Entidad: Country. Descomprimiendo script de carga",
                                      "Entidad: Country. Ejecutando script de carga"}));
  EXPECT_EQ(View.DetailsStartingWith("Entidad: Address. "),
            (std::vector<std::string>{"Entidad: Address. Revisando tabla local"}));
  EXPECT_EQ(View.DetailsStartingWith("Entidad: ZipCode. Descargando").front(),
            "Entidad: ZipCode. Descargando script de carga... 0%");
  EXPECT_TRUE(View.Errors.empty());
  EXPECT_TRUE(ProgramFolderEmpty());
  EXPECT_FALSE(fs::exists(Dir / "central" / "files" / "packets" / "2" / "ZipCode_1.zip"));  // deleted by the fetch
}

TEST_F(StoreLoadSQLiteTest, ARerunSkipsLoadedTablesWithoutAskingAndResumesAtTheFailedOne) {
  Server.FailDumps("Store", StoreLoadAttempts);
  const std::string message = LoadFailure(Params());
  EXPECT_NE(message.find("Store"), std::string::npos) << message;
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Rows("ZipCode"), -1);
  EXPECT_TRUE(Server.Registrations().empty());

  const size_t dumpsBefore = Server.DumpRequests().size();
  const size_t probesBefore = Server.SchemaRequests().size();
  Load(Params());
  const auto dumps = Server.DumpRequests();
  std::vector<std::string> rerun;
  for (size_t i = dumpsBefore; i < dumps.size(); ++i) rerun.push_back(dumps[i].Table);
  EXPECT_EQ(rerun, (std::vector<std::string>{"Store", "ZipCode"}));
  const auto probes = Server.SchemaRequests();
  EXPECT_EQ(std::count(probes.begin() + static_cast<long>(probesBefore), probes.end(), "Country"), 0);
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Rows("Store"), 4);
  EXPECT_EQ(Server.Registrations().size(), 1u);
}

TEST_F(StoreLoadSQLiteTest, AnEmptyTableThatExistedIsLoadedWithoutItsCreateStatement) {
  Execute("CREATE TABLE Country (ID INTEGER PRIMARY KEY, Code VARCHAR(3) NOT NULL, Name VARCHAR(60) NOT NULL)");
  Load(Params());
  EXPECT_EQ(Rows("Country"), 2);
  for (const auto& r : Server.DumpRequests()) EXPECT_EQ(r.IncludeCreateStmt, r.Table != "Country") << r.Table;
}

TEST_F(StoreLoadSQLiteTest, ATableIsTriedEightTimesWithAPauseBetweenAttempts) {
  struct Case {
    int failures;
    bool loads;
  } cases[] = {{StoreLoadAttempts - 1, true}, {StoreLoadAttempts, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    fs::remove(DatabaseFile());
    Server.FailDumps("Store", c.failures);
    if (c.loads) Load(Params());
    else {
      const std::string message = LoadFailure(Params());
      EXPECT_NE(message.find("tabla Store"), std::string::npos) << message;
      // The server's own words are the details, never the message.
      EXPECT_EQ(message.find("Injected"), std::string::npos) << message;
      EXPECT_NE(FailureDetails.find("Injected failure of the load script of Store"), std::string::npos);
    }
    EXPECT_EQ(Rows("Store"), c.loads ? 4 : -1);
    // The pause the text names is the one of the waits table; the detail
    // line names the table.
    const auto retries = View.DetailsStartingWith("Error: Reintentando");
    ASSERT_EQ(retries.size(), static_cast<size_t>(StoreLoadAttempts - 1));
    for (const std::string& retry : retries) EXPECT_EQ(retry, "Error: Reintentando en 1 segundo. Entidad: Store.");
    // Each pause shows what failed and what to check in the error label,
    // and clears it after.
    ASSERT_EQ(View.Errors.size(), 2u * (StoreLoadAttempts - 1));
    EXPECT_EQ(View.Errors[0], "El Motor de Sincronización en \"127.0.0.1:" + std::to_string(Server.Port()) +
                                  "\" respondió con un error a la petición.\r\nRevise el registro del servicio; los "
                                  "detalles muestran el error que devolvió.");
    EXPECT_EQ(View.Errors[1], "");
  }
  // The table after the one that needed seven retries starts with no failures.
  EXPECT_EQ(Server.Registrations().size(), 1u);
}

TEST_F(StoreLoadSQLiteTest, ALoadThatGivesUpNamesTheTableAndTheStepThatFailed) {
  const std::string program = Params().ProgramFolder;
  struct Case {
    const char* step;
    const char* table;
    std::function<void()> fault;  // hits every attempt
  } cases[] = {
      {"al consultar la tabla en el servidor central", "Address",
       [&] { Server.Server().InjectFault("TQENServerMethods.GL_GetSchema", {ServerFault::Kind::DropConnection, "", {}, -1}); }},
      {"al pedir el script de carga al servidor central", "Store", [&] { Server.FailDumps("Store", StoreLoadAttempts); }},
      {"al ejecutar el script de carga", "Country", [&] { Server.BreakScripts("Country", 1); }},
      {"al descomprimir el script descargado", "ZipCode",
       [&] { Server.AddPointerDumpAsIs("SQLite", "ZipCode", "zc.zip\t0"); }},
      {"al descargar el script de carga", "ZipCode",
       [&] { Server.AddPointerDumpAsIs("SQLite", "ZipCode", "gone.zip\t10"); }},
      {"al conectar con el servidor central", "Address", [&] { Server.Stop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    fs::remove(DatabaseFile());
    Server.Server().ClearFaults();
    c.fault();
    const std::string message = LoadFailure(Params());
    EXPECT_NE(message.find("tabla " + std::string(c.table) + " "), std::string::npos) << message;
    EXPECT_NE(message.find("; falló " + std::string(c.step)), std::string::npos) << message;
  }
}

TEST_F(StoreLoadSQLiteTest, OnlyTheCentralServersAnswerThatItDoesNotKnowATableSkipsIt) {
  // The tables before Country hold a row, so Country's schema request is the
  // load's first one and the one the fault hits.
  for (const std::string& table : TStoreDatabaseLoad::EntityTables()) {
    if (table == "Country") break;
    Execute("CREATE TABLE [" + table + "] (X INTEGER)");
    Execute("INSERT INTO [" + table + "] VALUES (1)");
  }
  const std::string probe = "TQENServerMethods.GL_GetSchema";
  // The load has one time-out for all its calls, and every call but the
  // held one must pass however busy the machine is (ThreadSanitizer beside
  // other builds): the time-out case waits this long once, far less than the
  // server holds its reply; the other cases keep the load's own time-out.
  constexpr int HeldCallTimeoutMs = 5000;
  struct Case {
    const char* name;
    ServerFault fault;
    bool loads;  // false: the load fails naming Country
  } cases[] = {
      {"dropped connection once", {ServerFault::Kind::DropConnection, "", {}, 1}, true},
      {"time-out once", {ServerFault::Kind::Delay, "", std::chrono::minutes(10), 1}, true},
      {"dropped connection every time", {ServerFault::Kind::DropConnection, "", {}, -1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Execute("DROP TABLE IF EXISTS Country");
    Server.Server().ClearFaults();
    Server.Server().InjectFault(probe, c.fault);
    TStoreDatabaseLoadParams params = Params();
    if (c.fault.What == ServerFault::Kind::Delay) params.CallTimeoutMs = HeldCallTimeoutMs;
    const size_t registrations = Server.Registrations().size();
    if (c.loads) {
      Load(params);
      EXPECT_EQ(Rows("Country"), 2);
      EXPECT_EQ(View.DetailsStartingWith("Error: Reintentando").size(), 1u);
    } else {
      const std::string message = LoadFailure(params);
      EXPECT_NE(message.find("tabla Country"), std::string::npos) << message;
      EXPECT_EQ(Rows("Country"), -1);
      EXPECT_EQ(View.DetailsStartingWith("Error: Reintentando").size(), static_cast<size_t>(StoreLoadAttempts - 1));
      EXPECT_EQ(Server.Registrations().size(), registrations);
    }
  }
  Server.Server().ClearFaults();
}

// A central server that closes the connection during its greeting (one
// stopping or restarting) is a lost connection like any other: the table is
// tried again and loads once the server greets again, and a server that
// closes it at every try is given up after the last one, saying so.
TEST_F(StoreLoadSQLiteTest, AConnectionClosedDuringTheGreetingIsTriedAgain) {
  TcpRelay relay("127.0.0.1", Server.Port());
  TStoreDatabaseLoadParams params = Params();
  params.CentralPort = std::to_string(relay.Port());
  const std::string closedText = "No se pudo conectar con el Motor de Sincronización en \"127.0.0.1:" +
                                 params.CentralPort +
                                 "\": cerró la conexión sin contestar a su saludo.\r\nVerifique que el servicio "
                                 "esté en marcha y revise su registro.";
  const struct {
    int dropped;
    bool loads;
  } cases[] = {{2, true}, {StoreLoadAttempts - 1, true}, {StoreLoadAttempts, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped);
    fs::remove(DatabaseFile());
    relay.DropNext(c.dropped);
    if (c.loads) {
      Load(params);
      EXPECT_EQ(Rows("Country"), 2);
    } else {
      const std::string message = LoadFailure(params);
      EXPECT_EQ(message, "No se pudo cargar la tabla Address de la base de datos local después de " +
                             std::to_string(StoreLoadAttempts) + " intentos; falló al conectar con el servidor central.\r\n" +
                             closedText);
      EXPECT_NE(FailureDetails.find("closed the connection while running the greeting"), std::string::npos)
          << FailureDetails;
    }
    const auto retries = View.DetailsStartingWith("Error: Reintentando");
    EXPECT_EQ(retries, std::vector<std::string>(std::min(c.dropped, StoreLoadAttempts - 1),
                                                "Error: Reintentando en 1 segundo. Entidad: Address."));
    ASSERT_FALSE(View.Errors.empty());
    EXPECT_EQ(View.Errors[0], closedText);
  }
}

TEST_F(StoreLoadSQLiteTest, AScriptThatFailsPartWayLeavesNoRowsBehind) {
  // Country's script has no transaction of its own; Store's holds BEGIN
  // TRANSACTION ... COMMIT as the dump writer makes it.
  for (const char* table : {"Country", "Store"}) {
    SCOPED_TRACE(table);
    fs::remove(DatabaseFile());
    Server.BreakScripts(table, 1);
    LoadFailure(Params());
    EXPECT_LE(Rows(table), 0);
    Load(Params());  // the rerun loads it whole
    EXPECT_EQ(Rows(table), std::string(table) == "Country" ? 2 : 4);
  }
}

// A script the store database refuses fails the same way every time: the
// load stops at once, and the next run loads the table again whole.
TEST_F(StoreLoadSQLiteTest, AFailedAttemptIsNotTakenAsLoadedByTheNextOne) {
  Execute("CREATE TABLE Country (ID INTEGER PRIMARY KEY, Code VARCHAR(3) NOT NULL, Name VARCHAR(60) NOT NULL)");
  Server.BreakScripts("Country", 1);
  Server.BreakScripts("Store", 1);
  for (const char* failed : {"Country", "Store"}) {
    const std::string message = LoadFailure(Params());
    EXPECT_NE(message.find("tabla " + std::string(failed) + " de la base de datos local; falló al ejecutar"),
              std::string::npos)
        << message;
    EXPECT_TRUE(View.DetailsStartingWith("Error: Reintentando").empty());
  }
  Load(Params());
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Rows("Store"), 4);
  EXPECT_EQ(DumpTables(), (std::vector<std::string>{"Country", "Country", "Store", "Store", "ZipCode"}));
}

// A table that a wizard before this one noted as started, beside the store
// service, is emptied and loaded again, and the note goes. A SQLite table's
// script runs as one transaction, so its load keeps no notes of its own.
TEST_F(StoreLoadSQLiteTest, ATableNotedByAnEarlierWizardIsLoadedAgain) {
  const TStoreDatabaseLoadParams params = Params();
  const fs::path earlierNote = Dir / "service" / "QEN_Local_T1.pending-table";
  Execute("CREATE TABLE Country (ID INTEGER PRIMARY KEY, Code VARCHAR(3) NOT NULL, Name VARCHAR(60) NOT NULL)");
  Execute("INSERT INTO Country VALUES (1, 'MEX', 'México')");
  WriteFile(earlierNote, "Country\r\n");
  Load(params);
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_FALSE(fs::exists(earlierNote));
  EXPECT_FALSE(fs::exists(params.NotesFolder)) << "no notes";
}

// Only a plain file at that note's path is read: a FIFO there never holds
// the load, a link to /dev/zero is not read without end, and a link or a
// folder is not taken as no note. Each stops the load before it asks for
// any table, naming the file; the note's file stays for the technician.
TEST_F(StoreLoadSQLiteTest, AnEarlierWizardsNoteIsReadOnlyFromAPlainFile) {
  const TStoreDatabaseLoadParams params = Params();
  const fs::path earlierNote = Dir / "service" / "QEN_Local_T1.pending-table";
  const std::string refused =
      "El archivo \"" + earlierNote.string() + "\", donde el instalador anota la carga de la base de datos local, no "
      "se puede usar: ";
  const struct Case {
    const char* name;
    std::function<void()> place;
    std::string reason;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(earlierNote.c_str(), 0644), 0); }, "no es un archivo común."},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", earlierNote); }, "es un enlace simbólico."},
      {"a link to a note", [&] {
         WriteFile(Dir / "otra-nota", "Country\r\n");
         fs::create_symlink(Dir / "otra-nota", earlierNote);
       },
       "es un enlace simbólico."},
      {"a folder", [&] { fs::create_directory(earlierNote); }, "es una carpeta."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(earlierNote.parent_path());
    fs::remove_all(earlierNote);
    c.place();
    const std::string message = LoadFailure(params);
    EXPECT_EQ(message.rfind(refused + c.reason, 0), 0u) << message;
    EXPECT_TRUE(Server.DumpRequests().empty());
    EXPECT_TRUE(fs::exists(fs::symlink_status(earlierNote)));
  }
}

// The rows of a script of the table ZipCode, and its create statement.
const char* const ZipCodeCreate =
    "CREATE TABLE ZipCode (ID INTEGER PRIMARY KEY, Code VARCHAR(5) NOT NULL, Name VARCHAR(60));\r\n";
std::string ZipCodeRows(int rows) {
  std::string script;
  for (int i = 1; i <= rows; ++i)
    script += "INSERT INTO ZipCode VALUES (" + std::to_string(i) + ", '" + std::to_string(10000 + i) + "', 'C" +
              std::to_string(i * 7919) + "');\r\n";
  return script;
}

TEST_F(StoreLoadSQLiteTest, APointedScriptIsFetchedInPiecesWithItsProgress) {
  const int64_t size = Server.AddPointerDump("SQLite", "ZipCode", "zc_7.zip", ZipCodeRows(300), ZipCodeCreate);
  TStoreDatabaseLoadParams params = Params();
  params.PieceSize = (size + 3) / 4;
  Load(params);

  EXPECT_EQ(Rows("ZipCode"), 300);
  const auto pieces = Server.ChunkRequests();
  ASSERT_EQ(pieces.size(), 4u);
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].FileName, "packets\\2\\zc_7.zip");
    EXPECT_EQ(pieces[i].Start, static_cast<int64_t>(i) * params.PieceSize);
    EXPECT_EQ(pieces[i].Size, params.PieceSize);
    EXPECT_TRUE(pieces[i].MustDelete);
  }
  EXPECT_EQ(View.DetailsStartingWith("Entidad: ZipCode. Descargando"),
            (std::vector<std::string>{"Entidad: ZipCode. Descargando script de carga... 0%",
                                      "Entidad: ZipCode. Descargando script de carga... 25%",
                                      "Entidad: ZipCode. Descargando script de carga... 50%",
                                      "Entidad: ZipCode. Descargando script de carga... 75%"}));
  EXPECT_TRUE(ProgramFolderEmpty());
}

TEST_F(StoreLoadSQLiteTest, ABadPieceIsRetriedAndABadPointerFailsTheTableWithoutWritingOutsideItsFolder) {
  struct Case {
    const char* name;
    testing::CentralTestServer::ChunkFault fault;
    std::string pointer;  // empty: the fixture's own pointer
    const char* failure;  // empty: the table loads after one retry
  } cases[] = {
      {"empty piece", testing::CentralTestServer::ChunkFault::Empty, "", ""},
      {"oversized piece", testing::CentralTestServer::ChunkFault::Oversize, "", ""},
      {"parent folder", {}, "..\\evil.zip\t10", "no es un nombre simple"},
      {"sub-folder", {}, "sub/evil.zip\t10", "no es un nombre simple"},
      {"a control character", {}, "zc\x1F.zip\t10", "no es un nombre simple: \"zc\\x1F.zip\""},
      {"size 0", {}, "zc.zip\t0", "ZipCode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(DatabaseFile());
    Server.AddDumpFolder("SQLite", qen::testing::FixtureFolder() / "central_server" / "dumps" / "SQLite");
    Server.SetChunkFault(c.fault);
    if (!c.pointer.empty()) Server.AddPointerDumpAsIs("SQLite", "ZipCode", c.pointer);
    if (std::string(c.failure).empty()) {
      Load(Params());
      EXPECT_EQ(Rows("ZipCode"), 400);
      EXPECT_EQ(View.DetailsStartingWith("Error: Reintentando").size(), 1u);
    } else {
      const std::string message = LoadFailure(Params());
      EXPECT_NE(message.find(c.failure), std::string::npos) << message;
    }
    EXPECT_TRUE(ProgramFolderEmpty());
    EXPECT_FALSE(fs::exists(Dir / "evil.zip"));
  }
}

// Copies what the program folder holds when ZipCode's fetched script is
// about to be unpacked and run.
class ProgramFolderSnapshot : public RecordingLoadView {
public:
  ProgramFolderSnapshot(fs::path program, fs::path saved) : FProgram(std::move(program)), FSaved(std::move(saved)) {
    fs::create_directories(FSaved);
  }
  void SetDetail(const std::string& AText) override {
    RecordingLoadView::SetDetail(AText);
    if (AText != "Entidad: ZipCode. Ejecutando script de carga") return;
    for (const auto& file : fs::directory_iterator(FProgram))
      fs::copy_file(file.path(), FSaved / file.path().filename());
  }

private:
  fs::path FProgram, FSaved;
};

TEST_F(StoreLoadSQLiteTest, ALoadRemovesTheWorkFilesAnInterruptedLoadLeftAndNothingElse) {
  const TStoreDatabaseLoadParams params = Params();
  const fs::path program = params.ProgramFolder;
  {
    ProgramFolderSnapshot view(program, Dir / "saved");
    TStoreDatabaseLoad(params, view).Run();
  }
  // Put back as a load killed at that moment leaves them: the fetched
  // archive, the script unpacked from it and the unpacker's temporary file.
  std::vector<std::string> left;
  for (const auto& file : fs::directory_iterator(Dir / "saved")) {
    const std::string archive = file.path().filename().string();
    const std::string script = ChangeFileExtension(archive, ".sql");
    fs::copy_file(file.path(), program / archive);
    WriteFile(program / script, std::string(4096, ';'));
    WriteFile(program / (script + ".a1B2c3.qen-tmp"), std::string(4096, ';'));
    left.insert(left.end(), {archive, script, script + ".a1B2c3.qen-tmp"});
  }
  ASSERT_EQ(left.size(), 3u);
  // The program's own files, a server's file name without the load's mark,
  // and a work file of a load that another running process (pid 1) makes.
  const std::vector<std::string> others = {"Setup.exe", "QENLocalService.ini", "ZipCode_999.zip", "ZipCode_999.sql",
                                           "qen-store-load.txt", "qen-store-load.1.ZipCode_9.zip"};
  for (const std::string& name : others) WriteFile(program / name, "x");

  Load(params);
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(program / name)) << name;
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(program / name)) << name;
}

TEST_F(StoreLoadSQLiteTest, AFullDiskNamesTheFetchedFileAndTheReason) {
  SmallDisk disk("size=64k");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TStoreDatabaseLoadParams params = Params();
  params.ProgramFolder = disk.path().string();
  // Four times the disk: the first piece does not fit.
  Bytes archive(256 * 1024);
  for (size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  Server.AddPointerDumpAsIs("SQLite", "ZipCode", "zc_full.zip\t" + std::to_string(archive.size()), "zc_full.zip",
                            archive);

  const std::string message = LoadFailure(params);
  EXPECT_NE(message.find("tabla ZipCode"), std::string::npos) << message;
  EXPECT_NE(message.find("falló al descargar el script de carga en \"" + disk.path().string()), std::string::npos)
      << message;
  EXPECT_NE(message.find("zc_full.zip"), std::string::npos) << message;
  EXPECT_NE(message.find("Verifique el espacio libre del disco"), std::string::npos) << message;
  EXPECT_NE(FailureDetails.find(std::strerror(ENOSPC)), std::string::npos) << FailureDetails;
  EXPECT_TRUE(fs::is_empty(disk.path()));
  // A disk too small stays too small: said at once, not after every try.
  EXPECT_TRUE(View.DetailsStartingWith("Error: Reintentando").empty());
}

// Yes to the close question during the pause before another try: the load
// stops within a moment, silently, instead of trying on for minutes.
TEST_F(StoreLoadSQLiteTest, ACancelDuringThePauseBetweenTriesStopsTheLoadAtOnce) {
  ScopedWaits pauses(TWaits{.LoadRetryPause = std::chrono::seconds(120)});
  Server.Stop();  // nothing accepts the connection: a failure worth another try
  std::atomic<bool> cancel{false};
  struct CancellingView : RecordingLoadView {
    std::atomic<bool>* Cancel = nullptr;
    void SetDetail(const std::string& AText) override {
      RecordingLoadView::SetDetail(AText);
      if (AText.rfind("Error: Reintentando en 120 segundos. ", 0) == 0) *Cancel = true;
    }
  } view;
  view.Cancel = &cancel;
  TStoreDatabaseLoadParams params = Params();
  params.Cancel = &cancel;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(TStoreDatabaseLoad(params, view).Run(), EAbort);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // half the pause
  EXPECT_EQ(view.DetailsStartingWith("Error: Reintentando").size(), 1u);
}

// Yes to the close question while the central server is still making a
// table's load script: the call is given up at once, not at its time-out.
TEST_F(StoreLoadSQLiteTest, ACancelDuringACallTheCentralServerHoldsBackStopsTheLoadAtOnce) {
  Server.Server().InjectFault("TQENServerMethods.GL_GetDumpTableByDriver",
                              {ServerFault::Kind::Delay, "", std::chrono::seconds(60), 1});
  struct AskingView : RecordingLoadView {
    std::atomic<bool> Asked{false};
    void SetDetail(const std::string& AText) override {
      RecordingLoadView::SetDetail(AText);
      if (AText.find("Generando y descargando script de carga") != std::string::npos) Asked = true;
    }
  } view;
  std::atomic<bool> cancel{false};
  std::chrono::steady_clock::time_point cancelledAt;
  std::thread technician([&] {
    for (int i = 0; !view.Asked && i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the call is on its way
    cancelledAt = std::chrono::steady_clock::now();
    cancel = true;
  });
  TStoreDatabaseLoadParams params = Params();
  params.Cancel = &cancel;
  EXPECT_THROW(TStoreDatabaseLoad(params, view).Run(), EAbort);
  const auto ended = std::chrono::steady_clock::now();
  technician.join();
  EXPECT_LT(ended - cancelledAt, std::chrono::seconds(20));  // the server holds it for 60 s
  EXPECT_EQ(Server.DumpRequests().size(), 0u);
}

// Yes to the close question while the last table's script runs, or once the
// central server holds the registration that follows:
// the load ends with the silent abort, not as a registration that failed,
// and the store is not registered.
TEST_F(StoreLoadSQLiteTest, ACancelDuringTheLastTableEndsTheLoadSilentlyWithoutRegistering) {
  const struct {
    const char* name;
    bool heldRegistration;
  } cases[] = {{"during the last table's script", false}, {"during the registration", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(DatabaseFile());  // a load from the start
    if (c.heldRegistration)
      Server.Server().InjectFault("TQENServerMethods.POS_RegisterStore",
                                  {ServerFault::Kind::Delay, "", std::chrono::seconds(60), 1});
    std::atomic<bool> cancel{false};
    struct CancellingView : RecordingLoadView {
      std::atomic<bool>* Cancel = nullptr;
      bool Later = false;
      std::thread Technician;
      void SetDetail(const std::string& AText) override {
        RecordingLoadView::SetDetail(AText);
        if (AText != "Entidad: ZipCode. Ejecutando script de carga") return;
        if (!Later) {
          *Cancel = true;
          return;
        }
        Technician = std::thread([this] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the registration is on its way
          *Cancel = true;
        });
      }
    } view;
    view.Cancel = &cancel;
    view.Later = c.heldRegistration;
    TStoreDatabaseLoadParams params = Params();
    params.Cancel = &cancel;
    EXPECT_THROW(TStoreDatabaseLoad(params, view).Run(), EAbort);
    if (view.Technician.joinable()) view.Technician.join();
    EXPECT_TRUE(cancel);
    // A cancel inside the script stops it before its next statement: its
    // transaction leaves nothing.
    EXPECT_EQ(Rows("ZipCode"), c.heldRegistration ? 400 : -1);
    EXPECT_TRUE(Server.Registrations().empty());
  }
}

// The preparation statements, through back-ends that record instead of
// sending; the load stops at the first table, for which the recording has no
// answer.
class StoreLoadPreparationTest : public StoreLoadTest {
protected:
  std::vector<std::string> PreparationTexts(const TStoreDatabaseLoadParams& params, const std::string& first) {
    RecordingLoadView view;
    try {
      TStoreDatabaseLoad(params, view).Run();
    } catch (const Exception&) {
    }
    // From the first statement of the load's own (the back-end's session
    // settings come before it) to the first one of the table loop.
    std::vector<std::string> texts;
    for (const std::string& t : Backends->Texts()) {
      if (t.find("Address") != std::string::npos) break;
      if (texts.empty() && t.find(first) == std::string::npos) continue;
      texts.push_back(t);
    }
    return texts;
  }
  RecordingBackends Backends;
};

// Runs its scope in another current folder.
class ScopedCurrentFolder {
public:
  explicit ScopedCurrentFolder(const fs::path& folder) : FOld(fs::current_path()) { fs::current_path(folder); }
  ~ScopedCurrentFolder() { fs::current_path(FOld); }

private:
  fs::path FOld;
};

TEST_F(StoreLoadPreparationTest, SqlServerCreatesTheDatabaseInTheMasterLogFolderOnTheChosenDrive) {
  ScopedCurrentFolder here(Dir.path());
  TStoreDatabaseLoadParams params = Params(drMSSQL);
  params.DeviceLetter = "D";
  Backends->Answer("folder", {Variant(std::string("C:\\Data\\MSSQL\\"))});
  const std::vector<std::string> expected = {
      "SELECT CONVERT(nvarchar(256), SERVERPROPERTY('ServerName'))",
      "SELECT CONVERT(nvarchar(128), SERVERPROPERTY('Collation'))",
      "SELECT LEFT(physical_name, LEN(physical_name) - CHARINDEX('\\', REVERSE(physical_name)) + 1)\r\n"
      "FROM sys.master_files mf\r\n"
      "INNER JOIN sys.[databases] d ON mf.[database_id] = d.[database_id]\r\n"
      "WHERE d.[name] = 'master' AND type = 1",
      "CREATE DATABASE [QEN_Local_T1]\r\n"
      "ON PRIMARY (\r\n"
      "  NAME = N'QEN_Local_T1',\r\n"
      "  FILENAME = N'D:\\Data\\MSSQL\\\\QEN_Local_T1.mdf',\r\n"
      "  SIZE = 5120KB,\r\n"
      "  MAXSIZE = UNLIMITED,\r\n"
      "  FILEGROWTH = 1024KB\r\n"
      ")\r\n"
      "LOG ON (\r\n"
      "  NAME = N'QEN_Local_T1_log',\r\n"
      "  FILENAME = N'D:\\Data\\MSSQL\\\\QEN_Local_T1_log.ldf',\r\n"
      "  SIZE = 2048KB,\r\n"
      "  MAXSIZE = UNLIMITED,\r\n"
      "  FILEGROWTH = 10%\r\n"
      ")\r\n"
      "COLLATE Modern_Spanish_CI_AS;",
      "ALTER DATABASE [QEN_Local_T1] SET RECOVERY SIMPLE;",
      "ALTER DATABASE [QEN_Local_T1] SET AUTO_CLOSE OFF;",
      "USE [QEN_Local_T1];"};
  const auto texts = PreparationTexts(params, "SERVERPROPERTY");
  ASSERT_GE(texts.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_TRUE(fs::is_directory(Dir / "D:" / "Data" / "MSSQL"));
}

TEST_F(StoreLoadPreparationTest, MySqlCreatesTheSchemaWithSessionTimeOuts) {
  const auto texts = PreparationTexts(Params(drMySQL), "@@hostname");
  const std::vector<std::string> expected = {
      "SELECT CONCAT(@@hostname, '/', @@port, '/', @@datadir)",
      "SELECT @@lower_case_table_names",
      "SET SESSION net_read_timeout = 1200",
      "SET SESSION wait_timeout = 7200",
      "CREATE SCHEMA `QEN_Local_T1` DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci ;",
      "USE `QEN_Local_T1`;",
      "SET SESSION net_read_timeout = 600",
      "SET SESSION net_write_timeout = 600"};
  ASSERT_GE(texts.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(expected.size())), expected);
}

TEST_F(StoreLoadPreparationTest, ASqlServerFolderAnswerWithoutTextEndsThePreparation) {
  struct Case {
    const char* name;
    std::vector<Variant> rows;
  } cases[] = {{"no row", {}}, {"empty text", {Variant(std::string())}}, {"null", {Variant::Null()}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backends->Clear();
    Backends->Answer("folder", c.rows);
    RecordingLoadView view;
    try {
      TStoreDatabaseLoad(Params(drMSSQL), view).Run();
      ADD_FAILURE() << "the preparation went on";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("carpeta de datos"), std::string::npos) << e.Message();
    }
    for (const std::string& t : Backends->Texts()) EXPECT_EQ(t.find("CREATE DATABASE"), std::string::npos);
  }
}

}  // namespace
}  // namespace qen::test
