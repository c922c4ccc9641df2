// Reflections and QR of the solver: 2x2 Householder reflections, column moves that
// keep a packed upper triangle R a factor, rows folded into R and Q^T r, and the
// products with a stored factorisation.
// All spans are 0-based views of 1-based vectors (x[0] is x(1)). Counts of 0 or
// less make every routine do nothing. Values are stored as float; every expression
// is evaluated in double.
#pragma once

#include <cstdint>
#include <span>

namespace lsq_solver {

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
