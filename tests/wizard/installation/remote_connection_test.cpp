// The connection recipe the pages use to reach a store or central server.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/remote/Errors.h"
#include "proxies/LocalMethodsClient.h"
#include "support/ScriptedPeer.h"
#include "support/TestFiles.h"
#include "tests/fixtures/store_server/StoreTestServer.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/RemoteConnection.h"
#include "wizard/installation/RemoteServerCheck.h"

#include "support/SilentServer.h"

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

// A connection that cannot be made is explained in Spanish, naming the
// server, where it was looked for and why; the transport's English words
// stay behind as the details.
TEST(RemoteConnection, AFailedConnectionIsExplainedInSpanishWithTheTransportsWordsBehind) {
  test::SilentServer silent;  // accepts and never greets
  test::ScriptedPeer closing(test::ScriptedPeer::Act::ReadThenClose);
  test::ScriptedPeer other(test::ScriptedPeer::Act::Banner, "220 correo.example.com ESMTP listo\r\n");
  const std::string closed = std::to_string(test::ClosedPort());
  const struct {
    const char* name;
    std::string host;
    std::string port;
    TRemoteServer server;
    std::string message;
  } cases[] = {
      {"nothing listens", "127.0.0.1", closed, TRemoteServer::Store,
       "No se pudo conectar con el Servidor Tienda en \"127.0.0.1:" + closed +
           "\": nada acepta conexiones en esa dirección y puerto."},
      {"an unknown host", "equipo-que-no-existe.invalid", "212", TRemoteServer::Central,
       "No se pudo conectar con el Motor de Sincronización en \"equipo-que-no-existe.invalid:212\": no se encontró "
       "el equipo"},
      {"nothing answers the greeting", "127.0.0.1", std::to_string(silent.Port()), TRemoteServer::Central,
       "No se pudo conectar con el Motor de Sincronización en \"127.0.0.1:" + std::to_string(silent.Port()) +
           "\": el servidor no respondió a tiempo."},
      {"the connection closes during the greeting", "127.0.0.1", std::to_string(closing.Port()),
       TRemoteServer::Central,
       "No se pudo conectar con el Motor de Sincronización en \"127.0.0.1:" + std::to_string(closing.Port()) +
           "\": cerró la conexión sin contestar a su saludo.\r\nVerifique que el servicio esté en marcha y revise "
           "su registro."},
      {"something else answers", "127.0.0.1", std::to_string(other.Port()), TRemoteServer::Central,
       "lo que responde en esa dirección y puerto no es el Motor de Sincronización"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = CreateRemoteConnection(c.host, c.port);
    // Only the greeting that must time out gets a short time-out.
    if (std::string(c.name) == "nothing answers the greeting") connection->Params().SetValue("ConnectTimeout", "300");
    try {
      OpenRemoteConnection(*connection, c.server);
      ADD_FAILURE() << "opened";
    } catch (const EExplainedError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Verifique"), std::string::npos) << e.what();
      EXPECT_EQ(e.Details().rfind("Cannot connect to ", 0), 0u) << e.Details();
    }
  }
}

// A conversation that breaks off after the connection was made is said in
// Spanish too: the server that closed it, or that answered with an error of
// its own; the transport's or the server's words stay behind.
TEST(RemoteConnection, AConversationThatFailsIsExplainedInSpanishWithTheWordsBehind) {
  test::TempDir work("qen-remote-talk");
  testing::StoreTestServer server(work.path(), 7);
  server.Start();
  const std::string at = "\"127.0.0.1:" + std::to_string(server.Port()) + "\"";
  const struct {
    const char* name;
    ServerFault fault;
    std::string message;
    std::string details;
  } cases[] = {
      {"the server closes the connection", {ServerFault::Kind::DropConnection, "", {}, -1},
       "El Servidor Tienda en " + at +
           " cerró la conexión sin responder.\r\nVerifique que el servicio siga en marcha y revise su registro.",
       "closed the connection while running TQENLocalServerMethods.GL_GetStoreID"},
      {"the server answers with an error", {ServerFault::Kind::ErrorReply, "Table Store is locked", {}, -1},
       "El Servidor Tienda en " + at +
           " respondió con un error a la petición.\r\nRevise el registro del servicio; los detalles muestran el "
           "error que devolvió.",
       "Table Store is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Server().ClearFaults();
    server.Server().InjectFault("TQENLocalServerMethods.GL_GetStoreID", c.fault);
    try {
      FetchStoreServerSettings("127.0.0.1", std::to_string(server.Port()));
      ADD_FAILURE() << "no error";
    } catch (const EExplainedError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_NE(e.Details().find(c.details), std::string::npos) << e.Details();
    }
  }
}

// A reply that arrives but cannot be read names the server after "de" as
// Spanish says it ("del Servidor Tienda"), for either server.
TEST(RemoteConnection, AReplyThatCannotBeReadNamesTheServerInSpanish) {
  const ERemoteTransportError unreadable("Malformed reply frame from 127.0.0.1:216");
  const struct {
    TRemoteServer server;
    const char* message;
  } cases[] = {
      {TRemoteServer::Store,
       "No se pudo leer la respuesta del Servidor Tienda en \"127.0.0.1:216\".\r\nVerifique que el puerto sea el "
       "del servicio y que su versión corresponda a la de este instalador."},
      {TRemoteServer::Central,
       "No se pudo leer la respuesta del Motor de Sincronización en \"127.0.0.1:216\".\r\nVerifique que el puerto "
       "sea el del servicio y que su versión corresponda a la de este instalador."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoteFailureText(unreadable, c.server, "127.0.0.1", "216"), c.message);
    EXPECT_EQ(RemoteFailureDetails(unreadable), "Malformed reply frame from 127.0.0.1:216");
  }
}

}  // namespace
}  // namespace qen
