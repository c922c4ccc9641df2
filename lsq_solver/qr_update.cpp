/*
 * Builds and applies 2x2 Householder reflections, uses them to move a column of the packed upper
 * triangle R while keeping it triangular, and folds new rows of a column-major block w with
 * residuals y into R and qtr. qr_add_rows treats each column either by combining row i of R with
 * the remaining rows when R(i,i) is nonzero, or by a Householder reflection of the remaining rows
 * when it is zero; that reflection leaves its vector in w and consumes one row.
 * apply_householder_columns replays the stored vectors on a residual vector, and
 * upper_triangle_times_vector multiplies by R^T, reading R's strict upper part from the same
 * columns. The limits in qr_limits are file-level state shared by all calls and filled lazily.
 */
#include "lsq_solver/qr_update.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lsq_solver/machine_constants.h"
#include "lsq_solver/packed_triangle.h"
#include "lsq_solver/vector_kernels.h"

namespace lsq_solver {
namespace {

// 1-based index to 0-based offset.
std::size_t ix(std::int32_t i) { return static_cast<std::size_t>(i - 1); }
// 0-based offset of element (i,j), i <= j, of the packed upper triangle R.
std::size_t rx(std::int32_t i, std::int32_t j) { return ix(packed_index(j, i)); }

// Caches of qr_add_rows, filled at first use.
struct QrLimits {
  // A non-positive tiny or bigrt marks its group as not yet filled; the second group is filled
  // only when a zero diagonal first needs a Householder reflection.
  float tiny = 0.0f;
  float big = 0.0f;
  float bigrt = -1.0f;
  float tinyrt = 0.0f;
};
QrLimits qr_limits;

}  // namespace

// Dividing a and b by c = |a| + |b| keeps the squared sum from overflowing; t takes the sign
// opposite to a, so a1 - t adds magnitudes, and the return is t c = -sign(a) hypot(a,b), with a =
// 0 treated as non-positive. Example (3, 4): c = 7, t = -5/7, a1 = 8/7, z = 0.5, x = -1.6, y =
// -0.8, returning -5.
float householder_2x2_make(float a, float b, float& x, float& y, float& z) {
  // Zero x, y, z make householder_2x2_apply leave every pair unchanged; a is returned as it is,
  // even when negative.
  if (b == 0.0f) {
    x = 0.0f;
    y = 0.0f;
    z = 0.0f;
    return a;
  }
  const float c = static_cast<float>(std::fabs(static_cast<double>(a)) + std::fabs(b));
  float a1 = static_cast<float>(static_cast<double>(a) / c);
  const float b1 = static_cast<float>(static_cast<double>(b) / c);
  float t =
      static_cast<float>(std::sqrt(static_cast<double>(a1) * a1 + static_cast<double>(b1) * b1));
  if (a1 > 0.0f) t = -t;
  a1 = static_cast<float>(static_cast<double>(a1) - t);
  z = static_cast<float>(static_cast<double>(b1) / a1);
  x = static_cast<float>(static_cast<double>(a1) / t);
  y = static_cast<float>(static_cast<double>(b1) / t);
  return static_cast<float>(static_cast<double>(t) * c);
}

// Each pair becomes (u + t, v + t z) with t = x u + y v; for the (3, 4) reflection t = -1.6*3 -
// 0.8*4 = -8, giving (-5, 0).
void householder_2x2_apply(const std::int32_t& n, std::span<float> u, std::span<float> v, float x,
                           float y, float z) {
  for (std::int32_t i = 1; i <= n; ++i) {
    const float t =
        static_cast<float>(static_cast<double>(x) * u[ix(i)] + static_cast<double>(y) * v[ix(i)]);
    u[ix(i)] = static_cast<float>(static_cast<double>(u[ix(i)]) + t);
    v[ix(i)] = static_cast<float>(static_cast<double>(v[ix(i)]) + static_cast<double>(t) * z);
  }
}

// Each step j shifts column j+1 one place forward; its entries in rows j and j+1 form a 2x2 bulge,
// which a reflection folds onto row j, passing it on to the later columns and to qtr. The saved
// column, zero below row k, is carried through the same reflections in wj and written as column p
// at the end.
void move_column_to_end(const std::int32_t& k, const std::int32_t& p, bool havqtr,
                        std::span<float> qtr, std::span<float> r, std::span<float> w) {
  if (k >= p) return;
  for (std::int32_t i = 1; i <= k; ++i) w[ix(i)] = r[rx(i, k)];
  float wj = w[ix(k)];
  for (std::int32_t j = k; j < p; ++j) {
    const std::int32_t j1 = j + 1;
    // Reflections of rows j and j+1 do not touch the rows above, so those entries only shift.
    for (std::int32_t i = 1; i < j; ++i) r[rx(i, j)] = r[rx(i, j1)];
    const float a = r[rx(j, j1)];
    const float b = r[rx(j1, j1)];
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // A zero b leaves the pair already triangular; x, y and z stay zero, so w(j) receives wj
    // unchanged and wj becomes 0.
    if (b == 0.0f) {
      r[rx(j, j)] = a;
    } else {
      r[rx(j, j)] = householder_2x2_make(a, b, x, y, z);
      for (std::int32_t col = j + 2; col <= p; ++col) {
        householder_2x2_apply(1, r.subspan(rx(j, col), 1), r.subspan(rx(j1, col), 1), x, y, z);
      }
      if (havqtr) householder_2x2_apply(1, qtr.subspan(ix(j), 1), qtr.subspan(ix(j1), 1), x, y, z);
    }
    // The reflection applied to the pair (wj, 0): w(j) takes wj + x wj and the part t z moves on
    // to row j+1.
    const float t = static_cast<float>(static_cast<double>(x) * wj);
    w[ix(j)] = static_cast<float>(static_cast<double>(wj) + t);
    wj = static_cast<float>(static_cast<double>(t) * z);
  }
  w[ix(p)] = wj;
  // Rows 1..k-1 of w still hold the saved entries, since no reflection reaches rows above k.
  for (std::int32_t i = 1; i <= p; ++i) r[rx(i, p)] = w[ix(i)];
}

void move_column_to_position(const std::int32_t& k, const std::int32_t& m, const std::int32_t& p,
                             std::span<float> qtr, std::span<float> r, std::span<float> w) {
  if (k >= m) return;
  // Trace k = 2, m = 3, p = 5: the first move gives order 1,3,4,5,2; two moves of position 3 to
  // the end give 1,3,5,2,4 and then 1,3,2,4,5. When m = p the loop runs zero times.
  move_column_to_end(k, p, true, qtr, r, w);
  for (std::int32_t c = m; c < p; ++c) move_column_to_end(m, p, true, qtr, r, w);
}

void qr_add_rows(const std::int32_t& n, const std::int32_t& nn, const std::int32_t& p,
                 std::span<float> qtr, bool qtrset, std::span<float> rmat, std::span<float> w,
                 std::span<float> y) {
  if (n <= 0 || p <= 0) return;
  // Raising tiny to 1/big when their product is below 1 keeps 1/tiny no larger than big.
  if (!(qr_limits.tiny > 0.0f)) {
    qr_limits.tiny = solver_machine_constant(1);
    qr_limits.big = solver_machine_constant(6);
    if (static_cast<double>(qr_limits.tiny) * qr_limits.big < 1.0) {
      qr_limits.tiny = static_cast<float>(1.0 / qr_limits.big);
    }
  }
  // Column j of w from row k on, nk values.
  std::int32_t k = 1;
  // k is the first row of w not yet consumed and nk = n - k + 1; both change only after a
  // Householder step for a zero diagonal, which needs nk > 1, so nk never drops below 1.
  std::int32_t nk = n;
  const auto column = [&](std::int32_t j) {
    return w.subspan(static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nn) + ix(k),
                     static_cast<std::size_t>(nk));
  };
  const auto wk = [&](std::int32_t j) -> float& {
    return w[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nn) + ix(k)];
  };

  for (std::int32_t i = 1; i <= p; ++i) {
    float t = (nk <= 1) ? std::fabs(wk(i)) : vector_norm(nk, column(i));
    // Nothing of this column is left to fold in.
    if (t < qr_limits.tiny) continue;
    float ri = rmat[rx(i, i)];

    // Row i of R and the nk rows are combined by a reflection with vector (ri + t, w(k..n, i)); R
    // absorbs the result, so no row is consumed, and column i of w is not read again.
    if (ri != 0.0f) {
      const double ari = std::fabs(static_cast<double>(ri));
      // Dividing by the larger operand avoids overflow: ri = 3 and t = 4 give q = 0.75 and t = 4 *
      // 1.25 = 5.
      if (ari > t) {
        const double q = t / ari;
        t = static_cast<float>(ari * std::sqrt(1.0 + q * q));
      } else {
        const double q = ari / t;
        t = static_cast<float>(t * std::sqrt(1.0 + q * q));
      }
      // t takes the sign of ri so that ri + t adds magnitudes; R(i,i) becomes -t.
      if (ri < 0.0f) t = -t;
      ri = static_cast<float>(static_cast<double>(ri) + t);
      rmat[rx(i, i)] = -t;
      const float s = static_cast<float>(-static_cast<double>(ri) / t);

      if (nk > 1) {
        const std::span<float> wi = column(i);
        // Dividing the column by ri + t turns each update into one dot product: with s = -(ri +
        // t)/t, R(i,j) gains s (R(i,j) + w_i . w_j) and column j gains that amount times w_i.
        scale_vector(nk, wi, static_cast<float>(1.0 / ri), wi);
        const std::span<float> yk = y.subspan(ix(k), static_cast<std::size_t>(nk));
        if (qtrset) {
          t = static_cast<float>(s * (static_cast<double>(qtr[ix(i)]) + dot_product(nk, yk, wi)));
          qtr[ix(i)] = static_cast<float>(static_cast<double>(qtr[ix(i)]) + t);
        }
        // qtr(i) is final, and y is no longer needed after the last column.
        if (i == p) return;
        if (qtrset) add_scaled_vector(nk, yk, t, wi, yk);
        for (std::int32_t j = i + 1; j <= p; ++j) {
          const float rj = rmat[rx(i, j)];
          const std::span<float> wj = column(j);
          t = static_cast<float>(s * (static_cast<double>(rj) + dot_product(nk, wj, wi)));
          add_scaled_vector(nk, wj, t, wi, wj);
          rmat[rx(i, j)] = static_cast<float>(static_cast<double>(rj) + t);
        }
      } else {
        const float wi = static_cast<float>(static_cast<double>(wk(i)) / ri);
        wk(i) = wi;
        if (qtrset) {
          t = static_cast<float>(
              s * (static_cast<double>(qtr[ix(i)]) + static_cast<double>(y[ix(k)]) * wi));
          qtr[ix(i)] = static_cast<float>(static_cast<double>(qtr[ix(i)]) + t);
        }
        if (i == p) return;
        if (qtrset) y[ix(k)] = static_cast<float>(static_cast<double>(t) * wi + y[ix(k)]);
        for (std::int32_t j = i + 1; j <= p; ++j) {
          const float rj = rmat[rx(i, j)];
          t = static_cast<float>(s * (static_cast<double>(wk(j)) * wi + rj));
          wk(j) = static_cast<float>(static_cast<double>(wk(j)) + static_cast<double>(t) * wi);
          rmat[rx(i, j)] = static_cast<float>(static_cast<double>(rj) + t);
        }
      }
      continue;
    }

    if (nk <= 1) {
      // The single remaining row becomes row i of R.
      for (std::int32_t j = i; j <= p; ++j) rmat[rx(i, j)] = wk(j);
      if (qtrset) qtr[ix(i)] = y[ix(k)];
      // Zeroing the slot leaves a zero vector in column i at row k, so a replay that reads column
      // i from that row leaves the matching entry of r unchanged.
      wk(i) = 0.0f;
      return;
    }

    // A Householder reflection of rows k.. of column i; its vector stays in w with
    // squared norm 2.
    float wi = wk(i);
    if (!(qr_limits.bigrt > 0.0f)) {
      qr_limits.bigrt = solver_machine_constant(5);
      qr_limits.tinyrt = solver_machine_constant(2);
    }
    float s = 0.0f;
    // Inside the range the product t wi is formed directly; outside it the two square roots are
    // taken apart so the product cannot overflow or underflow. Example: wi = 3 and t = 5 give wi =
    // 8 and s = sqrt(40), and the vector (8, rest)/s has squared norm (64 + 16)/40 = 2.
    if (qr_limits.tinyrt < t && t < qr_limits.bigrt) {
      if (wi < 0.0f) t = -t;
      wi = static_cast<float>(static_cast<double>(wi) + t);
      s = static_cast<float>(std::sqrt(static_cast<double>(t) * wi));
    } else {
      s = static_cast<float>(std::sqrt(static_cast<double>(t)));
      // sqrt(t) was taken before the sign change; t and wi are then both negative, so -wi is
      // positive.
      if (wi < 0.0f) {
        t = -t;
        wi = static_cast<float>(static_cast<double>(wi) + t);
        s = static_cast<float>(s * std::sqrt(-static_cast<double>(wi)));
      } else {
        wi = static_cast<float>(static_cast<double>(wi) + t);
        s = static_cast<float>(s * std::sqrt(static_cast<double>(wi)));
      }
    }
    wk(i) = wi;
    const std::span<float> wcol = column(i);
    for (float& e : wcol) e = static_cast<float>(static_cast<double>(e) / s);
    rmat[rx(i, i)] = -t;
    if (qtrset) {
      const std::span<float> yk = y.subspan(ix(k), static_cast<std::size_t>(nk));
      // With squared norm 2, subtracting (y . u) u applies the reflection I - u u^T; qtr(i) then
      // takes row k of the reflected y.
      const float c = -dot_product(nk, yk, wcol);
      add_scaled_vector(nk, yk, c, wcol, yk);
      qtr[ix(i)] = y[ix(k)];
    }
    if (i == p) return;
    for (std::int32_t j = i + 1; j <= p; ++j) {
      const std::span<float> wj = column(j);
      const float c = -dot_product(nk, wj, wcol);
      add_scaled_vector(nk, wj, c, wcol, wj);
      // After the reflection, row k of column j is row i of R; it also stays in w, where it
      // remains once k moves past it.
      rmat[rx(i, j)] = wk(j);
    }
    // Row k now lives in R and is dropped from the remaining rows.
    ++k;
    --nk;
  }
}

