// The transport against peers that break the protocol: a server whose
// replies are malformed, oversized, endless or dripped, and a client whose
// requests are malformed. Neither side may crash, hang or hold memory for
// bytes that never arrive; each failure names the peer.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include <boost/asio.hpp>

#include "core/Waits.h"
#include "platform/remote/Errors.h"
#include "platform/remote/RemoteServer.h"
#include "platform/remote/SqlConnection.h"
#include "platform/remote/Wire.h"
#include "tests/platform/remote/AllocationProbe.h"

namespace qen {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// About 160 KB of nesting: deep enough to overflow the stack of any
// recursive walk over it.
std::string Deep(size_t levels = 80000) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string Frame(const std::string& body) { return wire::FrameHeader(static_cast<uint32_t>(body.size())) + body; }

// Reads one frame; "" when the peer has closed the connection.
std::string ReadFrame(tcp::socket& socket) {
  unsigned char header[4];
  boost::system::error_code ec;
  asio::read(socket, asio::buffer(header), ec);
  if (ec) return "";
  std::string body(wire::ParseFrameHeader(header), '\0');
  asio::read(socket, asio::buffer(body), ec);
  return ec ? "" : body;
}

// A server that greets and prepares correctly (one method: a callback
// argument and a variant result) unless told otherwise, and then runs its
// script on the "execute" request. It notes whether the client closed the
// connection afterwards.
class ScriptedServer {
public:
  using Script = std::function<void(tcp::socket&)>;
  std::string Greeting = R"({"op":"hello","protocol":1})";
  std::string Prepared =
      R"({"op":"prepared","params":[{"name":"ACallback","type":"TDBXCallback","dir":"in"},)"
      R"({"name":"Result","type":"OleVariant","dir":"result"}]})";

  explicit ScriptedServer(Script onExecute) : FOnExecute(std::move(onExecute)) {
    FThread = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    // shutdown() wakes the thread blocked in accept; close() alone does not.
    ::shutdown(FAcceptor.native_handle(), SHUT_RDWR);
    FThread.join();
  }
  uint16_t Port() const { return FAcceptor.local_endpoint().port(); }
  bool ClientClosed() const { return FClientClosed; }

private:
  void Serve() {
    tcp::socket socket(FIo);
    boost::system::error_code ec;
    FAcceptor.accept(socket, ec);
    if (ec) return;
    for (std::string request = ReadFrame(socket); !request.empty(); request = ReadFrame(socket)) {
      const std::string op = wire::Json::parse(request).value("op", "");
      if (op == "hello") asio::write(socket, asio::buffer(Frame(Greeting)), ec);
      if (op == "prepare") asio::write(socket, asio::buffer(Frame(Prepared)), ec);
      if (op == "execute") FOnExecute(socket);
    }
    FClientClosed = true;
  }

  asio::io_context FIo;
  tcp::acceptor FAcceptor{FIo, {asio::ip::make_address("127.0.0.1"), 0}};
  Script FOnExecute;
  std::thread FThread;
  std::atomic<bool> FClientClosed{false};
};

class NullCallback : public TDBXCallback {
public:
  Variant Execute(const Variant&) override { return Variant(); }
};

// Opens a connection to the server and runs its one method.
void Call(TSQLConnection& connection, uint16_t port, int timeoutMs = 10000) {
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(port));
  connection.Params().SetValue("CommunicationTimeout", std::to_string(timeoutMs));
  connection.Open();
  NullCallback callback;
  auto command = connection.DBXConnection()->CreateCommand();
  command->SetCommandType(DataSnapServerMethodCommandType);
  command->SetText("T.M");
  command->Prepare();
  command->Parameters().Parameter(0).Value().SetCallbackValue(&callback);
  command->ExecuteUpdate();
}

ScriptedServer::Script Reply(std::string body) {
  return [body](tcp::socket& socket) { asio::write(socket, asio::buffer(Frame(body))); };
}

