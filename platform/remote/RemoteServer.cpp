/*
 * Serves published remote methods over TCP: an accept thread hands each new connection to its own
 * thread, which reads framed messages, answers them through Answer and Execute, and writes the
 * reply back on the same socket. A method body sees its call through Call; a callback it invokes
 * travels back to the client in the middle of the call, on that same socket. Methods, injected
 * faults, the executed-method log, the connection list and the Stopping flag are shared across
 * threads and guarded by one Mutex. Start must come before any traffic, and Stop sets Stopping,
 * shuts the sockets down and joins every thread.
 */
#include "platform/remote/RemoteServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <list>
#include <thread>

// Boost 1.74's coroutine header uses std::exchange without including <utility>.
#include <utility>
#include <boost/asio.hpp>

#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/remote/Errors.h"
#include "platform/remote/Wire.h"

namespace qen {

namespace asio = boost::asio;
using asio::ip::tcp;
using wire::Json;

namespace {

// The connection ended (the peer left, or the server is stopping).
struct ConnectionEnded {};
// The client closed the connection between two messages: it ended the
// conversation.
struct ClientClosed : ConnectionEnded {};
// A message began but did not arrive whole within its deadline.
struct RequestTooSlow {};

// A published method's declared signature and its body, stored by value in Methods under the
// method's full name.
struct Method {
  MethodSignature Signature;
  ServerMethod Body;
};

}  // namespace

struct RemoteServer::Impl {
  asio::io_context Io;
  std::unique_ptr<tcp::acceptor> Acceptor;
  std::thread AcceptThread;

  // Guards Stopping, Methods, Faults, Executed, Connections and each connection's Done flag;
  // StopSignal waits on it.
  mutable std::mutex Mutex;
  std::condition_variable StopSignal;
  bool Stopping = false;
  std::map<std::string, Method> Methods;
  // Faults queued per method name, or under "*" for any method; each list is used front first.
  std::map<std::string, std::list<ServerFault>> Faults;
  std::vector<std::string> Executed;

  // Owned by Connections; its thread holds a raw pointer to it, so the entry stays in the list
  // until that thread has been joined.
  struct Connection {
    tcp::socket Socket;
    std::thread Thread;
    bool Done = false;
    explicit Connection(tcp::socket s) : Socket(std::move(s)) {}
  };
  std::list<std::unique_ptr<Connection>> Connections;

  RemoteServer* Owner = nullptr;

  // The method's own queue is tried before "*". The front fault is copied out, and only a positive
  // Times counts down, the entry being popped when it reaches zero. For example, Times = 2 hits
  // two calls, then goes; a negative Times is never popped and hits every call.
  std::optional<ServerFault> TakeFault(const std::string& method) {
    std::lock_guard lock(Mutex);
    for (const std::string& key : {method, std::string("*")}) {
      auto it = Faults.find(key);
      if (it == Faults.end() || it->second.empty()) continue;
      ServerFault fault = it->second.front();
      if (it->second.front().Times > 0 && --it->second.front().Times == 0) it->second.pop_front();
      return fault;
    }
    return std::nullopt;
  }

  // Waits, but wakes at once when the server stops.
  void Sleep(std::chrono::milliseconds time) {
    std::unique_lock lock(Mutex);
    // The predicate ends the wait as soon as Stop sets Stopping and notifies, so a Delay fault
    // does not hold up shutdown.
    StopSignal.wait_for(lock, time, [this] { return Stopping; });
  }

  using Clock = std::chrono::steady_clock;

  // Waits until the socket has something to read (or has closed) before the
  // deadline; false when the deadline passed first.
  static bool WaitReadable(tcp::socket& socket, Clock::time_point deadline) {
    // The time left is recomputed on each pass, so a poll interrupted by EINTR resumes with what
    // remains. It is rounded up so that a sub-millisecond remainder still polls rather than
    // reporting a timeout early, and it is clamped because poll takes an int.
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{socket.native_handle(), POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready > 0) return true;  // data, end or error: the read tells which
      // Any poll error other than EINTR counts as readable, so that the following read surfaces
      // it.
      if (ready < 0 && errno != EINTR) return true;
    }
  }

