#include "wizard/Guard.h"

#include <cstdio>

#include "common/core/Exception.h"

namespace qen {

namespace {
ExceptionHandler& Handler() {
  static ExceptionHandler handler;
  return handler;
}
}  // namespace

void SetApplicationExceptionHandler(ExceptionHandler handler) { Handler() = std::move(handler); }

void GuardedCall(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EAbort&) {
    // Stops a sequence without any message.
  } catch (...) {
    std::exception_ptr e = std::current_exception();
    if (Handler()) {
      try {
        Handler()(e);
      } catch (...) {
        std::fprintf(stderr, "The exception handler failed: %s\n",
                     ExceptionMessage(std::current_exception()).c_str());
      }
    } else {
      std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).c_str(), ExceptionMessage(e).c_str());
    }
  }
}

}  // namespace qen
