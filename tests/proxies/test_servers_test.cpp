// The wizard's calls through the proxies against the central and store test
// servers, over loopback, with the servers' injected faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/dataset/ClientDataSet.h"
#include "platform/remote/Errors.h"
#include "platform/remote/SqlConnection.h"
#include "platform/remote/Wire.h"
#include "proxies/FileChunk.h"
#include "proxies/LocalMethodsClient.h"
#include "proxies/ServerMethodsClient.h"
#include "support/TestFiles.h"
#include "tests/fixtures/central_server/CentralTestServer.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "tests/fixtures/store_server/StoreTestServer.h"
#include "tests/platform/remote/AllocationProbe.h"

namespace qen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stores whose Register is empty or NULL, in ID order so the expected ID lists can be compared as
// vectors; registering a store fills its Register, so that store drops out of this query.
const std::string StoresWithoutServer =
    "SELECT ID, Number, Name\r\nFROM Store\r\nWHERE 1=1\r\nAND (Register = '' OR Register IS NULL)\r\nORDER BY ID";

// Points the connection at the test server on loopback at the given port. The communication
// time-out is not set here, so callers that need one set it themselves.
void Open(TSQLConnection& connection, uint16_t port) {
  connection.DriverName = "Datasnap";
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(port));
  connection.Params().SetValue("ConnectTimeout", "10000");
  connection.Open();
}

// Loads the packet into a client data set and walks it from First to Eof, collecting the field's
// text for each row in row order; a packet with no rows gives an empty vector.
std::vector<std::string> Column(const Variant& packet, const std::string& field) {
  TClientDataSet data;
  data.SetData(packet);
  std::vector<std::string> values;
  for (data.First(); !data.Eof(); data.Next()) values.push_back(data.FieldByName(field).AsString());
  return values;
}

// Members are built in declaration order: WorkDir, then Work from its path, then Server on Work.
// Moving Server above them would hand it an unset folder.
class CentralServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The server is started before the connection is opened, so Port() names a live listener.
    Server.Start();
    Open(Connection, Server.Port());
  }
  qen::test::TempDir WorkDir{"qen-remote"};
  fs::path Work = WorkDir.path();
  testing::CentralTestServer Server{Work};
  TSQLConnection Connection;
};