  // Reads one request, or a callback's answer. The first byte must come
  // within firstByteWait, the whole message within Waits().RemoteServerRequest
  // of it; a message that breaks the protocol or the deadline is answered
  // with an error and ends the connection, whose frames are out of step.
  static wire::Message ReadMessage(tcp::socket& socket, std::chrono::milliseconds firstByteWait) {
    // An idle connection that stays silent past firstByteWait is ended quietly, with no error
    // reply.
    if (!WaitReadable(socket, Clock::now() + firstByteWait)) throw ConnectionEnded{};
    // The request deadline starts only once the first byte is readable.
    const auto deadline = Clock::now() + Waits().RemoteServerRequest;
    bool begun = false;
    try {
      // wire::ReadMessage calls this reader for each piece it needs, and each call must fill
      // exactly size bytes. begun is captured by reference, so it stays true across those calls.
      return wire::ReadMessage([&socket, deadline, &begun](unsigned char* data, size_t size) {
        size_t done = 0;
        while (done < size) {
          if (!WaitReadable(socket, deadline)) throw RequestTooSlow{};
          boost::system::error_code ec;
          done += socket.read_some(asio::buffer(data + done, size - done), ec);
          // End of stream before any byte of the message means the client closed between messages;
          // end of stream part-way through is a plain ConnectionEnded.
          if (ec == asio::error::eof && !begun && done == 0) throw ClientClosed{};
          if (ec) throw ConnectionEnded{};
          begun = true;
        }
      });
    } catch (const wire::EMalformedMessage& e) {
      // The error is written before ending because the remaining bytes can no longer be split into
      // frames.
      WriteMessage(socket, ErrorReply("Malformed request: " + e.Message(), "TDBXError"));
      throw ConnectionEnded{};
    } catch (const RequestTooSlow&) {
      WriteMessage(socket, ErrorReply("The request did not arrive within " +
                                          std::to_string(Waits().RemoteServerRequest.count()) + " ms",
                                      "TDBXError"));
      throw ConnectionEnded{};
    }
  }

