// Watches the program's heap allocations (operator new), for tests that
// check how large a buffer a step sets aside and how often a large value is
// copied. Link AllocationProbe.cpp into the test program to enable it.
#pragma once

#include <cstddef>

namespace qen::testing {

class AllocationProbe {
public:
  // Starts watching: allocations of at least `large` bytes are counted.
  explicit AllocationProbe(size_t large);
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  // The largest single allocation since the start, and how many were large.
  size_t Largest() const;
  size_t LargeCount() const;
};

}  // namespace qen::testing
