// Cost of rendering report lines: a detail-output row and a solver-report row.
#include <benchmark/benchmark.h>

#include "runtime/format_writer.h"

namespace {

void BM_RenderFixedRow(benchmark::State& state) {
  const runtime::FormatItems items("Calculated Moduli (ksi):", "\t", 512.25f, "\t", 41.5f, "\t",
                                   20.125f, "\t", 15.0f, "\t", 0.35f);
  for (auto _ : state) {
    // The "/" writes a blank line first. Inside the repeat group "\\" keeps the record open and
    // ":" ends the format when the items run out, so the five floats use five of the ten repeats.
    auto lines = runtime::render_format("(/,a,5(a1,f8.2,\\,:))", items.items());
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_RenderFixedRow);

void BM_RenderExponentRow(benchmark::State& state) {
  const runtime::FormatItems items(3, 1.25e-3, 0.5, 2.0e5);
  for (auto _ : state) {
    // 1X skips a column, I5 takes the integer, E16.6 the first double and 2E14.3 the last two.
    auto lines = runtime::render_format("(1X,I5,E16.6,2E14.3)", items.items());
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_RenderExponentRow);

}  // namespace
