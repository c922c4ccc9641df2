/*
 * Exercises the vector kernels through their 0-based span views on small hand-worked inputs. The
 * cases cover underflow dropping in dot_product, overflow- and underflow-prone inputs and zero
 * patterns in vector_norm, aliasing of output and input in the elementwise routines, and cycle
 * handling in permute_vector, checked by undoing each permutation with its inverse.
 */
#include "lsq_solver/vector_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace lsq_solver {
namespace {

TEST(DotProduct, DropsTermsThatWouldUnderflow) {
  const std::array<float, 3> tiny{1e-20f, -2e-20f, 3e-20f};
  // Every product here is tiny enough to be dropped, so the sum is exactly zero.
  EXPECT_EQ(dot_product(3, tiny, tiny), 0.0f);

  const std::array<float, 3> small{1e-10f, 2e-10f, 3e-10f};
  const double expected = 1e-20 * (1.0 + 4.0 + 9.0);
  EXPECT_NEAR(dot_product(3, small, small), expected, 1e-6 * expected);

  // A large factor keeps its product even when the other is tiny.
  const std::array<float, 1> big{1e10f};
  const std::array<float, 1> very_small{1e-25f};
  // Kept because the magnitude of big exceeds 1, which skips the underflow checks.
  EXPECT_NEAR(dot_product(1, big, very_small), 1e-15, 1e-21);
  EXPECT_EQ(dot_product(0, big, big), 0.0f);
}

TEST(VectorNorm, Cases) {
  struct Case {
    std::vector<float> x;
    double expected;
  };
  // The leading zeros in the first three cases take the early first-nonzero and last-only paths;
  // {3e30, 4e30} would overflow float if squared directly and {3e-30, -4e-30} would underflow.
  const std::vector<Case> cases{
      {{0.0f, 0.0f, 3.0f, 4.0f}, 5.0},
      {{0.0f, 0.0f, 0.0f}, 0.0},
      {{0.0f, -0.0f, 2.0f}, 2.0},
      {{-7.0f}, 7.0},
      {{3.0f, 4.0f, 0.0f}, 5.0},
      // Neither overflows nor underflows in the squares.
      {{3e30f, 4e30f}, 5e30},
      {{3e-30f, -4e-30f}, 5e-30},
      {{1.0f, 1e-25f}, 1.0},
  };
  for (const Case& c : cases) {
    const auto n = static_cast<std::int32_t>(c.x.size());
    EXPECT_NEAR(vector_norm(n, c.x), c.expected, 1e-6 * c.expected) << c.x.size();
  }
  // A count of zero returns 0 regardless of the span's contents.
  EXPECT_EQ(vector_norm(0, cases[0].x), 0.0f);
}

TEST(VectorKernels, ElementwiseOperationsInPlace) {
  std::array<float, 3> x{1.0f, 2.0f, 3.0f};
  const std::array<float, 3> y{4.0f, 5.0f, 8.0f};
  // The output aliases the last input: x := 2 y + x gives (9, 12, 19).
  add_scaled_vector(3, x, 2.0f, y, x);
  EXPECT_EQ(x, (std::array<float, 3>{9.0f, 12.0f, 19.0f}));
  scale_vector(3, x, 0.5f, x);
  EXPECT_EQ(x, (std::array<float, 3>{4.5f, 6.0f, 9.5f}));
  multiply_or_divide_vectors(3, x, x, y, -1);
  EXPECT_EQ(x, (std::array<float, 3>{4.5f / 4.0f, 6.0f / 5.0f, 9.5f / 8.0f}));
  // k = 0 multiplies, undoing the division up to rounding, hence the float tolerance.
  multiply_or_divide_vectors(3, x, x, y, 0);
  EXPECT_FLOAT_EQ(x[1], 6.0f);
  // Only the first two positions change; x[2] keeps 9.5.
  fill_vector(2, x, -1.0f);
  EXPECT_EQ(x, (std::array<float, 3>{-1.0f, -1.0f, 9.5f}));
  copy_vector(3, x, y);
  EXPECT_EQ(x, y);
  std::array<std::int32_t, 3> ix{};
  copy_integers(3, ix, std::array<std::int32_t, 3>{7, 8, 9});
  EXPECT_EQ(ix, (std::array<std::int32_t, 3>{7, 8, 9}));
}

TEST(Rotate, MovesPositionKToTheEnd) {
  std::array<float, 4> x{1.0f, 2.0f, 3.0f, 4.0f};
  // The value at position 2 moves to the end and positions 3 and 4 shift forward by one.
  rotate_reals_left(4, 2, x);
  EXPECT_EQ(x, (std::array<float, 4>{1.0f, 3.0f, 4.0f, 2.0f}));
  rotate_reals_left(4, 4, x);
  rotate_reals_left(4, 5, x);
  EXPECT_EQ(x, (std::array<float, 4>{1.0f, 3.0f, 4.0f, 2.0f}));
  std::array<std::int32_t, 4> ix{1, 2, 3, 4};
  rotate_integers_left(4, 1, ix);
  EXPECT_EQ(ix, (std::array<std::int32_t, 4>{2, 3, 4, 1}));
}

TEST(Permutations, PermuteInPlaceAndInvert) {
  const std::vector<std::vector<std::int32_t>> lists{
      {1, 2, 3, 4, 5}, {2, 3, 1, 5, 4}, {5, 4, 3, 2, 1}, {3, 1, 2, 4, 5}, {2, 5, 4, 1, 3}};
  for (const auto& list : lists) {
    std::vector<std::int32_t> ip = list;
    std::vector<float> x{10.0f, 20.0f, 30.0f, 40.0f, 50.0f};
    const std::vector<float> original = x;
    permute_vector(5, ip, x);
    // ip must come back unchanged despite the negation marks left during the permutation.
    EXPECT_EQ(ip, list);
    for (std::size_t i = 0; i < 5; ++i) {
      // E.g. {3, 1, 2, 4, 5} gives x = (30, 10, 20, 40, 50).
      EXPECT_EQ(x[i], original[static_cast<std::size_t>(list[i] - 1)]);
    }
    std::vector<std::int32_t> inverse(5);
    invert_permutation(5, inverse, ip);
    permute_vector(5, inverse, x);
    EXPECT_EQ(x, original);
  }
}

}  // namespace
}  // namespace lsq_solver