TEST_F(CentralServerTest, OpenQueryListsStoresWithoutServerAndRegistrationRemovesOne) {
  TQENServerMethodsClient proxy(Connection.DBXConnection());
  Variant stores = proxy.GL_OpenQuery(StoresWithoutServer);
  EXPECT_EQ(Column(stores, "ID"), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(Column(stores, "Name"),
            (std::vector<std::string>{"Sucursal Norte", "Sucursal Poniente", "Tienda Aeropuerto Terminal 2"}));

  // The server records each registration it receives; after this call store 3 has a register and
  // leaves the store query.
  proxy.POS_RegisterStore(3, "{0B5F-REG}");
  EXPECT_EQ(Server.Registrations(), (std::vector<std::pair<int, std::string>>{{3, "{0B5F-REG}"}}));
  EXPECT_EQ(Column(proxy.GL_OpenQuery(StoresWithoutServer), "ID"), (std::vector<std::string>{"2", "4"}));
  try {
    // An unknown store ID comes back as an ERemoteServerError carrying the server's own message.
    proxy.POS_RegisterStore(99, "{X}");
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_EQ(e.Message(), "Store 99 not found");
  }
}

TEST_F(CentralServerTest, QueryOnTheProgressTableAndQueryErrors) {
  TQENServerMethodsClient proxy(Connection.DBXConnection());
  // Seeds the progress table directly on the server, not through the proxy.
  Server.QueryScalar("INSERT INTO IntelisisTrov (Sequence, ProcessName) VALUES (1, 'Articulos'), (2, 'Clientes')");
  Variant progress = proxy.GL_OpenQuery("SELECT * FROM [IntelisisTrov] WHERE [Sequence] > 0 ORDER BY [Sequence]");
  EXPECT_EQ(Column(progress, "ProcessName"), (std::vector<std::string>{"Articulos", "Clientes"}));
  // The column is named "COUNT(*)" because the expression has no alias.
  EXPECT_EQ(Column(proxy.GL_OpenQuery("SELECT COUNT(*) FROM [IntelisisTrov]"), "COUNT(*)"),
            (std::vector<std::string>{"2"}));
  try {
    // Tienda is not a central table, and the database engine's error text reaches the caller
    // unchanged.
    proxy.GL_OpenQuery("SELECT * FROM Tienda");
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_EQ(e.Message(), "no such table: Tienda");
  }
}

TEST_F(CentralServerTest, SchemaProbeKnowsOnlyTheCentralTables) {
  TQENServerMethodsClient proxy(Connection.DBXConnection());
  EXPECT_NO_THROW(proxy.GL_GetSchema("Country"));
  EXPECT_NO_THROW(proxy.GL_GetSchema("zipcode"));  // a dump but no table
  // A name that is neither a table nor a dump is refused.
  EXPECT_THROW(proxy.GL_GetSchema("Nowhere"), ERemoteServerError);
}

TEST_F(CentralServerTest, InlineLoadScriptWithAndWithoutCreateStatement) {
  TQENServerMethodsClient proxy(Connection.DBXConnection());
  // The dump arrives as a zip whose first entry holds the load script; with the fourth argument
  // true, the script opens with its CREATE TABLE.
  auto [name, script] = testing::ReadFirstZipEntry(proxy.GL_GetDumpTableByDriver("SQLite", 2, "Country", true, true).AsBytes());
  EXPECT_EQ(name, "Country.sql");
  EXPECT_TRUE(script.starts_with("CREATE TABLE Country")) << script;
  EXPECT_NE(script.find("'México'"), std::string::npos);
  // With the fourth argument false, the same dump starts at its first INSERT.
  auto withoutCreate = testing::ReadFirstZipEntry(proxy.GL_GetDumpTableByDriver("SQLite", 2, "Country", false, true).AsBytes());
  EXPECT_TRUE(withoutCreate.second.starts_with("INSERT INTO Country")) << withoutCreate.second;
  // The server logs every dump request in order, so the two calls above are requests 0 and 1.
  const auto requests = Server.DumpRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Driver, "SQLite");
  EXPECT_EQ(requests[0].StoreID, 2);
  EXPECT_TRUE(requests[0].IncludeCreateStmt);
  EXPECT_FALSE(requests[1].IncludeCreateStmt);
  // Only the SQLite driver is served; another driver name raises an error.
  EXPECT_THROW(proxy.GL_GetDumpTableByDriver("MySQL", 2, "Country", true, true), ERemoteServerError);
}

