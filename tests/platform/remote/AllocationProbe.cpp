#include "tests/platform/remote/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qen::testing {

namespace {
std::atomic<size_t> Threshold{SIZE_MAX};
std::atomic<size_t> LargestSeen{0};
std::atomic<size_t> LargeSeen{0};

void Record(size_t size) {
  size_t largest = LargestSeen.load(std::memory_order_relaxed);
  while (size > largest && !LargestSeen.compare_exchange_weak(largest, size)) {
  }
  if (size >= Threshold.load(std::memory_order_relaxed)) ++LargeSeen;
}
}  // namespace

AllocationProbe::AllocationProbe(size_t large) {
  LargestSeen = 0;
  LargeSeen = 0;
  Threshold = large;
}

AllocationProbe::~AllocationProbe() { Threshold = SIZE_MAX; }

size_t AllocationProbe::Largest() const { return LargestSeen; }
size_t AllocationProbe::LargeCount() const { return LargeSeen; }

}  // namespace qen::testing

void* operator new(size_t size) {
  qen::testing::Record(size);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