  // Sends a message, its attachments straight from where they are. An answer
  // over the protocol's limit is not sent: the caller receives an error
  // saying so instead.
  static void WriteMessage(tcp::socket& socket, wire::Message message, const std::string& what = "the request") {
    // The count of attachment frames goes into the body so the reader knows how many frames follow
    // it.
    if (!message.Attachments.empty()) message.Body["attachments"] = message.Attachments.size();
    // Text that is not valid UTF-8 is replaced rather than raising, so a reply can always be
    // dumped.
    std::string text = message.Body.dump(-1, ' ', false, Json::error_handler_t::replace);
    const uint64_t size = wire::WireSize(text, message.Attachments);
    if (size > wire::MaxMessageBytes()) {
      // The whole message is replaced by the error reply, attachments included, and what names the
      // request in its text.
      message = ErrorReply("The answer to " + what + " takes " + std::to_string(size) +
                               " bytes, more than the protocol's limit of " + std::to_string(wire::MaxMessageBytes()) +
                               " bytes",
                           "TDBXError");
      text = message.Body.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // The buffers point into headers, so it must never reallocate.
    std::vector<std::string> headers;
    headers.reserve(message.Attachments.size() + 1);
    // Each frame is a header followed by its bytes: the body frame first, then the attachments in
    // order.
    headers.push_back(wire::FrameHeader(static_cast<uint32_t>(text.size())));
    std::vector<asio::const_buffer> buffers{asio::buffer(headers.back()), asio::buffer(text)};
    for (const Bytes& attachment : message.Attachments) {
      headers.push_back(wire::FrameHeader(static_cast<uint32_t>(attachment.size())));
      buffers.push_back(asio::buffer(headers.back()));
      buffers.push_back(asio::buffer(attachment));
    }
    boost::system::error_code ec;
    asio::write(socket, buffers, ec);
    if (ec) throw ConnectionEnded{};
  }

  static wire::Message ErrorReply(const std::string& message, const std::string& className) {
    // The client turns this shape into ERemoteServerError with this message and class.
    return {{{"op", "error"}, {"class", className}, {"message", message}}, {}};
  }

  // The ServerCall a method body receives. It holds one value per ordinal, and FSet records which
  // ones have been assigned. The signature and socket are referenced, not owned, so they must
  // outlive the call.
  class Call final : public ServerCall {
  public:
    Call(const std::string& name, const MethodSignature& sig, tcp::socket& socket)
        : FName(name), FSig(sig), FSocket(socket), FValues(sig.Params.size()), FSet(sig.Params.size(), false) {}

    const std::string& Method() const override { return FName; }
    const MethodSignature& Signature() const override { return FSig; }

    const Variant& Arg(int ordinal) const override {
      CheckOrdinal(ordinal);
      const ParamDirection dir = FSig.Params[ordinal].Direction;
      if (dir != ParamDirection::In && dir != ParamDirection::InOut)
        throw EInvalidOperation("Parameter " + std::to_string(ordinal) + " of " + FName + " is not an argument");
      return FValues[ordinal];
    }

    void SetValue(int ordinal, Variant value) override {
      CheckOrdinal(ordinal);
      const ParamSpec& spec = FSig.Params[ordinal];
      if (spec.Direction == ParamDirection::In)
        throw EInvalidOperation("Parameter " + std::to_string(ordinal) + " of " + FName + " is not given back");
      if (!wire::VariantFits(value, spec.Type))
        throw EInvalidOperation("Value " + std::to_string(ordinal) + " (" + spec.Name + ") of " + FName + " must be " +
                                ParamTypeName(spec.Type) + ", not " + Variant::TypeName(value.Type()));
      FValues[ordinal] = std::move(value);
      FSet[ordinal] = true;
    }

    // Sends a "callback" message carrying the ordinal, then blocks reading the client's next
    // message on the same socket. Any reply other than "callback-result" is raised with its
    // message; a result with no "value" gives an empty Variant.
    Variant InvokeCallback(int ordinal, const Variant& arg) override {
      CheckOrdinal(ordinal);
      if (FSig.Params[ordinal].Type != ParamType::Callback)
        throw EInvalidOperation("Parameter " + std::to_string(ordinal) + " of " + FName + " is not a callback");
      wire::Message request{{{"op", "callback"}, {"ordinal", ordinal}}, {}};
      request.Body["arg"] = wire::EncodeVariant(arg, &request.Attachments);
      WriteMessage(FSocket, std::move(request), "the callback of " + FName);
      wire::Message answer = ReadMessage(FSocket, Waits().RemoteServerRequest);
      const Json& reply = answer.Body;
      if (wire::TextMember(reply, "op", "") == "callback-result") {
        auto value = reply.find("value");
        return value == reply.end() ? Variant() : wire::ValueDecoder(answer.Attachments)(*value);
      }
      throw Exception(wire::TextMember(reply, "message", "The caller's callback failed"));
    }

    // Used by Execute after it has already checked direction and type, so those checks are skipped
    // here.
    void SetArg(int ordinal, Variant value) {
      FValues[ordinal] = std::move(value);
      FSet[ordinal] = true;
    }

    // The "result" reply; the values are moved into it.
    wire::Message Reply() {
      wire::Message reply{{{"op", "result"}, {"values", Json::array()}}, {}};
      for (size_t i = 0; i < FSig.Params.size(); ++i) {
        const ParamSpec& spec = FSig.Params[i];
        if (spec.Direction == ParamDirection::In) continue;
        // An untyped (Variant) or var parameter left unset is still sent with whatever it holds.
        // For example, an unset var Integer echoes back its argument, and an unset out Variant
        // goes back empty.
        const bool typed = spec.Type != ParamType::Variant;
        if (!FSet[i] && typed && spec.Direction != ParamDirection::InOut)
          throw EInvalidOperation("Method " + FName + " gave no value for " + spec.Name);
        reply.Body["values"].push_back(
            {{"ordinal", i},
             {"value", wire::EncodeVariant(std::move(FValues[i]), &reply.Attachments, spec.Type == ParamType::String)}});
      }
      return reply;
    }

  private:
    void CheckOrdinal(int ordinal) const {
      if (ordinal < 0 || ordinal >= static_cast<int>(FSig.Params.size()))
        throw EInvalidOperation("Parameter ordinal " + std::to_string(ordinal) + " is out of range for " + FName);
    }

    std::string FName;
    const MethodSignature& FSig;
    tcp::socket& FSocket;
    std::vector<Variant> FValues;
    std::vector<bool> FSet;
  };

  // The lock covers only the lookup; the returned pointer points into the map.
  const Method* Find(const std::string& name) {
    std::lock_guard lock(Mutex);
    auto it = Methods.find(name);
    return it == Methods.end() ? nullptr : &it->second;
  }

  wire::Message Execute(wire::Message& message, tcp::socket& socket) {
    const Json& request = message.Body;
    const std::string name = wire::TextMember(request, "method");
    const Method* method = Find(name);
    // An unknown method is neither logged in Executed nor checked for faults.
    if (!method) return ErrorReply("Server method " + name + " not found", "TDBXError");
    {
      std::lock_guard lock(Mutex);
      // Logged before any fault applies, so calls that get a fault are still listed.
      Executed.push_back(name);
    }
    if (auto fault = TakeFault(name)) {
      // ErrorReply answers with class "Exception". DropConnection ends Serve without any reply.
      // Delay sleeps and then runs the call normally.
      switch (fault->What) {
        case ServerFault::Kind::ErrorReply: return ErrorReply(fault->Message, "Exception");
        case ServerFault::Kind::DropConnection: throw ConnectionEnded{};
        case ServerFault::Kind::Delay: Sleep(fault->DelayTime); break;
      }
    }
    Call call(name, method->Signature, socket);
    const auto& params = method->Signature.Params;
    std::vector<bool> given(params.size(), false);
    static const Json NoArgs = Json::array();
    // A request without "args" is treated as giving none, so any in or var parameter then fails
    // the check below.
    const Json& args = request.contains("args") ? wire::ArrayMember(request, "args") : NoArgs;
    wire::ValueDecoder decode(message.Attachments);
    try {
      for (const Json& arg : args) {
        const int last = static_cast<int>(params.size()) - 1;
        // The ordinal is read within 0..last.
        const int ordinal = static_cast<int>(wire::IntegerMember(arg, "ordinal", 0, last));
        const Json& value = wire::AnyMember(arg, "value");
        const ParamSpec& spec = params[ordinal];
        const std::string tag = wire::TagOf(value);
        if (spec.Direction == ParamDirection::Out || spec.Direction == ParamDirection::Result)
          return ErrorReply("Parameter " + std::to_string(ordinal) + " (" + spec.Name + ") of " + name +
                                " is not an argument", "TDBXError");
        if (!wire::TagFits(tag, spec.Type))
          return ErrorReply("Parameter " + std::to_string(ordinal) + " (" + spec.Name + ") of " + name + " expects " +
                                ParamTypeName(spec.Type) + ", received " + (tag.empty() ? "nothing" : tag), "TDBXError");
        // A callback argument is stored as its own ordinal rather than decoded; the body passes
        // that ordinal to InvokeCallback.
        call.SetArg(ordinal, spec.Type == ParamType::Callback ? Variant(ordinal) : decode(value));
        given[ordinal] = true;
      }
    } catch (const wire::EMalformedMessage& e) {
      return ErrorReply("Malformed arguments for " + name + ": " + e.Message(), "TDBXError");
    } catch (const Exception& e) {
      // A failure while decoding is answered with the exception's own class, and the connection
      // goes on.
      return ErrorReply(e.Message(), e.ClassName());
    }
    // Each in and var parameter must have been given; a repeated ordinal simply overwrites the
    // earlier value.
    for (size_t i = 0; i < params.size(); ++i)
      if ((params[i].Direction == ParamDirection::In || params[i].Direction == ParamDirection::InOut) && !given[i])
        return ErrorReply("Parameter " + std::to_string(i) + " (" + params[i].Name + ") of " + name + " was not given",
                          "TDBXError");
    try {
      method->Body(call);
      return call.Reply();
    } catch (const ConnectionEnded&) {
      throw;
    } catch (...) {
      return ErrorReply(ExceptionMessage(std::current_exception()), ExceptionClassName(std::current_exception()));
    }
  }

  // Answers one request; one that is malformed but complete is answered
  // with an error, and the conversation goes on.
  void Answer(wire::Message& message, tcp::socket& socket) {
    // Set to the method name for an execute, so an oversized reply's error names it.
    std::string what = "the request";
    wire::Message reply;
    try {
      const Json& request = message.Body;
      const std::string op = wire::TextMember(request, "op");
      if (op == "hello") {
        reply = {{{"op", "hello"}, {"protocol", wire::ProtocolVersion}}, {}};
      } else if (op == "prepare") {
        // Counted for every prepare request, including those naming an unknown method.
        ++Owner->FPrepareCount;
        const std::string name = wire::TextMember(request, "method");
        const Method* method = Find(name);
        reply = method ? wire::Message{{{"op", "prepared"}, {"params", wire::SignatureToJson(method->Signature)}}, {}}
                       : ErrorReply("Server method " + name + " not found", "TDBXError");
      } else if (op == "execute") {
        what = wire::TextMember(request, "method");
        reply = Execute(message, socket);
      } else {
        reply = ErrorReply("Unknown request \"" + op + "\"", "TDBXError");
      }
    } catch (const wire::EMalformedMessage& e) {
      reply = ErrorReply("Malformed request: " + e.Message(), "TDBXError");
    }
    // Every path through Answer ends here; only a ConnectionEnded from Execute skips the write.
    WriteMessage(socket, std::move(reply), what);
  }

  void Serve(Connection& connection) {
    tcp::socket& socket = connection.Socket;
    bool clientClosed = false;
    try {
      for (;;) {
        // Between requests the connection may stay idle for up to Waits().RemoteServerIdle.
        wire::Message message = ReadMessage(socket, Waits().RemoteServerIdle);
        Answer(message, socket);
      }
    } catch (const ClientClosed&) {
      clientClosed = true;
    } catch (const ConnectionEnded&) {
    } catch (const std::exception&) {
    }
    boost::system::error_code ignored;
    // Holding the lock keeps the close below from racing with Stop's shutdown of the same
    // descriptor, and Done is set under it for AcceptLoop.
    std::lock_guard lock(Mutex);
    // (A stopping server's own shutdown reads as an end too.)
    if (clientClosed && !Stopping) {
      // The client has closed its socket and waits for nothing more. Closing
      // ours with a reset ends the client's side at once: a closing
      // handshake would leave the client's port in TIME_WAIT for a minute,
      // and a busy run of clients (the tests) could use up the system's
      // ports with them.
      const linger reset{1, 0};
      ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      socket.close(ignored);
    } else {
      // The descriptor itself is closed when the Connection is destroyed, by reaping or by Stop.
      socket.shutdown(tcp::socket::shutdown_both, ignored);
    }
    // Finished threads are reaped only when a later connection is accepted; Stop joins whatever
    // remains.
    connection.Done = true;
  }

  void AcceptLoop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket(Io);
      // Blocks until a client arrives; Stop's shutdown of the acceptor makes it return with an
      // error.
      Acceptor->accept(socket, ec);
      std::lock_guard lock(Mutex);
      // A socket accepted while stopping is dropped, and closes when it goes out of scope.
      if (Stopping) return;
      if (ec) continue;
      // A failure to set no_delay is ignored, since ec is reused for nothing after this.
      socket.set_option(tcp::no_delay(true), ec);
      // Reap the threads of connections that have ended.
      for (auto it = Connections.begin(); it != Connections.end();) {
        if ((*it)->Done) {
          (*it)->Thread.join();
          it = Connections.erase(it);
        } else {
          ++it;
        }
      }
      auto connection = std::make_unique<Connection>(std::move(socket));
      // The raw pointer is taken before the move; list nodes keep their address, so the thread can
      // use it.
      Connection* raw = connection.get();
      Connections.push_back(std::move(connection));
      raw->Thread = std::thread([this, raw] { Serve(*raw); });
    }
  }
};

