/*
 * Tests a remote-method client (TSQLConnection and its TDBXCommand) against an in-process
 * RemoteServer on the loopback address, and against scripted or silent peers when the greeting
 * fails. Before each test the fixture registers a set of server methods, starts the server, points
 * the connection's HostName and Port at it and opens it. Prepared builds a prepared command by
 * method name. Ping makes a full round trip and is used after each failure to show the
 * conversation still works. Parameters are reached by ordinal: declared parameters in order, then
 * the result last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include <boost/asio.hpp>

#include "core/Exception.h"
#include "platform/remote/Errors.h"
#include "platform/remote/RemoteServer.h"
#include "platform/remote/SqlConnection.h"
#include "platform/remote/Wire.h"
#include "support/ScriptedPeer.h"
#include "support/TestFiles.h"

namespace qen {
namespace {

using namespace std::chrono_literals;

// Client-side callback that the server calls back into during a call. It throws on the string
// "fail", returns the length of a byte array, and otherwise returns ten times the integer. For
// example, T.Sum with 3 gets 10 + 20 + 30 = 60.
class CountingCallback : public TDBXCallback {
public:
  Variant Execute(const Variant& arg) override {
    ++Calls;
    if (arg.IsString() && arg.ToString() == "fail") throw Exception("el cliente rechazó la llamada");
    if (arg.IsBytes()) return Variant(static_cast<int32_t>(arg.AsBytes().size()));
    return Variant(arg.ToInt() * 10);
  }
  // Never reset, so it counts across every command in one test.
  int Calls = 0;
};

class TransportTest : public ::testing::Test {
protected:
  // Methods must be added before Start, and Port is read only after Start so the connection gets
  // the port the server actually bound.
  void SetUp() override {
    Server.AddMethod("T.Echo",
                     "AText: string; AInt: Integer; ABig: Int64; AFlag: Boolean; ANum: Double; AVar: OleVariant; "
                     "out AOutText: string; out AOutInt: Integer; var AInOut: OleVariant",
                     "TDateTime", [](ServerCall& call) {
                       // T.Echo ordinals are 0 to 5 for the inputs, 6 and 7 for the outs, 8 for
                       // the var and 9 for the result. Out 6 joins the text and the Int64, so
                       // "año" with 1 << 40 gives "año|1099511627776".
                       call.SetValue(6, Variant(call.Arg(0).ToString() + "|" + std::to_string(call.Arg(2).ToInt64())));
                       // Adds one when the flag is set: -5 with true gives -4.
                       call.SetValue(7, Variant(call.Arg(1).ToInt() + (call.Arg(3).ToBool() ? 1 : 0)));
                       // The var parameter is overwritten with argument 5, so the array the caller
                       // sent in ordinal 8 comes back as "x".
                       call.SetValue(8, call.Arg(5));
                       call.SetResult(Variant::FromDate(call.Arg(4).ToDouble()));
                     });
    // The message mixes brackets, a semicolon and a non-ASCII letter, so the test can see that
    // both text and class name arrive unchanged.
    Server.AddMethod("T.Fail", "none", "none", [](ServerCall&) { throw EDatabaseError("Tabla [Tienda] no existe; ñ"); });
    Server.AddMethod("T.Bytes", "AData: OleVariant", "OleVariant", [](ServerCall& call) { call.SetResult(call.Arg(0)); });
    Server.AddMethod("T.Sum", "AValues: Integer; ACallback: TDBXCallback", "Integer", [](ServerCall& call) {
      int total = 0;
      // Calls the callback in ordinal 1 once for each i from 1 to N and sums the replies.
      for (int i = 1; i <= call.Arg(0).ToInt(); ++i) total += call.InvokeCallback(1, Variant(i)).ToInt();
      call.SetResult(Variant(total));
    });
    Server.AddMethod("T.CallbackBytes", "ACallback: TDBXCallback", "Integer", [](ServerCall& call) {
      // 70000 bytes, each of value 7; the callback answers with the size, so the result is 70000.
      call.SetResult(call.InvokeCallback(0, Variant(Bytes(70000, 7))));
    });
    Server.AddMethod("T.CallbackFails", "ACallback: TDBXCallback", "none",
                     [](ServerCall& call) { call.InvokeCallback(0, Variant("fail")); });
    Server.AddMethod("T.Ping", "none", "Integer", [](ServerCall& call) { call.SetResult(Variant(7)); });
    Server.Start();
    Connection.Params().SetValue("HostName", "127.0.0.1");
    Connection.Params().SetValue("Port", std::to_string(Server.Port()));
    Connection.Open();
  }

  // Preparing an unknown method name throws ERemoteServerError, as UnknownMethodFailsAtPreparation
  // expects.
  std::unique_ptr<TDBXCommand> Prepared(const std::string& text) {
    auto command = Connection.DBXConnection()->CreateCommand();
    command->SetCommandType(DataSnapServerMethodCommandType);
    command->SetText(text);
    command->Prepare();
    return command;
  }

  int Ping() {
    auto command = Prepared("T.Ping");
    command->ExecuteUpdate();
    // T.Ping takes no parameters, so its result is ordinal 0.
    return command->Parameters().Parameter(0).Value().GetInt32();
  }

  RemoteServer Server;
  TSQLConnection Connection;
};

TEST_F(TransportTest, TypedValuesTravelByOrdinalBothWays) {
  auto command = Prepared("T.Echo");
  auto& p = command->Parameters();
  // Nine declared parameters plus the result.
  ASSERT_EQ(p.Count(), 10);
  p.Parameter(0).Value().SetWideString("año");
  p.Parameter(1).Value().SetInt32(-5);
  p.Parameter(2).Value().SetInt64(int64_t(1) << 40);
  p.Parameter(3).Value().SetBoolean(true);
  p.Parameter(4).Value().SetDouble(45000.5);
  p.Parameter(5).Value().SetAsVariant(Variant("x"));
  p.Parameter(8).Value().SetAsVariant(Variant(VariantArray{Variant(1), Variant("dos")}));
  command->ExecuteUpdate();
  EXPECT_EQ(p.Parameter(6).Value().GetWideString(), "año|1099511627776");
  EXPECT_EQ(p.Parameter(7).Value().GetInt32(), -4);
  Variant inout = p.Parameter(8).Value().AsVariant();
  EXPECT_EQ(inout.Type(), VarType::String);
  EXPECT_EQ(inout.ToString(), "x");
  EXPECT_DOUBLE_EQ(p.Parameter(9).Value().AsDateTime(), 45000.5);
  // Reading a value as another type is a caller's fault, reported as such.
  EXPECT_THROW(p.Parameter(7).Value().GetWideString(), EInvalidOperation);
}

TEST_F(TransportTest, WrongTypeOrMissingArgumentIsRefusedByTheServer) {
  auto command = Prepared("T.Echo");
  auto& p = command->Parameters();
  p.Parameter(0).Value().SetWideString("a");
  p.Parameter(1).Value().SetInt32(1);
  p.Parameter(2).Value().SetInt32(1);  // declared Int64
  // The server checks arguments in declared order. With ABig sent as Int32, the first refusal
  // names ABig; once that is set right, the next refusal names AFlag, which was never set.
  try {
    command->ExecuteUpdate();
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_NE(e.Message().find("ABig"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("expects Int64"), std::string::npos) << e.Message();
  }
  p.Parameter(2).Value().SetInt64(1);
  try {
    command->ExecuteUpdate();
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_NE(e.Message().find("AFlag"), std::string::npos) << e.Message();
  }
  // Ordinal 10 is one past the last, and the client refuses it without contacting the server.
  EXPECT_THROW(p.Parameter(10), EInvalidOperation);
}

TEST_F(TransportTest, ServerErrorReachesTheCallerWithItsMessageUnchanged) {
  auto command = Prepared("T.Fail");
  try {
    command->ExecuteUpdate();
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_EQ(e.Message(), "Tabla [Tienda] no existe; ñ");
    EXPECT_EQ(e.ServerClassName(), "EDatabaseError");
  }
  EXPECT_EQ(Ping(), 7);  // the conversation stays in step
}

TEST_F(TransportTest, UnknownMethodFailsAtPreparation) {
  try {
    Prepared("T.Nope");
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_EQ(e.Message(), "Server method T.Nope not found");
  }
}

TEST_F(TransportTest, ByteArraysTravelWhole) {
  // 3 MiB plus one byte. The seeded generator makes the content reproducible, so a failure can be
  // repeated.
  Bytes data(3 * 1024 * 1024 + 1);
  std::mt19937 random(42);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  auto command = Prepared("T.Bytes");
  command->Parameters().Parameter(0).Value().SetAsVariant(Variant(data));
  command->ExecuteUpdate();
  Variant back = command->Parameters().Parameter(1).Value().AsVariant();
  ASSERT_TRUE(back.IsBytes());
  EXPECT_EQ(back.AsBytes(), data);
}

TEST_F(TransportTest, ServerInvokesTheCallersCallbackDuringTheCall) {
  CountingCallback callback;
  auto command = Prepared("T.Sum");
  command->Parameters().Parameter(0).Value().SetInt32(3);
  // Only a pointer is passed, so the callback object must outlive every execution that may invoke
  // it.
  command->Parameters().Parameter(1).Value().SetCallbackValue(&callback);
  command->ExecuteUpdate();
  EXPECT_EQ(callback.Calls, 3);
  EXPECT_EQ(command->Parameters().Parameter(2).Value().GetInt32(), 60);

  auto bytes = Prepared("T.CallbackBytes");
  bytes->Parameters().Parameter(0).Value().SetCallbackValue(&callback);
  bytes->ExecuteUpdate();
  EXPECT_EQ(bytes->Parameters().Parameter(1).Value().GetInt32(), 70000);

  auto failing = Prepared("T.CallbackFails");
  failing->Parameters().Parameter(0).Value().SetCallbackValue(&callback);
  try {
    failing->ExecuteUpdate();
    FAIL() << "no error";
  } catch (const ERemoteServerError& e) {
    EXPECT_EQ(e.Message(), "el cliente rechazó la llamada");
  }
}

// ServerError chooses which exception family is expected. MessagePart is compared whole for server
// errors but searched as a substring for transport errors, whose text carries the port.
struct FaultCase {
  const char* Name;
  ServerFault Fault;
  bool ServerError;
  const char* MessagePart;
};

TEST_F(TransportTest, EveryInjectedFaultGivesTheCallerAClearError) {
  // 300 ms here, so the 1500 ms delay of the late-reply case is too late.
  Connection.Params().SetValue("CommunicationTimeout", "300");
  const std::vector<FaultCase> cases = {
      {"error reply", {ServerFault::Kind::ErrorReply, "Servidor ocupado", 0ms, 1}, true, "Servidor ocupado"},
      {"dropped connection", {ServerFault::Kind::DropConnection, "", 0ms, 1}, false, "closed the connection while running T.Ping"},
      {"late reply", {ServerFault::Kind::Delay, "", 1500ms, 1}, false, "No reply from 127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Server.InjectFault("T.Ping", c.Fault);
    try {
      Ping();
      ADD_FAILURE() << "no error";
    } catch (const ERemoteServerError& e) {
      EXPECT_TRUE(c.ServerError);
      EXPECT_EQ(e.Message(), c.MessagePart);
    } catch (const ERemoteTransportError& e) {
      EXPECT_FALSE(c.ServerError) << e.Message();
      EXPECT_NE(e.Message().find(c.MessagePart), std::string::npos) << e.Message();
      // The conversation broke off, and the caller learns why.
      const auto* lost = dynamic_cast<const ERemoteConnectionLost*>(&e);
      ASSERT_NE(lost, nullptr);
      // Only the dropped and late cases reach here: a late reply is NoReply, and a dropped
      // connection is Closed.
      EXPECT_EQ(lost->Reason(),
                std::string(c.Name) == "late reply" ? TRemoteLostReason::NoReply : TRemoteLostReason::Closed);
    }
    // The next call opens a new conversation and succeeds.
    EXPECT_EQ(Ping(), 7);
  }
}

TEST_F(TransportTest, ConnectionFailuresNameTheServer) {
  // Takes a port the system gave out, then stops the server so that connecting there is refused.
  RemoteServer other;
  other.Start();
  const std::string port = std::to_string(other.Port());
  other.Stop();  // nothing listens there any more
  TSQLConnection refused;
  refused.Params().SetValue("HostName", "127.0.0.1");
  refused.Params().SetValue("Port", port);
  try {
    refused.Open();
    FAIL() << "no error";
  } catch (const ERemoteTransportError& e) {
    EXPECT_NE(e.Message().find("Cannot connect to 127.0.0.1:" + port), std::string::npos) << e.Message();
  }
  // A failed Open leaves the connection closed with no DBX connection behind it.
  EXPECT_FALSE(refused.Connected());
  EXPECT_EQ(refused.DBXConnection(), nullptr);

  // A peer that takes the connection but never greets.
  boost::asio::io_context io;
  // The acceptor is never asked to accept, but the system still completes the TCP handshake.
  // Connecting succeeds and then no greeting arrives, so ConnectTimeout 200 ends the attempt.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  TSQLConnection mute;
  mute.Params().SetValue("HostName", "127.0.0.1");
  mute.Params().SetValue("Port", std::to_string(silent.local_endpoint().port()));
  mute.Params().SetValue("ConnectTimeout", "200");
  try {
    mute.Open();
    FAIL() << "no error";
  } catch (const ERemoteTransportError& e) {
    // The inner no-reply text is wrapped in the "Cannot connect to host:port: " prefix.
    EXPECT_EQ(e.Message(), "Cannot connect to 127.0.0.1:" + std::to_string(silent.local_endpoint().port()) +
                               ": No reply from 127.0.0.1:" + std::to_string(silent.local_endpoint().port()) +
                               " within 200 ms while running the greeting");
  }

  TSQLConnection badTimeout;
  badTimeout.Params().SetValue("HostName", "127.0.0.1");
  badTimeout.Params().SetValue("Port", std::to_string(Server.Port()));
  // A non-numeric time-out is refused at Open as a transport error.
  badTimeout.Params().SetValue("ConnectTimeout", "diez");
  EXPECT_THROW(badTimeout.Open(), ERemoteTransportError);
}

// What the peer does with the greeting decides how a connection that could
// not be made is told: nothing there, no answer, a connection closed before
// the answer (a server stopping or still starting, which may pass on a
// later try) or an answer that is not the greeting's (something else than
// the server, which will not). Only the cases that must time out get a
// short time-out.
TEST(GreetingTest, AFailedGreetingIsToldByWhatThePeerDid) {
  using Act = test::ScriptedPeer::Act;
  // A frame is the 4-byte big-endian length header followed by the body.
  const auto frame = [](const std::string& body) { return wire::FrameHeader(static_cast<uint32_t>(body.size())) + body; };
  // The partial frame promises 100 bytes but sends 5 and then goes quiet, so it times out. The
  // banner's first four bytes, read as a big-endian length, give a size over the protocol's limit.
  const struct {
    const char* name;
    std::optional<Act> act;  // none: a port nothing listens on, or one that never accepts
    std::string bytes;
    bool timesOut;
    TRemoteConnectFailure reason;
    const char* detail;
  } cases[] = {
      {"nothing listens", std::nullopt, "", false, TRemoteConnectFailure::Refused, "Connection refused"},
      {"a listener that never accepts", std::nullopt, "", true, TRemoteConnectFailure::NoAnswer,
       "within 300 ms while running the greeting"},
      {"accepts and closes at once", Act::CloseAtOnce, "", false, TRemoteConnectFailure::Closed,
       "while running the greeting"},
      {"reads the greeting and closes", Act::ReadThenClose, "", false, TRemoteConnectFailure::Closed,
       "closed the connection while running the greeting"},
      {"reads the greeting and resets", Act::ReadThenReset, "", false, TRemoteConnectFailure::Closed,
       "closed the connection while running the greeting"},
      {"accepts and stays silent", Act::Silent, "", true, TRemoteConnectFailure::NoAnswer,
       "within 300 ms while running the greeting"},
      {"answers garbage", Act::Answer, frame("no es JSON"), false, TRemoteConnectFailure::NotTheServer,
       "is malformed"},
      {"answers part of a frame and falls silent", Act::Answer, wire::FrameHeader(100) + "{\"op", true,
       TRemoteConnectFailure::NotTheServer, "within 300 ms while running the greeting"},
      {"answers another request's reply", Act::Answer, frame(R"({"op":"error","message":"x"})"), false,
       TRemoteConnectFailure::NotTheServer, "does not speak remote-method protocol"},
      {"answers another protocol version", Act::Answer, frame(R"({"op":"hello","protocol":99})"), false,
       TRemoteConnectFailure::NotTheServer, "does not speak remote-method protocol"},
      {"another protocol's banner", Act::Banner, "220 correo.example.com ESMTP listo\r\n", false,
       TRemoteConnectFailure::NotTheServer, "larger than the protocol's limit"},
  };
  boost::asio::io_context io;
  // Shared by the cases without an act, except "nothing listens", which uses a closed port
  // instead.
  boost::asio::ip::tcp::acceptor neverAccepts(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::ScriptedPeer> peer;
    int port = std::string(c.name) == "nothing listens" ? test::ClosedPort() : neverAccepts.local_endpoint().port();
    // The optional keeps the scripted peer alive through this iteration, and its port replaces the
    // default.
    if (c.act) port = peer.emplace(*c.act, c.bytes).Port();
    TSQLConnection connection;
    connection.Params().SetValue("HostName", "127.0.0.1");
    connection.Params().SetValue("Port", std::to_string(port));
    if (c.timesOut) connection.Params().SetValue("ConnectTimeout", "300");
    try {
      connection.Open();
      ADD_FAILURE() << "no error";
    } catch (const ERemoteConnectError& e) {
      EXPECT_EQ(e.Reason(), c.reason) << e.Message();
      // rfind at position 0 is a starts-with check.
      EXPECT_EQ(e.Message().rfind("Cannot connect to 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find(c.detail), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(connection.Connected());
  }
}

TEST_F(TransportTest, CommandOfAClosedConnectionFailsCleanly) {
  // The command is prepared while open, then used after Close; it must fail with a transport
  // error.
  auto command = Prepared("T.Ping");
  Connection.Close();
  EXPECT_FALSE(Connection.Connected());
  EXPECT_THROW(command->ExecuteUpdate(), ERemoteTransportError);
}

TEST_F(TransportTest, ServerStopsWhileACallIsHeldBack) {
  // A 60 s hold means only Stop can end this call within the 30 s bound checked below.
  Server.InjectFault("T.Ping", {ServerFault::Kind::Delay, "", 60s, 1});
  std::thread stopper([this] {
    std::this_thread::sleep_for(200ms);
    Server.Stop();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Ping(), ERemoteTransportError);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// The caller gives up (the technician cancels) while the server holds a
// call back: the call ends at once, silently, and its connection is closed.
TEST_F(TransportTest, ACancelEndsACallTheServerHoldsBack) {
  std::atomic<bool> cancel{false};
  // The flag is attached while the connection is closed, and the connection is then reopened. The
  // first Ping shows it works while the flag is clear.
  Connection.Close();
  Connection.Cancel = &cancel;
  Connection.Open();
  EXPECT_EQ(Ping(), 7);
  Server.InjectFault("T.Ping", {ServerFault::Kind::Delay, "", 60s, 1});
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  // Cancelling gives EAbort, not a transport error, and the connection is left closed.
  EXPECT_THROW(Ping(), EAbort);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // the server holds it for 60 s
  EXPECT_FALSE(Connection.Connected());
}

}  // namespace
}  // namespace qen
