#include "core/DiskFlush.h"

#include <cerrno>
#include <utility>

namespace qen {

namespace {

thread_local TFlushListener* gListener = nullptr;
thread_local int gFlushes = 0;  // the flushes of this thread under way, nested

// The flush's caller reads errno after it: the listener leaves it as it was.
void Hear(bool AFlushing) noexcept {
  if (!gListener || !*gListener) return;
  const int error = errno;
  try {
    (*gListener)(AFlushing);
  } catch (...) {
    // What a listener does with the news does not stop the flush.
  }
  errno = error;
}

}  // namespace

TScopedFlushListener::TScopedFlushListener(TFlushListener AListener)
    : FListener(std::move(AListener)), FPrevious(gListener) {
  gListener = &FListener;
}

TScopedFlushListener::~TScopedFlushListener() { gListener = FPrevious; }

TFlushing::TFlushing() noexcept {
  if (gFlushes++ == 0) Hear(true);
}

TFlushing::~TFlushing() {
  if (--gFlushes == 0) Hear(false);
}

}  // namespace qen
