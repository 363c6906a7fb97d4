// A failure explained to the technician: Message() is a Spanish text that
// says what failed and what to check; Details() is the technical text behind
// it (a client library's or a server's own words), which goes to the log and
// to the details part of the error box.
#pragma once

#include <string>

#include "core/Exception.h"

namespace qen {

class EExplainedError : public Exception {
public:
  EExplainedError(std::string AMessage, std::string ADetails)
      : Exception(std::move(AMessage)), FDetails(std::move(ADetails)) {}
  const char* ClassName() const noexcept override { return "EExplainedError"; }
  const std::string& Details() const noexcept { return FDetails; }

private:
  std::string FDetails;
};

}  // namespace qen