TEST_F(CentralServerTest, LargeScriptComesAsAPointerAndInChunks) {
  TQENServerMethodsClient proxy(Connection.DBXConnection());
  // The ZipCode dump for store 4 is too large to inline. Its zip entry holds a short pointer,
  // "file name<TAB>total bytes", in place of the script.
  auto [entry, pointer] = testing::ReadFirstZipEntry(proxy.GL_GetDumpTableByDriver("SQLite", 4, "ZipCode", true, true).AsBytes());
  ASSERT_LT(pointer.size(), 100u);
  const auto tab = pointer.find('\t');
  ASSERT_NE(tab, std::string::npos);
  const std::string fileName = pointer.substr(0, tab);
  const size_t total = std::stoul(pointer.substr(tab + 1));
  // Remote names use backslashes, with the store ID as the folder under packets.
  const std::string remoteName = "packets\\4\\" + fileName;

  Bytes file;
  // Asks for 1000-byte pieces, each starting at the current length, until total is reached.
  // CheckedFileChunk stops the loop with an error on an empty or oversize piece, so it cannot spin
  // forever.
  while (file.size() < total) {
    const auto start = static_cast<int64_t>(file.size());
    // With the last argument true, the server deletes the file once its last piece has been sent;
    // this is checked below.
    Bytes chunk = CheckedFileChunk(proxy.GL_GetFileChunk(remoteName, start, 1000, true), remoteName, start, 1000);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(file.size(), total);
  EXPECT_FALSE(fs::exists(Server.FileFolder() / "packets" / "4" / fileName)) << "the last chunk deletes the file";
  // The downloaded file is itself a zip, and its entry is the pointer's file name with the .sql
  // extension.
  auto [scriptName, script] = testing::ReadFirstZipEntry(file);
  EXPECT_EQ(scriptName, fs::path(fileName).replace_extension(".sql").string());
  EXPECT_TRUE(script.starts_with("CREATE TABLE ZipCode")) << script.substr(0, 80);
  EXPECT_NE(script.find("'Colonia número 400'"), std::string::npos);
}

TEST_F(CentralServerTest, FileChunkRefusesWhatItCannotServe) {
  TQENServerMethodsClient proxy(Connection.DBXConnection());
  fs::create_directories(Server.FileFolder() / "packets" / "2");
  testing::WriteZip(Server.FileFolder() / "packets" / "2" / "a.zip", "a.sql", "SELECT 1;");
  // One request per refusal: a missing file, a name that climbs out of the folder, a zero chunk
  // size, and a start past the end. A start of 1 << 20 is 1048576, far beyond the tiny a.zip.
  const struct {
    std::string Name;
    int64_t Start, Size;
    std::string Message;
  } cases[] = {
      {"packets\\2\\missing.zip", 0, 10, "File packets\\2\\missing.zip not found"},
      {"..\\..\\etc\\passwd", 0, 10, "Invalid file name ..\\..\\etc\\passwd"},
      {"packets\\2\\a.zip", 0, 0, "Chunk size 0 asked for packets\\2\\a.zip"},
      {"packets\\2\\a.zip", 1 << 20, 10, "Start position 1048576 is outside packets\\2\\a.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      proxy.GL_GetFileChunk(c.Name, c.Start, c.Size, false);
      ADD_FAILURE() << "no error";
    } catch (const ERemoteServerError& e) {
      // Only the start of the message is compared, so the server may add detail after it.
      EXPECT_TRUE(e.Message().starts_with(c.Message)) << e.Message();
    }
  }
}

// A piece that is empty or longer than asked stops the caller with an error
// instead of an endless loop or a corrupted copy.
TEST_F(CentralServerTest, BadPiecesAreCaughtByTheCallersCheck) {
  TQENServerMethodsClient proxy(Connection.DBXConnection());
  fs::create_directories(Server.FileFolder() / "packets" / "2");
  testing::WriteZip(Server.FileFolder() / "packets" / "2" / "a.zip", "a.sql", "SELECT 1;");
  const std::string name = "packets\\2\\a.zip";
  const struct {
    testing::CentralTestServer::ChunkFault Fault;
    std::string Message;
  } cases[] = {
      {testing::CentralTestServer::ChunkFault::Empty,
       "The server sent the piece of packets\\2\\a.zip at position 0 empty, although bytes remain"},
      {testing::CentralTestServer::ChunkFault::Oversize,
       "The server sent the piece of packets\\2\\a.zip at position 0 with 11 bytes, more than the 10 asked for"},
  };
  for (const auto& c : cases) {
    // The fault spoils the next piece sent. Once both faults have been used, the plain call below
    // gets a good 10-byte piece without any clearing.
    Server.SetChunkFault(c.Fault);
    try {
      CheckedFileChunk(proxy.GL_GetFileChunk(name, 0, 10, false), name, 0, 10);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  EXPECT_EQ(CheckedFileChunk(proxy.GL_GetFileChunk(name, 0, 10, false), name, 0, 10).size(), 10u);
  // A reply that is not bytes is refused as well.
  EXPECT_THROW(CheckedFileChunk(Variant("text"), name, 0, 10), Exception);
}

// The store load's path: a file fetched in 10 MiB pieces arrives byte for
// byte, and each piece is held once on each side (read into its buffer and
// moved from there), never copied on the way.
TEST_F(CentralServerTest, PiecesOfALargeFileArriveExactAndAreNotCopied) {
  constexpr int64_t Piece = 10 * 1024 * 1024;
  // Two full pieces plus 12345 bytes, so the loop makes three calls and the last one returns 12345
  // bytes.
  Bytes original(static_cast<size_t>(2 * Piece + 12345));
  // A fixed seed makes the content repeatable from run to run.
  std::mt19937_64 random(7);
  for (auto& b : original) b = static_cast<uint8_t>(random());
  fs::create_directories(Server.FileFolder() / "packets" / "9");
  std::ofstream(Server.FileFolder() / "packets" / "9" / "big.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
  const std::string name = "packets\\9\\big.zip";

  TQENServerMethodsClient proxy(Connection.DBXConnection());
  Bytes copy;
  // Reserving up front keeps copy from reallocating while pieces are appended.
  copy.reserve(original.size());
  while (copy.size() < original.size()) {
    const auto start = static_cast<int64_t>(copy.size());
    // The probe counts allocations of at least 1 MiB made while it lives. At most two such
    // allocations means one buffer for the piece on each side.
    testing::AllocationProbe probe(1024 * 1024);
    Bytes piece = CheckedFileChunk(proxy.GL_GetFileChunk(name, start, Piece, true), name, start, Piece);
    EXPECT_LE(probe.LargeCount(), 2u) << "buffers of a megabyte or more for the piece at " << start;
    copy.insert(copy.end(), piece.begin(), piece.end());
  }
  // Byte-for-byte equality over the whole file; afterwards the server has deleted it because the
  // last argument was true.
  EXPECT_TRUE(copy == original);
  EXPECT_FALSE(fs::exists(Server.FileFolder() / "packets" / "9" / "big.zip"));
}

// An answer over the message limit is refused while the server builds it,
// with an error the caller can show; the connection stays usable.
TEST_F(CentralServerTest, AQueryAnswerOverTheLimitIsRefusedWhileItIsBuilt) {
  // Lowers the message limit to 256 KiB (262144 bytes) for this test only.
  wire::ScopedMaxMessageBytes limit(256 * 1024);
  TQENServerMethodsClient proxy(Connection.DBXConnection());
  try {
    // The recursive query yields 100000 rows, far past the lowered limit.
    proxy.GL_OpenQuery(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 100000) "
        "SELECT i AS ID, 'Sucursal número ' || i AS Name FROM n");
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_EQ(e.Message(), "The answer to TQENServerMethods.GL_OpenQuery passes the protocol's limit of 262144 bytes");
  }
  // The same connection still answers a normal query after the refusal.
  EXPECT_EQ(Column(proxy.GL_OpenQuery(StoresWithoutServer), "ID"), (std::vector<std::string>{"2", "3", "4"}));
}

class StoreServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Server.Start();
    Open(Connection, Server.Port());
  }
  qen::test::TempDir WorkDir{"qen-remote"};
  fs::path Work = WorkDir.path();
  // Store 2, with central host central.tienda.mx and port 212. These are the values the store
  // proxy reports back below.
  testing::StoreTestServer Server{Work, 2, "central.tienda.mx", 212};
  TSQLConnection Connection;
};

TEST_F(StoreServerTest, StoreIDWorkstationsAndCentralServerSettings) {
  TQENLocalServerMethodsClient proxy(Connection.DBXConnection());
  const int storeID = proxy.GL_GetStoreID();
  EXPECT_EQ(storeID, 2);

  TClientDataSet rid;
  // The caller record: text fields get size 100, the others 0.
  for (auto [name, type] : {std::pair{"ComputerID", ftWideString}, {"StoreID", ftInteger}, {"Machine", ftWideString},
                            {"UserID", ftInteger}, {"UserAuthID", ftInteger}, {"Register", ftWideString}})
    rid.FieldDefs().Add(name, type, type == ftWideString ? 100 : 0);
  rid.CreateDataSet();
  // One row with StoreID, an empty Machine and UserID 0 filled in; the remaining fields stay null.
  rid.Append();
  rid.FieldByName("StoreID").SetValue(Variant(storeID));
  rid.FieldByName("Machine").SetValue(Variant(""));
  rid.FieldByName("UserID").SetValue(Variant(0));
  rid.Post();

  // The server keeps the caller record and the flag it last received, and both are checked below.
  Variant rows = proxy.GL_OpenQuery(rid.Data(), "SELECT Workstation FROM Workstation WHERE StoreID = 2 ORDER BY ID", false);
  EXPECT_EQ(Column(rows, "Workstation"), (std::vector<std::string>{"CAJA01", "CAJA02", "Caja Móvil"}));
  // Compared as bytes, so any change to the record in transit fails the test.
  EXPECT_EQ(Server.LastRID().AsBytes(), rid.Data().AsBytes()) << "the caller record arrives unchanged";
  EXPECT_FALSE(Server.LastRemoteData());

  EXPECT_EQ(proxy.GL_GetRemoteServerHost(), "central.tienda.mx");
  EXPECT_EQ(proxy.GL_GetRemoteServerPort(), 212);
}

// Each fault of each server reaches the caller as an exception that says what
// happened; the next proxy on a reopened connection works again.
TEST(TestServerFaults, EveryFaultGivesTheCallerAClearError) {
  qen::test::TempDir workDir("qen-remote-faults");
  const fs::path work = workDir.path();
  // Each server works in its own subfolder of the one temporary folder.
  testing::CentralTestServer central(work / "central");
  testing::StoreTestServer store(work / "store");
  central.Start();
  store.Start();
  struct Target {
    const char* Name;
    RemoteServer& Server;
    const char* Method;
    std::function<void(TDBXConnection*)> Call;
  };
  // One method per server, each called through a fresh proxy on the connection it is given.
  const std::vector<Target> targets = {
      {"central", central.Server(), "TQENServerMethods.GL_GetDumpTableByDriver",
       [](TDBXConnection* c) { TQENServerMethodsClient(c).GL_GetDumpTableByDriver("SQLite", 2, "Country", true, true); }},
      {"store", store.Server(), "TQENLocalServerMethods.GL_GetStoreID",
       [](TDBXConnection* c) { TQENLocalServerMethodsClient(c).GL_GetStoreID(); }},
  };
  // Only the call that must time out gets a short time-out ("" is the
  // default one): every other call must pass however busy the machine is,
  // and the late reply is held back far longer than the short time-out (the
  // server's Stop() ends the wait).
  const struct {
    const char* Name;
    ServerFault Fault;
    const char* Timeout;
    std::string Message;
  } faults[] = {
      {"error reply", {ServerFault::Kind::ErrorReply, "Base de datos fuera de línea", 0ms, 1}, "",
       "Base de datos fuera de línea"},
      {"dropped connection", {ServerFault::Kind::DropConnection, "", 0ms, 1}, "", "closed the connection while running"},
      {"late reply", {ServerFault::Kind::Delay, "", 10min, 1}, "250", "within 250 ms while running"},
  };
  for (const auto& target : targets) {
    // Each target connects to its own server's port.
    const uint16_t port = target.Name == std::string("central") ? central.Port() : store.Port();
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(target.Name) + ": " + fault.Name);
      // Every pairing of target and fault gets its own connection, so a dropped or timed-out
      // connection cannot affect the next pairing.
      TSQLConnection connection;
      Open(connection, port);
      // Only the late-reply case sets "250"; an empty value keeps the default time-out.
      connection.Params().SetValue("CommunicationTimeout", fault.Timeout);
      // The fault is injected for the named method only.
      target.Server.InjectFault(target.Method, fault.Fault);
      try {
        target.Call(connection.DBXConnection());
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(fault.Message), std::string::npos) << e.Message();
      }
      connection.Close();
      target.Server.ClearFaults();  // one a time-out met before the method ran
      // The time-out is reset before reopening, so the check call is not held to 250 ms.
      connection.Params().SetValue("CommunicationTimeout", "");
      Open(connection, port);
      // A plain call succeeding shows the server is still serving after the fault.
      EXPECT_NO_THROW(target.Call(connection.DBXConnection()));
    }
  }
  // Stopping the servers also ends any reply still held back by the ten-minute delay.
  central.Stop();
  store.Stop();
}

}  // namespace
}  // namespace qen
