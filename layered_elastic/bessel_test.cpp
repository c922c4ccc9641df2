#include "layered_elastic/bessel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace layered_elastic {
namespace {

TEST(Bessel, SeriesUpTo16AgreesWithTheLibraryFunctions) {
  for (double x : {0.001, 0.5, 2.4048, 3.8317, 7.0, 12.5, 15.9, 16.0}) {
    SCOPED_TRACE(x);
    double j0 = 0;
    double j1 = 0;
    bessel_j0_j1(x, j0, j1);
    // The series stops once a term is at most 1e-5.
    EXPECT_NEAR(j0, std::cyl_bessel_j(0.0, x), 2e-5);
    EXPECT_NEAR(j1, std::cyl_bessel_j(1.0, x), 2e-5);
    EXPECT_EQ(bessel_j1_of_load(x), j1);
  }
}

TEST(Bessel, LeadingAsymptoticTermBeyond16) {
  for (double x : {16.000001, 20.0, 47.3, 300.0}) {
    SCOPED_TRACE(x);
    double j0 = 0;
    double j1 = 0;
    bessel_j0_j1(x, j0, j1);
    const double s = std::sqrt(2.0 / (3.141592f * x));
    EXPECT_NEAR(j0, s * std::cos(x - 0.785398f), 1e-15);
    EXPECT_NEAR(j1, s * std::sin(x - 0.785398f), 1e-15);
    EXPECT_NEAR(bessel_j1_of_load(x), j1, 1e-15);
    // The leading term alone is within about 1/(8x) of the true value.
    EXPECT_NEAR(j0, std::cyl_bessel_j(0.0, x), 0.2 * s / x);
  }
}

TEST(Bessel, ZeroDistanceWithoutEvaluation) {
  double j0 = 7;
  double j1 = 7;
  bessel_j0_j1(0.0, j0, j1);
  EXPECT_EQ(j0, 1.0);
  EXPECT_EQ(j1, 0.0);
}

}  // namespace
}  // namespace layered_elastic
