// Packed triangles of the solver: products, solves, Cholesky and symmetric
// permutations and scalings. A packed triangle holds the lower triangle of an
// order-p matrix row after row, element (i,j), j <= i, at position i(i-1)/2 + j;
// read column after column the same storage is the upper triangle R = L^T.
// All spans are 0-based views of 1-based vectors (x[0] is x(1)). Counts of 0 or
// less make every routine do nothing. Values are stored as float; every expression
// is evaluated in double.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// 1-based position of element (i,j), j <= i, of a packed lower triangle.
constexpr std::int32_t packed_index(std::int32_t i, std::int32_t j) { return i * (i - 1) / 2 + j; }

// H.out(i,j) := H.in(ip(i), ip(j)) in place; ip is the same on return.
void permute_symmetric_packed(const std::int32_t& p, std::span<std::int32_t> ip,
                              std::span<float> h);
// x := L y (x may be y)
void lower_times_vector(const std::int32_t& n, std::span<float> x, std::span<const float> l,
                        std::span<const float> y);
// x := L^-1 y (x may be y)
void solve_lower(const std::int32_t& n, std::span<float> x, std::span<const float> l,
                 std::span<const float> y);
// x := L^-T y (x may be y)
void solve_lower_transposed(const std::int32_t& n, std::span<float> x, std::span<const float> l,
                            std::span<const float> y);
// x := L^T y (x may be y)
void lower_transposed_times_vector(const std::int32_t& n, std::span<float> x,
                                   std::span<const float> l, std::span<const float> y);
// A := L L^T, lower triangle (A may be L)
void lower_times_own_transpose(const std::int32_t& n, std::span<float> a, std::span<const float> l);
// y := S x for a packed symmetric S
void symmetric_times_vector(const std::int32_t& p, std::span<float> y, std::span<const float> s,
                            std::span<const float> x);
// X := D Y D, D = diag(z) for k >= 0, diag(1/z) for k < 0
void scale_symmetric_packed(const std::int32_t& n, std::span<float> x, std::span<const float> y,
                            std::span<const float> z, const std::int32_t& k);
// X := diag(y) Z for k >= 0, diag(1/y) Z for k < 0 (packed lower triangles)
void diagonal_power_times_lower(const std::int32_t& n, std::span<float> x, std::span<const float> y,
                                std::span<const float> z, const std::int32_t& k);
// Rows first_row..n of the Cholesky factor of A (A may be L). irc = 0, or the first
// row whose reduced diagonal t <= 0; t is then left in L(irc,irc).
void cholesky_packed(const std::int32_t& first_row, const std::int32_t& n, std::span<float> l,
                     std::span<const float> a, std::int32_t& irc);
// Estimate of the smallest singular value of L (p >= 1); x and y are p-value work
// vectors and may be the same array. 0 when a diagonal entry is zero.
float estimate_smallest_singular_value(const std::int32_t& p, std::span<const float> l,
                                       std::span<float> x, std::span<float> y);

}  // namespace lsq_solver
