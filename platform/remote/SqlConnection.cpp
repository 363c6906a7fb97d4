#include "platform/remote/SqlConnection.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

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

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::string TConnectionParams::Values(const std::string& name) const {
  auto it = FValues.find(name);
  return it == FValues.end() ? std::string() : it->second;
}

void TConnectionParams::SetValue(const std::string& name, const std::string& value) { FValues[name] = value; }

bool TConnectionParams::Contains(const std::string& name) const { return FValues.count(name) != 0; }

namespace remote {

namespace {

int MillisecondsParam(const TConnectionParams& params, const char* name, int fallback) {
  const std::string text = params.Values(name);
  if (text.empty()) return fallback;
  size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || used == 0)
    throw ERemoteTransportError(std::string("Invalid connection parameter ") + name + " = \"" + text +
                                "\": a number of milliseconds is expected");
  // Zero or negative would mean "wait forever"; a call must not hang the
  // caller on a server that never answers, so those fall back to the default.
  if (value <= 0) return fallback;
  return static_cast<int>(std::min<long long>(value, INT32_MAX));
}

// Once per process, before the first conversation: buffers of received
// frames below wire::FrameAllocationAhead come from memory the process keeps
// (up to wire::ReusedBufferBytes of it), so that a run of file pieces reuses
// the same pages; larger ones still go back to the system when freed.
void KeepBuffersForReuse() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(wire::FrameAllocationAhead));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(wire::ReusedBufferBytes));
#endif
  });
}

}  // namespace

// One TCP conversation with a server. Calls are made one at a time (a
// connection serves one thread at a time); the mutex guards against misuse
// rather than enabling concurrency.
class Session {
public:
  Session(const TConnectionParams& params, const std::atomic<bool>* cancel) : FParams(params), FCancel(cancel) {}

  std::string Address() const { return FHost + ":" + FPort; }

  void Connect() {
    std::lock_guard lock(FMutex);
    ConnectLocked();
  }

  void Disconnect() {
    std::lock_guard lock(FMutex);
    CloseSocket();
  }

  bool IsOpen() const {
    std::lock_guard lock(FMutex);
    return FSocket.is_open();
  }

  void Detach() {
    std::lock_guard lock(FMutex);
    FDetached = true;
    CloseSocket();
  }

  // Sends one request and reads messages until its final reply, which goes
  // to onReply; "callback" messages in between go to onCallback, whose answer
  // is sent back. The whole call, callbacks included, has to end within the
  // communication time-out. A reply that breaks the protocol, here or in
  // onReply and onCallback (EMalformedMessage), closes the connection and
  // raises ERemoteTransportError naming the server.
  void Exchange(wire::Message request, const std::string& what,
                const std::function<wire::Message(wire::Message&)>& onCallback,
                const std::function<void(wire::Message&)>& onReply) {
    std::lock_guard lock(FMutex);
    if (FDetached)
      throw ERemoteTransportError("Cannot run " + what + ": its connection has been closed and freed");
    if (!FSocket.is_open()) ConnectLocked();
    const int timeout = MillisecondsParam(FParams, "CommunicationTimeout", TSQLConnection::DefaultCommunicationTimeoutMs);
    const Deadline deadline{Clock::now() + std::chrono::milliseconds(timeout), timeout};
    WriteMessage(request, deadline, what);
    try {
      for (;;) {
        wire::Message reply = ReadMessage(deadline, what);
        const std::string op = wire::TextMember(reply.Body, "op");
        if (op == "callback") {
          wire::Message answer = onCallback(reply);
          WriteMessage(answer, deadline, what);
          continue;
        }
        if (op == "error")
          throw ERemoteServerError(wire::TextMember(reply.Body, "message", ""),
                                   wire::TextMember(reply.Body, "class", "Exception"));
        onReply(reply);
        return;
      }
    } catch (const wire::EMalformedMessage& e) {
      CloseSocket();
      throw ERemoteTransportError("The reply of " + Address() + " to " + what + " is malformed: " + e.Message());
    }
  }

private:
  using Clock = std::chrono::steady_clock;

  // The end of the time a call or the greeting may take, and the time-out it
  // was made from (for the error message).
  struct Deadline {
    Clock::time_point At;
    int TimeoutMs;
  };

