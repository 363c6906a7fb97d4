/*
 * Holds one process-wide stack-capture hook behind a mutex, calls it from every Exception
 * constructor, and recovers a message or class name from any exception_ptr by rethrowing it.
 */
#include "core/Exception.h"

#include <mutex>

namespace qen {

namespace {
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
StackCaptureHook& Hook() {
  static StackCaptureHook h;
  return h;
}
}  // namespace

void SetStackCaptureHook(StackCaptureHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(hook);
}

Exception::Exception(std::string message) : FMessage(std::move(message)) {
  StackCaptureHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    // The hook is copied under the lock and called outside it, so a concurrent SetStackCaptureHook
    // cannot swap it mid-call, and the lock is never held during a capture.
    hook = Hook();
  }
  if (!hook) return;
  // Capturing must never replace the real exception.
  try {
    FStack = hook();
  } catch (...) {
    FStack.reset();
  }
}

std::string Exception::StackTrace() const {
  if (!FStack) return {};
  try {
    return FStack->Render();
  } catch (...) {
    return {};
  }
}

void Abort() { throw EAbort(); }

std::string ExceptionMessage(std::exception_ptr e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const Exception& ex) {
    return ex.Message();
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "Unknown exception";
  }
}

std::string ExceptionClassName(std::exception_ptr e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const Exception& ex) {
    return ex.ClassName();
  } catch (const std::exception&) {
    return "Exception";
  } catch (...) {
    return "Unknown";
  }
}

}  // namespace qen