void apply_householder_columns(const std::int32_t& nn, const std::int32_t& n, const std::int32_t& p,
                               std::span<const float> j, std::span<float> r,
                               const std::int32_t& ierr) {
  // ierr = -3, for example, replays two reflections.
  const std::int32_t count = (ierr != 0) ? std::abs(ierr) - 1 : p;
  // Each step sets r := r - (u . r) u with u read from row l of column l, n - l + 1 values; the
  // loop stops once l exceeds n.
  for (std::int32_t l = 1; l <= count; ++l) {
    const std::int32_t length = n - l + 1;
    if (length <= 0) return;
    const std::span<const float> u =
        j.subspan(static_cast<std::size_t>(l - 1) * static_cast<std::size_t>(nn) + ix(l),
                  static_cast<std::size_t>(length));
    const std::span<float> rl = r.subspan(ix(l), static_cast<std::size_t>(length));
    const float t = -dot_product(length, u, rl);
    add_scaled_vector(length, rl, t, u, rl);
  }
}

// y(i) = d(i) x(i) plus the dot product of rows 1..i-1 of column i of u with x(1..i-1). Going from
// the last i down lets y share storage with x, since y(i) reads only x(1..i), none of which has
// been overwritten yet.
void upper_triangle_times_vector(const std::int32_t& nn, const std::int32_t& p, std::span<float> y,
                                 std::span<const float> d, std::span<const float> u,
                                 std::span<const float> x) {
  // Every one of the p columns of R has its strict upper part within the nn rows
  // of u, so all p entries are formed, also when nn equals p.
  const std::int32_t pl = std::min(nn, p);
  for (std::int32_t i = pl; i >= 1; --i) {
    float t = static_cast<float>(static_cast<double>(x[ix(i)]) * d[ix(i)]);
    if (i > 1) {
      const std::span<const float> ui =
          u.subspan(static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(nn),
                    static_cast<std::size_t>(i - 1));
      t = static_cast<float>(static_cast<double>(t) + dot_product(i - 1, ui, x));
    }
    y[ix(i)] = t;
  }
}

}  // namespace lsq_solver