  void ConnectLocked() {
    KeepBuffersForReuse();
    CloseSocket();
    FHost = FParams.Values("HostName");
    FPort = FParams.Values("Port");
    if (FHost.empty()) FHost = "localhost";
    const int timeout = MillisecondsParam(FParams, "ConnectTimeout", TSQLConnection::DefaultConnectTimeoutMs);
    const Deadline deadline{Clock::now() + std::chrono::milliseconds(timeout), timeout};
    const std::string what = "the greeting";
    tcp::resolver resolver(FIo);
    boost::system::error_code ec;
    auto endpoints = resolver.resolve(FHost, FPort, ec);
    if (ec)
      throw ERemoteConnectError("Cannot connect to " + Address() + ": " + ec.message(),
                                TRemoteConnectFailure::UnknownHost);
    boost::system::error_code connectError;
    try {
      RunWithTimeout(
          [&](auto handler) {
            asio::async_connect(FSocket, endpoints, [handler](auto e, const auto&) { handler(e, 0); });
          },
          deadline, [&](const boost::system::error_code& e) {
            connectError = e;
            if (e == asio::error::would_block)
              return "Cannot connect to " + Address() + ": no answer within " + std::to_string(timeout) + " ms";
            return "Cannot connect to " + Address() + ": " + e.message();
          });
    } catch (const ERemoteTransportError& e) {
      TRemoteConnectFailure reason = TRemoteConnectFailure::Other;
      if (connectError == asio::error::would_block || connectError == asio::error::timed_out)
        reason = TRemoteConnectFailure::NoAnswer;
      else if (connectError == asio::error::connection_refused)
        reason = TRemoteConnectFailure::Refused;
      else if (connectError == asio::error::host_unreachable || connectError == asio::error::network_unreachable)
        reason = TRemoteConnectFailure::NoAnswer;
      throw ERemoteConnectError(e.Message(), reason);
    }
    FSocket.set_option(tcp::no_delay(true));
    bool greeted = false;
    // What came back before the greeting failed: a peer that sent anything
    // but the greeting's answer is something else than the server, while a
    // connection closed or silent before a byte came is as lost or silent
    // as during any call (a server stopping or still starting).
    std::size_t received = 0;
    try {
      wire::Message hello{{{"op", "hello"}, {"protocol", wire::ProtocolVersion}}, {}};
      WriteMessage(hello, deadline, what);
      const Json reply = ReadMessage(deadline, what, &received).Body;
      greeted = wire::TextMember(reply, "op", "") == "hello" &&
                wire::IntegerMember(reply, "protocol", INT32_MIN, INT32_MAX, 0) == wire::ProtocolVersion;
    } catch (const ERemoteConnectionLost& e) {
      throw ERemoteConnectError("Cannot connect to " + Address() + ": " + e.Message(),
                                received > 0 ? TRemoteConnectFailure::NotTheServer : GreetingFailure(e.Reason()));
    } catch (const ERemoteTransportError& e) {
      throw ERemoteConnectError("Cannot connect to " + Address() + ": " + e.Message(),
                                TRemoteConnectFailure::NotTheServer);
    } catch (const wire::EMalformedMessage&) {
    }
    if (!greeted) {
      CloseSocket();
      throw ERemoteConnectError("Cannot connect to " + Address() +
                                    ": the server does not speak remote-method protocol " +
                                    std::to_string(wire::ProtocolVersion),
                                TRemoteConnectFailure::NotTheServer);
    }
  }

  void CloseSocket() {
    boost::system::error_code ignored;
    if (FSocket.is_open()) {
      FSocket.shutdown(tcp::socket::shutdown_both, ignored);
      FSocket.close(ignored);
    }
  }

  // A greeting that broke off before the peer sent anything, told as the
  // connection failure it is.
  static TRemoteConnectFailure GreetingFailure(TRemoteLostReason reason) {
    switch (reason) {
      case TRemoteLostReason::Closed: return TRemoteConnectFailure::Closed;
      case TRemoteLostReason::NoReply: return TRemoteConnectFailure::NoAnswer;
      case TRemoteLostReason::Other: break;
    }
    return TRemoteConnectFailure::Other;
  }

  static TRemoteLostReason LostReason(const boost::system::error_code& e) {
    if (e == asio::error::would_block) return TRemoteLostReason::NoReply;
    if (e == asio::error::eof || e == asio::error::connection_reset || e == asio::error::broken_pipe)
      return TRemoteLostReason::Closed;
    return TRemoteLostReason::Other;
  }

