// links: qen_common
// Filling a template must take time linear in its length: the time per
// byte should stay flat as the template grows from 1 KiB to 1 MiB, both for
// text without placeholders and for text dense with them.
#include <benchmark/benchmark.h>

#include "common/Util.h"

namespace {

void PlainText(benchmark::State& state) {
  const std::string fmt(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(qen::FormatSQL(fmt, {}));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PlainText)->Range(1 << 10, 1 << 20);

void DensePlaceholders(benchmark::State& state) {
  std::string fmt;
  while (fmt.size() < static_cast<size_t>(state.range(0))) fmt += "[A] = {0:s} AND [B] = {1:n2} OR ";
  const std::vector<qen::Variant> values{"it's", 12.5};
  for (auto _ : state) benchmark::DoNotOptimize(qen::FormatSQL(fmt, values));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fmt.size()));
}
BENCHMARK(DensePlaceholders)->Range(1 << 10, 1 << 20);

void UnclosedBrace(benchmark::State& state) {
  // The error message copies the rest of the template once, not per brace.
  const std::string fmt = std::string(static_cast<size_t>(state.range(0)), 'x') + "{0";
  for (auto _ : state) {
    try {
      qen::FormatSQL(fmt, {1});
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}
BENCHMARK(UnclosedBrace)->Range(1 << 10, 1 << 20);

}  // namespace