TEST(HostileServer, MalformedRepliesCloseTheConnectionWithAnErrorNamingTheServer) {
  enum class Stage { Greeting, Prepare, Execute };
  const struct {
    const char* Name;
    Stage At;
    std::string Reply;
  } cases[] = {
      {"deep values", Stage::Execute, R"({"op":"result","values":)" + Deep() + "}"},
      {"deep value", Stage::Execute, R"({"op":"result","values":[{"ordinal":1,"value":{"t":"array","v":)" + Deep() + "}}]}"},
      {"deep unknown reply", Stage::Execute, R"({"op":"other","x":)" + Deep() + "}"},
      {"deep parameter list", Stage::Prepare, R"({"op":"prepared","params":)" + Deep() + "}"},
      {"numeric op", Stage::Execute, R"({"op":5})"},
      {"text ordinal", Stage::Execute, R"({"op":"result","values":[{"ordinal":"1","value":{"t":"integer","v":1}}]})"},
      {"huge ordinal", Stage::Execute, R"({"op":"result","values":[{"ordinal":1e300,"value":{"t":"integer","v":1}}]})"},
      {"ordinal out of range", Stage::Execute, R"({"op":"result","values":[{"ordinal":7,"value":{"t":"empty"}}]})"},
      {"text error message", Stage::Execute, R"({"op":"error","message":["x"]})"},
      {"not JSON", Stage::Execute, R"({"op":)"},
      {"text attachment count", Stage::Execute, R"({"op":"result","values":[],"attachments":"1"})"},
      {"numeric parameter name", Stage::Prepare, R"({"op":"prepared","params":[{"name":5,"type":"Integer","dir":"in"}]})"},
      {"text protocol", Stage::Greeting, R"({"op":"hello","protocol":"1"})"},
      {"numeric op in greeting", Stage::Greeting, R"({"op":1,"protocol":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto server = std::make_unique<ScriptedServer>(c.At == Stage::Execute ? Reply(c.Reply) : ScriptedServer::Script());
    if (c.At == Stage::Greeting) server->Greeting = c.Reply;
    if (c.At == Stage::Prepare) server->Prepared = c.Reply;
    TSQLConnection connection;
    try {
      Call(connection, server->Port());
      ADD_FAILURE() << "no error";
    } catch (const ERemoteTransportError& e) {
      EXPECT_NE(e.Message().find("127.0.0.1:" + std::to_string(server->Port())), std::string::npos) << e.Message();
      EXPECT_LT(e.Message().size(), 400u);
    }
    EXPECT_FALSE(connection.Connected());
    connection.Close();
    server.reset();
  }
}

// A frame header alone sets aside no more than the allocation step, and a
// message cannot pass the message limit however its bytes are split.
TEST(HostileServer, HeadersAloneDoNotMakeTheClientHoldMemory) {
  const std::string hugeHeader = wire::FrameHeader(256u * 1024u * 1024u - 1);
  ScriptedServer announces([&](tcp::socket& socket) {
    const std::string body = R"({"op":"result","values":[],"attachments":1})";
    asio::write(socket, asio::buffer(Frame(body) + hugeHeader + std::string(1000, 'x')));
    socket.close();
  });
  testing::AllocationProbe probe(SIZE_MAX);
  TSQLConnection connection;
  EXPECT_THROW(Call(connection, announces.Port()), ERemoteTransportError);
  EXPECT_LE(probe.Largest(), wire::FrameAllocationAhead + 1024);

  wire::ScopedMaxMessageBytes limit(1024 * 1024);
  ScriptedServer many([](tcp::socket& socket) {
    std::string reply = Frame(R"({"op":"result","values":[],"attachments":3})");
    for (int i = 0; i < 3; ++i) reply += Frame(std::string(600 * 1024, 'x'));
    boost::system::error_code ignored;
    asio::write(socket, asio::buffer(reply), ignored);
  });
  TSQLConnection second;
  try {
    Call(second, many.Port());
    ADD_FAILURE() << "no error";
  } catch (const ERemoteTransportError& e) {
    EXPECT_NE(e.Message().find("larger than the protocol's limit of 1048576 bytes"), std::string::npos) << e.Message();
  }
}

// The communication time-out bounds the whole call, not each frame: a server
// that keeps sending callbacks or drips its reply is cut off.
TEST(HostileServer, EndlessOrDrippedRepliesEndAtTheCallsDeadline) {
  const auto forAWhile = [](auto step) {
    return [step](tcp::socket& socket) {
      const auto end = std::chrono::steady_clock::now() + 30s;
      try {
        while (std::chrono::steady_clock::now() < end) step(socket);
      } catch (const std::exception&) {
      }
    };
  };
  const struct {
    const char* Name;
    ScriptedServer::Script Script;
  } cases[] = {
      {"callbacks", forAWhile([](tcp::socket& socket) {
         asio::write(socket, asio::buffer(Frame(R"({"op":"callback","ordinal":0,"arg":{"t":"empty"}})")));
         ReadFrame(socket);
         std::this_thread::sleep_for(20ms);
       })},
      {"dripped attachment", [&](tcp::socket& socket) {
         asio::write(socket, asio::buffer(Frame(R"({"op":"result","values":[],"attachments":1})") +
                                          wire::FrameHeader(1000)));
         forAWhile([](tcp::socket& s) {
           asio::write(s, asio::buffer("x", 1));
           std::this_thread::sleep_for(50ms);
         })(socket);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server(c.Script);
    TSQLConnection connection;
    const auto start = std::chrono::steady_clock::now();
    try {
      Call(connection, server.Port(), 300);
      ADD_FAILURE() << "no error";
    } catch (const ERemoteTransportError& e) {
      EXPECT_NE(e.Message().find("within 300 ms"), std::string::npos) << e.Message();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // the server goes on for 30 s
  }
}

class HostileClient : public ::testing::Test {
protected:
  void SetUp() override {
    Server.AddMethod("T.Ping", "AValue: Integer", "Integer", [](ServerCall& call) { call.SetResult(call.Arg(0)); });
    Server.AddMethod("T.Big", "ASize: Integer", "OleVariant",
                     [](ServerCall& call) { call.SetResult(Variant(Bytes(call.Arg(0).ToInt(), 1))); });
    Server.Start();
  }

  // Sends raw frames on a new connection and gives the reply's body ("" when
  // the server closed the connection instead).
  std::string Send(const std::string& frames) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), Server.Port()});
    asio::write(socket, asio::buffer(frames));
    return ReadFrame(socket);
  }

  int Ping(int value) {
    TSQLConnection connection;
    connection.Params().SetValue("HostName", "127.0.0.1");
    connection.Params().SetValue("Port", std::to_string(Server.Port()));
    connection.Open();
    auto command = connection.DBXConnection()->CreateCommand();
    command->SetCommandType(DataSnapServerMethodCommandType);
    command->SetText("T.Ping");
    command->Prepare();
    command->Parameters().Parameter(0).Value().SetInt32(value);
    command->ExecuteUpdate();
    return command->Parameters().Parameter(1).Value().GetInt32();
  }

  RemoteServer Server;
};