  // Runs one asynchronous operation to completion or until the deadline; on
  // any failure the socket is closed (the conversation is out of step) and
  // ERemoteConnectionLost carries describe(error) and why. A cancel of the
  // caller's ends the wait within CancelCheckInterval, with the silent abort.
  // The bytes the operation moved, whole or cut short, are added to
  // *transferred when given.
  template <typename Start, typename Describe>
  void RunWithTimeout(Start start, const Deadline& deadline, Describe describe, std::size_t* transferred = nullptr) {
    if (Clock::now() >= deadline.At) {
      CloseSocket();
      throw ERemoteConnectionLost(describe(asio::error::would_block), TRemoteLostReason::NoReply);
    }
    boost::system::error_code result = asio::error::would_block;
    start([&result, transferred](const boost::system::error_code& e, std::size_t n) {
      result = e;
      if (transferred) *transferred += n;
    });
    FIo.restart();
    bool cancelled = false;
    for (;;) {
      const auto now = Clock::now();
      if (result != asio::error::would_block || now >= deadline.At) break;
      if (FCancel && FCancel->load()) {
        cancelled = true;
        break;
      }
      FIo.run_until(FCancel ? std::min(deadline.At, now + CancelCheckInterval) : deadline.At);
    }
    if (result == asio::error::would_block) {
      CloseSocket();
      FIo.restart();
      FIo.run();  // lets the cancelled operation finish
      if (cancelled) throw EAbort();
      throw ERemoteConnectionLost(describe(asio::error::would_block), TRemoteLostReason::NoReply);
    }
    if (result) {
      CloseSocket();
      throw ERemoteConnectionLost(describe(result), LostReason(result));
    }
  }

  std::string Failure(const boost::system::error_code& e, int timeoutMs, const std::string& what) const {
    if (e == asio::error::would_block)
      return "No reply from " + Address() + " within " + std::to_string(timeoutMs) + " ms while running " + what;
    if (e == asio::error::eof || e == asio::error::connection_reset || e == asio::error::broken_pipe)
      return "The server at " + Address() + " closed the connection while running " + what;
    return "Communication with " + Address() + " failed while running " + what + ": " + e.message();
  }

  // Sends a message, its attachments straight from where they are. A message
  // over the protocol's limit is not sent and leaves the connection in step.
  void WriteMessage(wire::Message& message, const Deadline& deadline, const std::string& what) {
    if (!message.Attachments.empty()) message.Body["attachments"] = message.Attachments.size();
    const std::string text = message.Body.dump(-1, ' ', false, Json::error_handler_t::strict);
    const uint64_t size = wire::WireSize(text, message.Attachments);
    if (size > wire::MaxMessageBytes())
      throw ERemoteTransportError("Cannot send " + what + " to " + Address() + ": the request takes " +
                                  std::to_string(size) + " bytes, more than the protocol's limit of " +
                                  std::to_string(wire::MaxMessageBytes()) + " bytes");
    // The buffers point into headers, so it must never reallocate.
    std::vector<std::string> headers;
    headers.reserve(message.Attachments.size() + 1);
    headers.push_back(wire::FrameHeader(static_cast<uint32_t>(text.size())));
    std::vector<asio::const_buffer> buffers{asio::buffer(headers.back()), asio::buffer(text)};
    for (const Bytes& attachment : message.Attachments) {
      headers.push_back(wire::FrameHeader(static_cast<uint32_t>(attachment.size())));
      buffers.push_back(asio::buffer(headers.back()));
      buffers.push_back(asio::buffer(attachment));
    }
    RunWithTimeout([&](auto handler) { asio::async_write(FSocket, buffers, handler); }, deadline,
                   [&](const auto& e) { return Failure(e, deadline.TimeoutMs, what); });
  }

  // Reads one message; the bytes that arrived, whether or not they made a
  // message, are added to *received when given.
  wire::Message ReadMessage(const Deadline& deadline, const std::string& what, std::size_t* received = nullptr) {
    try {
      return wire::ReadMessage([&](unsigned char* data, size_t size) {
        RunWithTimeout([&](auto handler) { asio::async_read(FSocket, asio::buffer(data, size), handler); }, deadline,
                       [&](const auto& e) { return Failure(e, deadline.TimeoutMs, what); }, received);
      });
    } catch (const wire::EMalformedMessage& e) {
      CloseSocket();
      throw ERemoteTransportError("The reply of " + Address() + " to " + what + " is malformed: " + e.Message());
    }
  }

  const TConnectionParams& FParams;
  const std::atomic<bool>* FCancel;
  mutable std::mutex FMutex;
  asio::io_context FIo;
  tcp::socket FSocket{FIo};
  std::string FHost, FPort;
  bool FDetached = false;
};

