#include "core/Waits.h"

namespace qen {

namespace {
TWaits& Current() noexcept {
  static TWaits waits;
  return waits;
}
}  // namespace

const TWaits& Waits() noexcept { return Current(); }

ScopedWaits::ScopedWaits(const TWaits& waits) : FOld(Current()) { Current() = waits; }

ScopedWaits::~ScopedWaits() { Current() = FOld; }

}  // namespace qen
