#include "wizard/Guard.h"

#include <cstdio>

#include "core/Exception.h"

namespace qen {

namespace {
ExceptionHandler& Handler() {
  static ExceptionHandler handler;
  return handler;
}
}  // namespace

void SetApplicationExceptionHandler(ExceptionHandler handler) { Handler() = std::move(handler); }

void HandleException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const EAbort&) {
    return;  // stops a sequence without any message
  } catch (...) {
  }
  if (!Handler()) {
    std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).c_str(), ExceptionMessage(e).c_str());
    return;
  }
  try {
    Handler()(e);
  } catch (...) {
    std::fprintf(stderr, "The exception handler failed: %s\n", ExceptionMessage(std::current_exception()).c_str());
  }
}

void GuardedCall(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

}  // namespace qen