namespace {

// One parameter slot of a prepared command: its declaration, the value it
// holds and the tag that value travels with ("" while unassigned).
class Slot final : public TDBXParameter, public TDBXWritableValue {
public:
  Slot(ParamSpec spec, int ordinal, const std::string* method) : FSpec(std::move(spec)), FOrdinal(ordinal), FMethod(method) {}

  TDBXWritableValue& Value() override { return *this; }

  void SetWideString(const std::string& value) override { Assign(Variant(value), "string"); }
  std::string GetWideString() override { return Read("string", "a text").ToString(); }
  void SetInt32(int32_t value) override { Assign(Variant(value), "integer"); }
  int32_t GetInt32() override { return Read("integer", "an Integer").ToInt(); }
  void SetInt64(int64_t value) override { Assign(Variant::FromInt64(value), "int64"); }
  void SetBoolean(bool value) override { Assign(Variant(value), "boolean"); }
  bool GetBoolean() override { return Read("boolean", "a Boolean").ToBool(); }
  void SetDouble(double value) override { Assign(Variant(value), "double"); }
  double GetDouble() override { return Read("double", "a Double").ToDouble(); }
  TDateTime AsDateTime() override { return Read("date", "a date and time").ToDateTime(); }
  void SetAsVariant(const Variant& value) override { Assign(value, "variant"); }
  Variant AsVariant() override { return FValue; }
  Variant TakeAsVariant() override {
    Variant value = std::move(FValue);
    Clear();
    return value;
  }
  void SetCallbackValue(TDBXCallback* value) override {
    Assign(Variant(), "callback");
    FCallback = value;
  }

  const ParamSpec& Spec() const { return FSpec; }
  TDBXCallback* Callback() const { return FCallback; }

  Json Encode(std::vector<Bytes>& attachments) const {
    if (FTag.empty()) return {{"t", "empty"}};
    if (FTag == "callback") return {{"t", "callback"}, {"v", FOrdinal}};
    return wire::EncodeVariant(FValue, &attachments, FTag == "string");
  }

  void Decode(const Json& value, wire::ValueDecoder& decode) {
    FValue = decode(value);
    FTag = wire::TagOf(value);
  }

  void Clear() { Assign(Variant(), ""); }

private:
  void Assign(Variant value, const char* tag) {
    FValue = std::move(value);
    FTag = tag;
    FCallback = nullptr;
  }

  Variant Read(const char* tag, const char* kind) {
    if (FTag != tag)
      throw EInvalidOperation("Cannot read parameter " + std::to_string(FOrdinal) + " (" + FSpec.Name + ") of " +
                              *FMethod + " as " + kind + ": it holds " + (FTag.empty() ? "no value" : FTag));
    return FValue;
  }

  ParamSpec FSpec;
  int FOrdinal;
  const std::string* FMethod;
  Variant FValue;
  std::string FTag;
  TDBXCallback* FCallback = nullptr;
};

class RemoteCommand final : public TDBXCommand, public TDBXParameterList {
public:
  explicit RemoteCommand(std::shared_ptr<Session> session) : FSession(std::move(session)) {}

  void SetCommandType(const std::string& type) override { FType = type; }
  void SetText(const std::string& text) override {
    FText = text;
    FPrepared = false;
    FSlots.clear();
  }

  void Prepare() override {
    if (FType != DataSnapServerMethodCommandType)
      throw EInvalidOperation("Cannot prepare command \"" + FText + "\": unsupported command type \"" + FType + "\"");
    if (FText.empty()) throw EInvalidOperation("Cannot prepare a command without text");
    MethodSignature sig;
    FSession->Exchange({{{"op", "prepare"}, {"method", FText}}, {}}, FText, NoCallback(), [&](wire::Message& reply) {
      if (wire::TextMember(reply.Body, "op") != "prepared")
        throw wire::EMalformedMessage("\"" + wire::TextMember(reply.Body, "op") + "\" instead of \"prepared\"");
      sig = wire::SignatureFromJson(wire::ArrayMember(reply.Body, "params"));
    });
    FSlots.clear();
    for (size_t i = 0; i < sig.Params.size(); ++i)
      FSlots.push_back(std::make_unique<Slot>(sig.Params[i], static_cast<int>(i), &FText));
    FPrepared = true;
  }

  TDBXParameterList& Parameters() override {
    RequirePrepared();
    return *this;
  }

  int Count() override { return static_cast<int>(FSlots.size()); }

