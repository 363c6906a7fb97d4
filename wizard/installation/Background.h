// Work an installation runs on a worker thread while the calling thread
// keeps processing window messages.
#pragma once

#include <functional>

namespace qen {

// Runs AWork on a worker and waits for it; the worker's failure comes back
// as it was raised (an explained failure with its details, the silent
// abort silent), not only as its message.
void RunInBackground(const std::function<void()>& AWork);

}  // namespace qen
