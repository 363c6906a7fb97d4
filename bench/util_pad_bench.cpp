// links: qen_common
// Padding must take time linear in the padded length: the time per
// character should stay flat from 1,000 to 1,000,000 characters.
#include <benchmark/benchmark.h>

#include "common/Util.h"

namespace {

void LeftPad(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(qen::TUtil::LPad("1", len, "0"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LeftPad)->RangeMultiplier(10)->Range(1000, 1000000);

void RightPad(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(qen::TUtil::RPad("1", len, "0"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(RightPad)->RangeMultiplier(10)->Range(1000, 1000000);

}  // namespace