  TDBXParameter& Parameter(int ordinal) override {
    if (ordinal < 0 || ordinal >= Count())
      throw EInvalidOperation("Parameter ordinal " + std::to_string(ordinal) + " is out of range for " + FText +
                              " (" + std::to_string(Count()) + " parameters)");
    return *FSlots[ordinal];
  }

  void ExecuteUpdate() override {
    RequirePrepared();
    wire::Message request{{{"op", "execute"}, {"method", FText}, {"args", Json::array()}}, {}};
    for (size_t i = 0; i < FSlots.size(); ++i) {
      const ParamSpec& spec = FSlots[i]->Spec();
      if (spec.Direction != ParamDirection::In && spec.Direction != ParamDirection::InOut) continue;
      request.Body["args"].push_back({{"ordinal", i}, {"value", FSlots[i]->Encode(request.Attachments)}});
    }
    for (auto& slot : FSlots)
      if (slot->Spec().Direction == ParamDirection::Out || slot->Spec().Direction == ParamDirection::Result)
        slot->Clear();
    FSession->Exchange(
        std::move(request), FText, [this](wire::Message& callback) { return RunCallback(callback); },
        [this](wire::Message& reply) { ReadValues(reply); });
  }

private:
  static std::function<wire::Message(wire::Message&)> NoCallback() {
    return [](wire::Message&) -> wire::Message {
      return {{{"op", "callback-error"}, {"message", "No callback is registered for this request"}}, {}};
    };
  }

  // The values of a "result" reply go to their slots; its byte arrays are
  // handed over, not copied.
  void ReadValues(wire::Message& reply) {
    if (wire::TextMember(reply.Body, "op") != "result")
      throw wire::EMalformedMessage("\"" + wire::TextMember(reply.Body, "op") + "\" instead of \"result\"");
    wire::ValueDecoder decode(reply.Attachments);
    for (const Json& item : wire::ArrayMember(reply.Body, "values")) {
      const int ordinal = static_cast<int>(wire::IntegerMember(item, "ordinal", 0, Count() - 1));
      FSlots[ordinal]->Decode(wire::AnyMember(item, "value"), decode);
    }
  }

  wire::Message RunCallback(wire::Message& message) {
    const Json& request = message.Body;
    const int ordinal = static_cast<int>(wire::IntegerMember(request, "ordinal", 0, Count() - 1));
    auto found = request.find("arg");
    const Variant arg = found == request.end() ? Variant() : wire::ValueDecoder(message.Attachments)(*found);
    TDBXCallback* callback = FSlots[ordinal]->Callback();
    if (!callback)
      return {{{"op", "callback-error"}, {"message", "Parameter " + std::to_string(ordinal) + " of " + FText + " holds no callback"}}, {}};
    try {
      wire::Message answer{{{"op", "callback-result"}}, {}};
      answer.Body["value"] = wire::EncodeVariant(callback->Execute(arg), &answer.Attachments);
      return answer;
    } catch (...) {
      return {{{"op", "callback-error"}, {"message", ExceptionMessage(std::current_exception())}}, {}};
    }
  }

  void RequirePrepared() const {
    if (!FPrepared) throw EInvalidOperation("Command \"" + FText + "\" is not prepared");
  }

  std::shared_ptr<Session> FSession;
  std::string FType, FText;
  bool FPrepared = false;
  std::vector<std::unique_ptr<Slot>> FSlots;
};

class RemoteDBXConnection final : public TDBXConnection {
public:
  explicit RemoteDBXConnection(std::shared_ptr<Session> session) : FSession(std::move(session)) {}
  std::unique_ptr<TDBXCommand> CreateCommand() override { return std::make_unique<RemoteCommand>(FSession); }

private:
  std::shared_ptr<Session> FSession;
};

}  // namespace
}  // namespace remote

TSQLConnection::TSQLConnection() = default;

TSQLConnection::~TSQLConnection() { Close(); }

void TSQLConnection::Open() {
  if (FSession && FSession->IsOpen()) return;
  if (!FSession) FSession = std::make_shared<remote::Session>(FParams, Cancel);
  FSession->Connect();
  if (!FDBX) FDBX = std::make_unique<remote::RemoteDBXConnection>(FSession);
}

void TSQLConnection::Close() {
  if (!FSession) return;
  // Commands still held by a proxy keep the session object alive; detaching
  // makes their later calls fail cleanly instead of reconnecting.
  FSession->Detach();
  FSession.reset();
  FDBX.reset();
}

bool TSQLConnection::Connected() const { return FSession && FSession->IsOpen(); }

TDBXConnection* TSQLConnection::DBXConnection() { return FDBX.get(); }

}  // namespace qen
