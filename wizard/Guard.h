// The one guard around every Qt slot of the wizard: an exception raised by a
// handler goes to the application-wide exception handler and never crosses
// Qt's event dispatch.
#pragma once

#include <exception>
#include <functional>

namespace qen {

// The handler that receives every exception a slot raised. The main window
// installs its own; without one, exceptions are written to stderr.
using ExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(ExceptionHandler handler);

// Runs `fn`, handing any exception to the application-wide handler. The
// silent abort ends the sequence without a message.
void GuardedCall(const std::function<void()>& fn);

// Hands a caught exception to the application-wide handler (the silent
// abort is dropped); never throws.
void HandleException(std::exception_ptr e);

}  // namespace qen