TEST_F(HostileClient, MalformedRequestsAreAnsweredWithAnError) {
  const std::string ping = R"({"op":"execute","method":"T.Ping","args":)";
  const struct {
    const char* Name;
    std::string Frames;
  } cases[] = {
      {"deep arguments", Frame(ping + Deep() + "}")},
      {"deep argument value", Frame(ping + R"([{"ordinal":0,"value":)" + Deep() + "}]}")},
      {"deep unknown request", Frame(R"({"op":"other","x":)" + Deep() + "}")},
      {"numeric op", Frame(R"({"op":5})")},
      {"numeric method", Frame(R"({"op":"execute","method":5})")},
      {"text ordinal", Frame(ping + R"([{"ordinal":"0","value":{"t":"integer","v":1}}]})")},
      {"huge ordinal", Frame(ping + R"([{"ordinal":1e300,"value":{"t":"integer","v":1}}]})")},
      {"arguments not a list", Frame(ping + R"({"ordinal":0}})")},
      {"not JSON", Frame(R"({"op":)")},
      {"text attachment count", Frame(R"({"op":"hello","attachments":"2"})")},
      {"frame over the limit", wire::FrameHeader(uint32_t(wire::MaxMessageBytes() + 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string reply = Send(c.Frames);
    ASSERT_FALSE(reply.empty()) << "closed without an answer";
    const wire::Json body = wire::Json::parse(reply);
    EXPECT_EQ(body.value("op", ""), "error") << reply;
    EXPECT_NE(body.value("message", "").find("Malformed"), std::string::npos) << reply;
  }
  EXPECT_EQ(Ping(5), 5);
}

TEST_F(HostileClient, AnAnswerOverTheLimitIsRefusedAndTheConversationGoesOn) {
  wire::ScopedMaxMessageBytes limit(1024 * 1024);
  TSQLConnection connection;
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(Server.Port()));
  connection.Open();
  auto command = connection.DBXConnection()->CreateCommand();
  command->SetCommandType(DataSnapServerMethodCommandType);
  command->SetText("T.Big");
  command->Prepare();
  command->Parameters().Parameter(0).Value().SetInt32(2 * 1024 * 1024);
  try {
    command->ExecuteUpdate();
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_EQ(e.Message(), "The answer to T.Big takes 2097244 bytes, more than the protocol's limit of 1048576 bytes");
  }
  command->Parameters().Parameter(0).Value().SetInt32(1000);
  command->ExecuteUpdate();
  EXPECT_EQ(command->Parameters().Parameter(1).Value().AsVariant().AsBytes().size(), 1000u);
}

TEST_F(HostileClient, SilentOrDrippingClientsAreCutOffAtTheirDeadline) {
  TWaits waits = Waits();
  waits.RemoteServerIdle = 300ms;
  waits.RemoteServerRequest = 400ms;
  ScopedWaits scoped(waits);
  const std::string ping = Frame(R"({"op":"execute","method":"T.Ping","args":[{"ordinal":0,"value":{"t":"integer","v":7}}]})");
  const struct {
    const char* Name;
    std::chrono::milliseconds Pause;  // between the bytes sent
    size_t Sent;                      // how many bytes of the request go out
    const char* Reply;                // expected start of the reply; "" for a closed connection
  } cases[] = {
      {"silent after connecting", 0ms, 0, ""},
      {"silent after a whole request", 0ms, ping.size(), R"({"op":"result")"},
      {"dripped request", 60ms, ping.size(), R"({"class":"TDBXError","message":"The request did not arrive within 400 ms")"},
      {"request cut short", 0ms, ping.size() / 2, R"({"class":"TDBXError","message":"The request did not arrive within 400 ms")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), Server.Port()});
    boost::system::error_code ec;
    if (c.Pause.count() == 0) {
      asio::write(socket, asio::buffer(ping.data(), c.Sent), ec);
    } else {
      // A byte at a time until the server answers (or long past the deadline).
      for (size_t i = 0; i < c.Sent && i < 20 && socket.available(ec) == 0 && !ec; ++i) {
        asio::write(socket, asio::buffer(ping.data() + i, 1), ec);
        std::this_thread::sleep_for(c.Pause);
      }
    }
    const std::string expected = c.Reply;
    // A server that never lets go makes the test fail instead of hanging.
    pollfd fd{socket.native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 5000), 1) << "no answer and the connection stayed open";
    if (!expected.empty()) {
      const std::string reply = ReadFrame(socket);
      EXPECT_EQ(reply.rfind(expected, 0), 0u) << reply;
    }
    // Then the server lets the connection go (at once, or once it idled).
    ASSERT_EQ(::poll(&fd, 1, 5000), 1) << "the connection stayed open";
    char byte;
    socket.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof) << "the connection stayed open: " << ec.message();
  }
  EXPECT_EQ(Ping(5), 5);
}

}  // namespace
}  // namespace qen
