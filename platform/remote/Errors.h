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

}  // namespace qen
