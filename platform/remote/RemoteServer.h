// The server side of the remote-method transport: publishes methods by their
// full name ("TQENServerMethods.GL_OpenQuery") with a declared signature,
// accepts connections on a TCP port and runs each call on the connection's
// own thread. For tests it can inject faults: an error reply, a dropped
// connection, or a reply held back for a while.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Variant.h"
#include "platform/remote/Dbx.h"

namespace qen {

// One call being served: its arguments by ordinal, and the values it gives
// back. Arguments have already been checked against the declared types.
class ServerCall {
public:
  virtual ~ServerCall() = default;
  virtual const std::string& Method() const = 0;
  virtual const MethodSignature& Signature() const = 0;
  // The value of an in or var parameter (raises EInvalidOperation otherwise).
  virtual const Variant& Arg(int ordinal) const = 0;
  // Sets an out or var parameter, or the result (ordinal n); the value must
  // fit the declared type.
  virtual void SetValue(int ordinal, Variant value) = 0;
  void SetResult(Variant value) { SetValue(static_cast<int>(Signature().Params.size()) - 1, std::move(value)); }
  // Runs the caller's callback passed at that ordinal and returns its answer;
  // raises Exception with the caller's message when the callback failed.
  virtual Variant InvokeCallback(int ordinal, const Variant& arg) = 0;
  // For a method that builds a large answer piece by piece: raises an error
  // naming the method and the protocol's message limit once the answer has
  // grown to size bytes beyond it, so that the method stops before holding
  // all of it. (Every answer is checked again before it is sent.)
  void CheckAnswerSize(uint64_t size) const;
};

using ServerMethod = std::function<void(ServerCall&)>;

struct ServerFault {
  enum class Kind { ErrorReply, DropConnection, Delay };
  Kind What = Kind::ErrorReply;
  std::string Message;                       // ErrorReply: the error's message
  std::chrono::milliseconds DelayTime{0};    // Delay: how long the reply is held back
  int Times = 1;                             // how many calls it hits; negative: every call
};

class RemoteServer {
public:
  RemoteServer();
  ~RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Publishes a method; the signature is written as in ParseSignature.
  void AddMethod(const std::string& fullName, const MethodSignature& signature, ServerMethod body);
  void AddMethod(const std::string& fullName, std::string_view parameters, std::string_view result, ServerMethod body) {
    AddMethod(fullName, ParseSignature(parameters, result), std::move(body));
  }

  // Listens on host:port (port 0 picks a free one) and serves until Stop.
  // Raises ERemoteTransportError when the port cannot be bound.
  void Start(const std::string& host = "127.0.0.1", uint16_t port = 0);
  uint16_t Port() const { return FPort; }
  // Closes the listener and every open connection and waits for their threads.
  void Stop();

  // The fault hits the next calls of the method ("*" for any method).
  void InjectFault(const std::string& fullName, ServerFault fault);
  void ClearFaults();

  // Full names of the methods executed so far, in order (preparations are not
  // listed), and the number of preparations.
  std::vector<std::string> ExecutedMethods() const;
  int PrepareCount() const { return FPrepareCount; }

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
  uint16_t FPort = 0;
  std::atomic<int> FPrepareCount{0};
};

}  // namespace qen
