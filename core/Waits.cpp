#include "core/Waits.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace qen {

namespace {
std::mutex& Lock() noexcept {
  static std::mutex lock;
  return lock;
}
TWaits& Current() noexcept {
  static TWaits waits;
  return waits;
}
}  // namespace

TWaits Waits() noexcept {
  std::lock_guard guard(Lock());
  return Current();
}

bool SleepUnlessCancelled(std::chrono::milliseconds AWait, const std::atomic<bool>* ACancel) {
  const auto end = std::chrono::steady_clock::now() + AWait;
  for (;;) {
    if (ACancel && ACancel->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(CancelCheckInterval, end - now));
  }
}

ScopedWaits::ScopedWaits(const TWaits& waits) {
  std::lock_guard guard(Lock());
  FOld = std::exchange(Current(), waits);
}

ScopedWaits::~ScopedWaits() {
  std::lock_guard guard(Lock());
  Current() = FOld;
}

}  // namespace qen
