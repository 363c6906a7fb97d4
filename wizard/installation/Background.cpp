#include "wizard/installation/Background.h"

#include <exception>

#include "common/BackgroundExecution.h"

namespace qen {

void RunInBackground(const std::function<void()>& AWork) {
  std::exception_ptr failure;
  TBackgroundExecution([&] {
    try {
      AWork();
    } catch (...) {
      failure = std::current_exception();
    }
  }).Launch();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qen
