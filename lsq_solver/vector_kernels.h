// Vector kernels of the solver: fills, copies, scaled sums, products, norms, rotations
// and permutations of vectors.
// All spans are 0-based views of 1-based vectors (x[0] is x(1)). Counts of 0 or
// less make every routine do nothing. Values are stored as float; every expression
// is evaluated in double.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// x(i) := a
void fill_vector(const std::int32_t& n, std::span<float> x, float a);
// x(i) := y(i)
void copy_vector(const std::int32_t& n, std::span<float> x, std::span<const float> y);
// ix(i) := iy(i)
void copy_integers(const std::int32_t& n, std::span<std::int32_t> ix,
                   std::span<const std::int32_t> iy);
// x(i) := a y(i)
void scale_vector(const std::int32_t& n, std::span<float> x, float a, std::span<const float> y);
// w(i) := a x(i) + y(i)
void add_scaled_vector(const std::int32_t& n, std::span<float> w, float a, std::span<const float> x,
                       std::span<const float> y);
// x(i) := y(i) z(i) for k >= 0, y(i) / z(i) for k < 0
void multiply_or_divide_vectors(const std::int32_t& n, std::span<float> x, std::span<const float> y,
                                std::span<const float> z, const std::int32_t& k);
// Sum of x(i) y(i) without the terms that would underflow.
float dot_product(const std::int32_t& n, std::span<const float> x, std::span<const float> y);
// Euclidean norm, scaled against overflow and underflow.
float vector_norm(const std::int32_t& n, std::span<const float> x);
// The value at k moves to n, x(k+1..n) one place forward; nothing when k >= n.
void rotate_reals_left(const std::int32_t& n, const std::int32_t& k, std::span<float> x);
void rotate_integers_left(const std::int32_t& n, const std::int32_t& k, std::span<std::int32_t> ix);
// x.out(i) := x.in(ip(i)) in place; ip is the same on return.
void permute_vector(const std::int32_t& n, std::span<std::int32_t> ip, std::span<float> x);
// ipi(ip(i)) := i
void invert_permutation(const std::int32_t& n, std::span<std::int32_t> ipi,
                        std::span<const std::int32_t> ip);

}  // namespace lsq_solver
