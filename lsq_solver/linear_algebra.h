// Compact linear algebra of the solver: vector kernels, packed triangles, Cholesky,
// QR by Householder reflections, 2x2 reflections and in-place permutations.
//
// All spans are 0-based views of 1-based vectors (x[0] is x(1)). A packed triangle
// holds the lower triangle of an order-p matrix row after row, element (i,j), j <= i,
// at position i(i-1)/2 + j; read column after column the same storage is the upper
// triangle R = L^T. Counts of 0 or less make every routine do nothing.
// Values are stored as float; every expression is evaluated in double.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

// 1-based position of element (i,j), j <= i, of a packed lower triangle.
constexpr std::int32_t packed_index(std::int32_t i, std::int32_t j) { return i * (i - 1) / 2 + j; }

// --- vectors --------------------------------------------------------------------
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

// --- packed triangles (x and y may be the same array where noted) ------------------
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

// --- reflections and QR -------------------------------------------------------------
// Returns the new first component; x, y, z describe the reflection taking (a, b) to
// (new a, 0).
float householder_2x2_make(float a, float b, float& x, float& y, float& z);
// Applies the reflection to the n pairs (u(i), v(i)).
void householder_2x2_apply(const std::int32_t& n, std::span<float> u, std::span<float> v, float x,
                           float y, float z);
// Moves column k of the packed upper triangle R to position p and restores the
// triangle with 2x2 reflections, which are applied to qtr too when havqtr is set;
// w holds p values of work.
void move_column_to_end(const std::int32_t& k, const std::int32_t& p, bool havqtr,
                        std::span<float> qtr, std::span<float> r, std::span<float> w);
// Moves column k of R to position m <= p, columns k+1..m one place forward, with
// qtr alongside; nothing when k >= m. The column goes by way of the end and the
// columns after m follow it, so that the reflections reach all p columns and R still
// factors the permuted Jacobian beyond m (a move at order m alone leaves them
// unrotated). w holds p values of work.
void move_column_to_position(const std::int32_t& k, const std::int32_t& m, const std::int32_t& p,
                             std::span<float> qtr, std::span<float> r, std::span<float> w);
// Folds the n rows of w (leading dimension nn, p columns) and their residual entries
// y into the packed upper triangle rmat and, when qtrset, into qtr = Q^T r.
void qr_add_rows(const std::int32_t& n, const std::int32_t& nn, const std::int32_t& p,
                 std::span<float> qtr, bool qtrset, std::span<float> rmat, std::span<float> w,
                 std::span<float> y);
// Applies the reflections stored on and below the diagonal of J's columns (leading
// dimension nn, n rows) to r: the first p, or |ierr| - 1 when ierr is not 0.
void apply_householder_columns(const std::int32_t& nn, const std::int32_t& n, const std::int32_t& p,
                               std::span<const float> j, std::span<float> r,
                               const std::int32_t& ierr);
// y := R^T x for R with diagonal d and strict upper triangle in the columns of u
// (leading dimension nn); y may be x.
void upper_triangle_times_vector(const std::int32_t& nn, const std::int32_t& p, std::span<float> y,
                                 std::span<const float> d, std::span<const float> u,
                                 std::span<const float> x);

}  // namespace lsq_solver
