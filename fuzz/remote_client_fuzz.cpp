// The remote-method client against a hostile server: the input is the whole
// byte stream a server sends back on one connection (its greeting, the
// preparation of a method, then the answer, possibly with callback requests
// in between). The client greets, prepares a method of every parameter kind,
// executes it and reads every value it got back. Whatever the stream holds,
// the call ends with the transport's own exceptions, and a conversation the
// client gave up is closed.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/Exception.h"
#include "fuzz/FuzzSupport.h"
#include "platform/remote/Errors.h"
#include "platform/remote/SqlConnection.h"

using namespace qen;

namespace {

class EchoCallback : public TDBXCallback {
public:
  Variant Execute(const Variant& arg) override { return arg; }
};

// A listener on a free loopback port that plays one stream to the first
// client, closes its sending side and reads until the client has gone.
class ReplayServer {
public:
  explicit ReplayServer(std::string_view stream) : FStream(stream) {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    fuzz::Require(FListener >= 0 && ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(FListener, 1) == 0 &&
                      ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                  "cannot listen on loopback");
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~ReplayServer() {
    ::shutdown(FListener, SHUT_RDWR);
    FThread.join();
    ::close(FListener);
  }
  uint16_t Port() const { return FPort; }

private:
  void Serve() {
    const int peer = ::accept(FListener, nullptr, nullptr);
    if (peer < 0) return;
    for (size_t sent = 0; sent < FStream.size();) {
      const ssize_t n = ::send(peer, FStream.data() + sent, FStream.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);
    char sink[4096];
    pollfd fd{peer, POLLIN, 0};
    while (::poll(&fd, 1, 10000) > 0 && ::recv(peer, sink, sizeof sink, 0) > 0) {
    }
    ::close(peer);
  }

  std::string_view FStream;
  int FListener = -1;
  uint16_t FPort = 0;
  std::thread FThread;
};

void ReadEveryValue(TDBXCommand& command) {
  TDBXParameterList& params = command.Parameters();
  for (int i = 1; i < params.Count(); ++i) {
    TDBXWritableValue& value = params.Parameter(i).Value();
    (void)value.AsVariant();
    (void)value.TakeAsVariant();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReplayServer server(fuzz::AsText(data, size));
  TSQLConnection connection;
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(server.Port()));
  connection.Params().SetValue("CommunicationTimeout", "5000");
  EchoCallback callback;
  try {
    connection.Open();
    auto command = connection.DBXConnection()->CreateCommand();
    command->SetCommandType(DataSnapServerMethodCommandType);
    command->SetText("TQENServerMethods.GL_Fuzz");
    command->Prepare();
    TDBXParameterList& params = command->Parameters();
    // Whatever the server declared, every slot is set with a value of its
    // own kind where the declaration allows one.
    for (int i = 0; i < params.Count(); ++i) {
      try {
        TDBXWritableValue& value = params.Parameter(i).Value();
        if (i == 0) value.SetCallbackValue(&callback);
        else value.SetAsVariant(Variant(std::string("valor")));
      } catch (const Exception&) {
      }
    }
    command->ExecuteUpdate();
    ReadEveryValue(*command);
  } catch (const ERemoteTransportError&) {
    fuzz::Require(!connection.Connected(), "a conversation the client gave up stayed open");
  } catch (const Exception&) {
    // The server's error reply, or a value of the wrong type: the caller's
    // ordinary failures.
  } catch (...) {
    fuzz::Require(false, "the client let an exception of a foreign kind escape");
  }
  connection.Close();
  return 0;
}
