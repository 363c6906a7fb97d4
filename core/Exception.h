// The exception family every layer raises. Each exception carries the class
// name the log writes beside its message, and a slot for the stack trace
// captured where it was raised (filled by the stack-trace hooks when they are
// installed; empty otherwise).
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace qen {

// A captured stack, rendered to text only when asked for.
class StackTraceSlot {
public:
  virtual ~StackTraceSlot() = default;
  virtual std::string Render() const = 0;
};

// Hook called by every Exception constructor; the stack-trace unit sets it.
// It must never throw; a null hook captures nothing.
using StackCaptureHook = std::function<std::shared_ptr<const StackTraceSlot>()>;
void SetStackCaptureHook(StackCaptureHook hook);

class Exception : public std::exception {
public:
  explicit Exception(std::string message);
  ~Exception() override = default;

  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }

  // The class name the log writes ("Exception", "EWarningException", ...).
  virtual const char* ClassName() const noexcept { return "Exception"; }

  // The stack text captured when this exception was made; empty when no
  // trace was captured.
  std::string StackTrace() const;
  std::shared_ptr<const StackTraceSlot> StackSlot() const noexcept { return FStack; }

private:
  std::string FMessage;
  std::shared_ptr<const StackTraceSlot> FStack;
};

#define QEN_DECLARE_EXCEPTION(Name, Base)                                   \
  class Name : public Base {                                                \
  public:                                                                   \
    using Base::Base;                                                       \
    const char* ClassName() const noexcept override { return #Name; }      \
  };

// A user or validation error: shown as a warning, logged at warning level.
QEN_DECLARE_EXCEPTION(EWarningException, Exception)
QEN_DECLARE_EXCEPTION(EConvertError, Exception)
QEN_DECLARE_EXCEPTION(EVariantError, Exception)
QEN_DECLARE_EXCEPTION(EInvalidOperation, Exception)
QEN_DECLARE_EXCEPTION(EDatabaseError, Exception)
QEN_DECLARE_EXCEPTION(EStreamError, Exception)
QEN_DECLARE_EXCEPTION(EFOpenError, EStreamError)
QEN_DECLARE_EXCEPTION(EInOutError, Exception)

// The silent abort: stops a sequence without a message. The application
// handler neither logs nor shows it.
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
  const char* ClassName() const noexcept override { return "EAbort"; }
};

[[noreturn]] void Abort();

// The message of any exception object; for something thrown that is not an
// exception, a fixed text, so a failure is never reported as success.
std::string ExceptionMessage(std::exception_ptr e);
// The class name of a captured exception ("Exception" for std::exception,
// "Unknown" for anything else).
std::string ExceptionClassName(std::exception_ptr e);

}  // namespace qen
