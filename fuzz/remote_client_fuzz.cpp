// The remote-method client against a hostile server: the input is the whole
// byte stream a server sends back on one connection (its greeting, the
// preparation of a method, then the answer, possibly with callback requests
// in between). The client greets, prepares a method of every parameter kind,
// executes it and reads every value it got back. Whatever the stream holds,
// the call ends with the transport's own exceptions, and a conversation the
// client gave up is closed.
#include <fcntl.h>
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

// The run's one listener, on a free loopback port. A listener of its own for
// every input left each one's port held by its closed connections while
// they waited out TIME_WAIT; at a few hundred inputs a second that used up
// every loopback port within about a minute, for this run and every other
// program on the machine.
class ReplayListener {
public:
  static ReplayListener& Instance() {
    static ReplayListener listener;
    return listener;
  }
  int Fd() const { return FFd; }
  uint16_t Port() const { return FPort; }

  // Closes what earlier inputs left in the queue (a client that connected
  // again after giving up), so that this input's stream reaches this
  // input's client. Closed with a reset: nothing of them lingers.
  void DropPending() const {
    for (;;) {
      const int peer = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      const linger reset{1, 0};
      ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(peer);
    }
  }

private:
  ReplayListener() {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fuzz::RequireCall(FFd >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    fuzz::RequireCall(::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                      "bind on a free loopback port");
    fuzz::RequireCall(::listen(FFd, 16) == 0, "listen");
    fuzz::RequireCall(::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    FPort = ntohs(address.sin_port);
  }

  int FFd = -1;
  uint16_t FPort = 0;
};

// Plays one stream to the first client of the run's listener, closes its
// sending side and reads until the client has gone or the input is over.
class ReplayServer {
public:
  explicit ReplayServer(std::string_view stream) : FStream(stream) {
    ReplayListener::Instance().DropPending();
    fuzz::RequireCall(::pipe2(FWake, O_CLOEXEC) == 0, "pipe2");
    FThread = std::thread([this] { Serve(); });
  }
  ~ReplayServer() {
    (void)!::write(FWake[1], "x", 1);
    FThread.join();
    ::close(FWake[0]);
    ::close(FWake[1]);
  }
  uint16_t Port() const { return ReplayListener::Instance().Port(); }

private:
  // Waits until fd is readable; false when the input is over first.
  bool WaitFor(int fd, int timeoutMs) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    return ::poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN) == 0;
  }

  void Serve() {
    const int listener = ReplayListener::Instance().Fd();
    int peer = -1;
    while (peer < 0) {
      if (!WaitFor(listener, -1)) return;
      peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    for (size_t sent = 0; sent < FStream.size();) {
      const ssize_t n = ::send(peer, FStream.data() + sent, FStream.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);
    char sink[4096];
    while (WaitFor(peer, 10000) && ::recv(peer, sink, sizeof sink, 0) > 0) {
    }
    ::close(peer);
  }

  std::string_view FStream;
  int FWake[2] = {-1, -1};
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
