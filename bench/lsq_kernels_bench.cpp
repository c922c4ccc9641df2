// The solver's kernels at Korvadin's sizes: 10 residuals, 5 variables.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/qr_update.h"

namespace {

// n residuals are the rows of the Jacobian and p variables its columns.
constexpr std::int32_t n = 10;
constexpr std::int32_t p = 5;

std::array<float, n * p> sample_jacobian() {
  std::array<float, n * p> j{};
  for (std::int32_t c = 0; c < p; ++c) {
    for (std::int32_t i = 0; i < n; ++i) {
      // The matrix is stored column-major: column c starts at c * n.
      j[static_cast<std::size_t>(c * n + i)] = static_cast<float>(std::sin(1.3 * i + 0.7 * c * c));
    }
  }
  return j;
}

void BM_QrAddRows(benchmark::State& state) {
  const std::array<float, n* p> j0 = sample_jacobian();
  std::array<float, n * p> j{};
  std::array<float, n> y{};
  // A packed triangle of p(p + 1)/2 entries, 15 for p = 5.
  std::array<float, p*(p + 1) / 2> r{};
  std::array<float, p> qtr{};
  for (auto _ : state) {
    // The inputs are restored on every pass so that each call starts from the same Jacobian,
    // residuals and empty triangle.
    j = j0;
    y.fill(0.5f);
    r.fill(0.0f);
    qtr.fill(0.0f);
    lsq_solver::qr_add_rows(n, n, p, qtr, true, r, j, y);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_QrAddRows);

void BM_CholeskyAndSingularValueEstimate(benchmark::State& state) {
  std::array<float, p*(p + 1) / 2> a{};
  for (std::int32_t i = 1; i <= p; ++i) {
    for (std::int32_t k = 1; k <= i; ++k) {
      // packed_index counts from 1, hence the - 1. A diagonal of 4 against off-diagonals of 1/(i +
      // k) keeps the matrix diagonally dominant; row 5's off-diagonal sum is 1/6 + 1/7 + 1/8 +
      // 1/9, about 0.55, so the factorization has a positive definite input.
      a[static_cast<std::size_t>(lsq_solver::packed_index(i, k) - 1)] =
          (i == k) ? 4.0f : 1.0f / static_cast<float>(i + k);
    }
  }
  std::array<float, p*(p + 1) / 2> l{};
  std::array<float, p> x{};
  std::array<float, p> y{};
  for (auto _ : state) {
    // irc receives the factorization's return code on each pass, and it is not checked.
    std::int32_t irc = 0;
    lsq_solver::cholesky_packed(1, p, l, a, irc);
    benchmark::DoNotOptimize(lsq_solver::estimate_smallest_singular_value(p, l, x, y));
  }
}
BENCHMARK(BM_CholeskyAndSingularValueEstimate);

}  // namespace
