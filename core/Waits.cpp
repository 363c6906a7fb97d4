#include "core/Waits.h"

#include <mutex>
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

ScopedWaits::ScopedWaits(const TWaits& waits) {
  std::lock_guard guard(Lock());
  FOld = std::exchange(Current(), waits);
}

ScopedWaits::~ScopedWaits() {
  std::lock_guard guard(Lock());
  Current() = FOld;
}

}  // namespace qen