void ServerCall::CheckAnswerSize(uint64_t size) const {
  if (size > wire::MaxMessageBytes())
    throw EInvalidOperation("The answer to " + Method() + " passes the protocol's limit of " +
                            std::to_string(wire::MaxMessageBytes()) + " bytes");
}

// Impl needs its owner in order to count preparations.
RemoteServer::RemoteServer() : FImpl(std::make_unique<Impl>()) { FImpl->Owner = this; }

// Stopping here joins every thread before Impl and its sockets are destroyed.
RemoteServer::~RemoteServer() { Stop(); }

void RemoteServer::AddMethod(const std::string& fullName, const MethodSignature& signature, ServerMethod body) {
  std::lock_guard lock(FImpl->Mutex);
  // Publishing the same name again replaces the earlier method.
  FImpl->Methods[fullName] = Method{signature, std::move(body)};
}

void RemoteServer::Start(const std::string& host, uint16_t port) {
  // A non-null Acceptor marks a running server.
  if (FImpl->Acceptor) throw EInvalidOperation("The remote-method server is already running");
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) throw ERemoteTransportError("Cannot listen on " + host + ": " + ec.message());
  auto acceptor = std::make_unique<tcp::acceptor>(FImpl->Io);
  tcp::endpoint endpoint(address, port);
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw ERemoteTransportError("Cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
  // Reading the bound port back means port 0 reports the port the system picked.
  FPort = acceptor->local_endpoint().port();
  // Cleared so that a server that was stopped can be started again.
  FImpl->Stopping = false;
  FImpl->Acceptor = std::move(acceptor);
  FImpl->AcceptThread = std::thread([this] { FImpl->AcceptLoop(); });
}

