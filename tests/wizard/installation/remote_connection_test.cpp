// The connection recipe the pages use to reach a store or central server.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/remote/Errors.h"
#include "proxies/LocalMethodsClient.h"
#include "support/TestFiles.h"
#include "tests/fixtures/store_server/StoreTestServer.h"
#include "wizard/installation/RemoteConnection.h"

namespace qen {
namespace {

TEST(RemoteConnection, RecipeSettings) {
  auto c = CreateRemoteConnection("tienda1", "216");
  EXPECT_EQ(c->DriverName, "Datasnap");
  EXPECT_FALSE(c->KeepConnection);
  EXPECT_FALSE(c->LoginPrompt);
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"CommunicationProtocol", "tcp/ip"}, {"HostName", "tienda1"}, {"Port", "216"},
               {"BuferKBSize", "64"}, {"ConnectTimeout", "10000"}, {"DSAuthenticationUser", "-1"},
               {"DSAuthenticationPassword", ""}};
  for (const Case& k : cases) EXPECT_EQ(c->Params().Values(k.name), k.value) << k.name;
  EXPECT_FALSE(c->Connected());
}

TEST(RemoteConnection, ReachesAStoreServerAndFailsClearlyOnAClosedPort) {
  test::TempDir workDir("qen-remote-conn");
  const std::filesystem::path work = workDir.path();
  {
    testing::StoreTestServer server(work, 7);
    server.Start();
    auto c = CreateRemoteConnection("127.0.0.1", std::to_string(server.Port()));
    c->Open();
    TQENLocalServerMethodsClient proxy(c->DBXConnection());
    EXPECT_EQ(proxy.GL_GetStoreID(), 7);
    c->Close();
  }
  auto closed = CreateRemoteConnection("127.0.0.1", std::to_string(test::ClosedPort()));
  try {
    closed->Open();
    ADD_FAILURE() << "opened a connection to a closed port";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qen
