// The generated proxies against servers that publish their whole catalogues,
// over the real loopback transport.
#include <gtest/gtest.h>

#include <thread>

#include "platform/remote/Errors.h"
#include "platform/remote/SqlConnection.h"
#include "proxies/LocalMethodsClient.h"
#include "proxies/ServerMethodsClient.h"
#include "tests/proxies/CatalogServer.h"
#include "tests/proxies/every_central_call.h"
#include "tests/proxies/every_store_call.h"

namespace qen {
namespace {

// Stands in wherever a method takes a callback; it ignores its argument and returns an empty
// Variant.
class NullCallback : public TDBXCallback {
public:
  Variant Execute(const Variant&) override { return Variant(); }
};

class ProxyLoopbackTest : public ::testing::Test {
protected:
  // Both catalogues are published before the servers start, and each connection opens only after
  // its server is listening on its port.
  void SetUp() override {
    testing::PublishCatalog(Central, "TQENServerMethods", TQENServerMethodsClient::Catalog());
    testing::PublishCatalog(Store, "TQENLocalServerMethods", TQENLocalServerMethodsClient::Catalog());
    Central.Start();
    Store.Start();
    Open(CentralConnection, Central.Port());
    Open(StoreConnection, Store.Port());
  }

  // Opens a Datasnap connection over TCP/IP to the loopback address, with a 10000 ms connect
  // timeout.
  static void Open(TSQLConnection& connection, uint16_t port) {
    connection.DriverName = "Datasnap";
    connection.Params().SetValue("CommunicationProtocol", "tcp/ip");
    connection.Params().SetValue("HostName", "127.0.0.1");
    connection.Params().SetValue("Port", std::to_string(port));
    connection.Params().SetValue("ConnectTimeout", "10000");
    connection.Open();
  }

  // Checks that the server ran each catalogue method once, in catalogue order, and prepared
  // exactly N commands, which shows that no method was prepared twice.
  template <size_t N>
  static void ExpectEveryMethodRan(const RemoteServer& server, const std::string& serverClass,
                                   const std::array<RemoteMethodEntry, N>& catalog) {
    auto executed = server.ExecutedMethods();
    ASSERT_EQ(executed.size(), N);
    for (size_t i = 0; i < N; ++i) EXPECT_EQ(executed[i], serverClass + "." + catalog[i].Name);
    EXPECT_EQ(server.PrepareCount(), static_cast<int>(N));
  }

  RemoteServer Central, Store;
  TSQLConnection CentralConnection, StoreConnection;
};

// Each method sends exactly its declared arguments with their declared types
// (the server refuses anything else) and reads back every value it declares.
TEST_F(ProxyLoopbackTest, EveryMethodOfBothProxiesRunsOnItsServer) {
  NullCallback callback;
  TQENServerMethodsClient central(CentralConnection.DBXConnection());
  // CallEveryMethod must call the methods in catalogue order for ExpectEveryMethodRan's
  // index-by-index comparison to hold.
  CallEveryMethod(central, callback);
  ExpectEveryMethodRan(Central, "TQENServerMethods", TQENServerMethodsClient::Catalog());

  TQENLocalServerMethodsClient store(StoreConnection.DBXConnection());
  CallEveryMethod(store, callback);
  ExpectEveryMethodRan(Store, "TQENLocalServerMethods", TQENLocalServerMethodsClient::Catalog());
}

TEST_F(ProxyLoopbackTest, OutValuesAndResultsArriveTyped) {
  TQENServerMethodsClient central(CentralConnection.DBXConnection());
  std::string table = "old";
  Variant d1, d2;
  // Out values are overwritten with the server's samples: the string "old" becomes "o", and the
  // Variant out becomes "o".
  central.GL_ConfirmAsynchronousRequest("u", table, d1, d2);
  EXPECT_EQ(table, "o");
  EXPECT_EQ(d1.ToString(), "o");
  int32_t id = 0;
  // The string result is the sample "o", and the 32-bit out integer is the Integer sample 2.
  EXPECT_EQ(central.POS_SaveVirtualWallet(Variant("rid"), Variant("w"), id), "o");
  EXPECT_EQ(id, 2);

  TQENLocalServerMethodsClient store(StoreConnection.DBXConnection());
  Variant detail("mine");
  store.POS_SaveVirtualInventoryOnHandDetail(Variant("rid"), detail);
  EXPECT_EQ(detail.ToString(), "o");
  // The DateTime sample 45000.5 comes back as the double the proxy returns.
  EXPECT_DOUBLE_EQ(store.GL_GetServerDateTime(), 45000.5);
}

TEST_F(ProxyLoopbackTest, ProxyMadeOnOneThreadServesAnother) {
  TQENServerMethodsClient central(CentralConnection.DBXConnection());
  std::string version;
  // The proxy is made on the main thread but called on the worker, three times on one command.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) version = central.GL_GetVersionBin();
  });
  worker.join();
  EXPECT_EQ(version, "o");
  EXPECT_EQ(Central.PrepareCount(), 1);  // one preparation for three calls
  // The same proxy still works on the main thread after the worker ends.
  EXPECT_EQ(central.GL_GetVersionBin(), "o");
}

TEST_F(ProxyLoopbackTest, ServerFaultsReachTheProxyCaller) {
  // The communication timeout of 300 ms is shorter than the 1000 ms delay injected below, so the
  // delayed call fails at the transport.
  CentralConnection.Params().SetValue("CommunicationTimeout", "300");
  TQENServerMethodsClient central(CentralConnection.DBXConnection());
  Central.InjectFault("TQENServerMethods.GL_OpenQuery", {ServerFault::Kind::ErrorReply, "Invalid object name 'Store'.", {}, 1});
  try {
    central.GL_OpenQuery("SELECT 1");
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_EQ(e.Message(), "Invalid object name 'Store'.");
  }
  Central.InjectFault("TQENServerMethods.GL_OpenQuery", {ServerFault::Kind::Delay, "", std::chrono::milliseconds(1000), 1});
  // A reply later than the timeout surfaces as ERemoteTransportError, not as a server error.
  EXPECT_THROW(central.GL_OpenQuery("SELECT 1"), ERemoteTransportError);
}

}  // namespace
}  // namespace qen