// Does nothing when the server is not running, so a second Stop, or the destructor after Stop, has
// no effect.
void RemoteServer::Stop() {
  if (!FImpl->Acceptor) return;
  {
    std::lock_guard lock(FImpl->Mutex);
    FImpl->Stopping = true;
    // shutdown() on the native handles wakes the threads blocked in accept and
    // read; closing the descriptors under them would race.
    ::shutdown(FImpl->Acceptor->native_handle(), SHUT_RDWR);
    for (auto& connection : FImpl->Connections) ::shutdown(connection->Socket.native_handle(), SHUT_RDWR);
  }
  // Wakes calls sleeping in a Delay fault.
  FImpl->StopSignal.notify_all();
  // The accept thread is joined first so Connections no longer changes. The connection threads are
  // joined without holding the lock, since each needs it to finish Serve.
  FImpl->AcceptThread.join();
  for (auto& connection : FImpl->Connections) connection->Thread.join();
  FImpl->Connections.clear();
  FImpl->Acceptor.reset();
}

void RemoteServer::InjectFault(const std::string& fullName, ServerFault fault) {
  std::lock_guard lock(FImpl->Mutex);
  // Faults are appended, so those queued for one name hit calls in the order they were injected.
  FImpl->Faults[fullName].push_back(std::move(fault));
}

void RemoteServer::ClearFaults() {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Faults.clear();
}

std::vector<std::string> RemoteServer::ExecutedMethods() const {
  std::lock_guard lock(FImpl->Mutex);
  // A copy taken under the lock, so the caller may read it while calls go on.
  return FImpl->Executed;
}

}  // namespace qen
