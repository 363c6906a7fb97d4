// Exceptions of the remote-method transport.
#pragma once

#include <string>

#include "core/Exception.h"

namespace qen {

// The server ran the method and it failed: the message is the server's own,
// unchanged; ServerClassName() is the class of the exception on the server.
class ERemoteServerError : public Exception {
public:
  ERemoteServerError(std::string message, std::string serverClassName)
      : Exception(std::move(message)), FServerClassName(std::move(serverClassName)) {}
  const char* ClassName() const noexcept override { return "ERemoteServerError"; }
  const std::string& ServerClassName() const noexcept { return FServerClassName; }

private:
  std::string FServerClassName;
};

// The conversation with the server failed: no connection, a time-out, a
// dropped connection or a reply that is not in the protocol.
QEN_DECLARE_EXCEPTION(ERemoteTransportError, Exception)

// Why a conversation broke off, for a caller that explains it.
enum class TRemoteLostReason {
  Closed,   // the server closed (or reset) the connection
  NoReply,  // no reply within the time-out
  Other,    // any other network failure
};

// The conversation broke off after it had started: the server closed the
// connection, the network failed, or no reply came within the time-out.
// Another try may pass.
class ERemoteConnectionLost : public ERemoteTransportError {
public:
  explicit ERemoteConnectionLost(std::string message, TRemoteLostReason reason = TRemoteLostReason::Other)
      : ERemoteTransportError(std::move(message)), FReason(reason) {}
  const char* ClassName() const noexcept override { return "ERemoteConnectionLost"; }
  TRemoteLostReason Reason() const noexcept { return FReason; }

private:
  TRemoteLostReason FReason;
};

// Why a connection could not be made, for a caller that explains it.
enum class TRemoteConnectFailure {
  UnknownHost,   // the host name does not resolve
  Refused,       // nothing listens at the address and port
  NoAnswer,      // no answer within the connect time-out, the greeting's included
  Closed,        // the connection was closed (or reset) before the greeting was answered
  NotTheServer,  // something answered that does not speak the protocol
  Other,         // any other network failure
};

// The connection to the server could not be made.
class ERemoteConnectError : public ERemoteTransportError {
public:
  ERemoteConnectError(std::string message, TRemoteConnectFailure reason)
      : ERemoteTransportError(std::move(message)), FReason(reason) {}
  const char* ClassName() const noexcept override { return "ERemoteConnectError"; }
  TRemoteConnectFailure Reason() const noexcept { return FReason; }

private:
  TRemoteConnectFailure FReason;
};

}  // namespace qen
