/*
 * Checks each table value of realmach, intmach, solver_machine_constant and unit_number_constant.
 * It then runs every fatal path in a death-test child and matches the child's message and exit
 * code.
 */
#include "lsq_solver/machine_constants.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace lsq_solver {
namespace {

TEST(MachineConstants, RealAndSolverTables) {
  EXPECT_EQ(realmach(1), std::ldexp(1.0f, -126));
  EXPECT_EQ(realmach(2), 3.4028235e38f);
  EXPECT_EQ(realmach(3), std::ldexp(1.0f, -24));
  EXPECT_EQ(realmach(4), std::ldexp(1.0f, -23));
  EXPECT_EQ(realmach(5), 0.30103f);

  EXPECT_EQ(solver_machine_constant(1), std::ldexp(1.0f, -126));
  EXPECT_EQ(solver_machine_constant(2), std::ldexp(1.0f, -63));  // 1.0842022E-19
  EXPECT_EQ(solver_machine_constant(3), std::ldexp(1.0f, -23));
  // sqrt(2^-23) = 2^-11.5, rounded to float.
  EXPECT_EQ(solver_machine_constant(4), 3.4526698e-4f);
  EXPECT_EQ(solver_machine_constant(5), 1.8446743e19f);
  EXPECT_EQ(solver_machine_constant(6), 3.4028235e38f);
  // Indices outside 1..6, here 7 and 0, fall through to the default and return eta.
  EXPECT_EQ(solver_machine_constant(7), solver_machine_constant(1));
  EXPECT_EQ(solver_machine_constant(0), solver_machine_constant(1));
}

TEST(MachineConstants, IntegerAndUnitTables) {
  // The sixth entry is 1 although the table stores 4, because intmach overrides it.
  const std::array<std::int32_t, 16> expected{5,          6, 7,  6,    32,  1,  2,     31,
                                              2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  for (std::int32_t i = 1; i <= 16; ++i) EXPECT_EQ(intmach(i), expected[i - 1]) << i;
  // Through the map {2, 4, 1} these are units 6, 6 and 5.
  EXPECT_EQ(unit_number_constant(1), 6);
  EXPECT_EQ(unit_number_constant(2), 6);
  EXPECT_EQ(unit_number_constant(3), 5);
}

// The fatal paths end the process; each runs in a child.
TEST(MachineConstantsDeathTest, FatalPaths) {
  // The threadsafe style re-executes the test binary for each child instead of forking the current
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(realmach(6), testing::ExitedWithCode(0),
              "error    1 in(.|\n)*realmach - i out of bounds(.|\n)*stack dump(.|\n)*"
              "Stop - Program terminated.");
  EXPECT_EXIT(intmach(17), testing::ExitedWithCode(0),
              "error    1 in intmach - i out of bounds(.|\n)*Stop - Program terminated.");
  EXPECT_EXIT(unit_number_constant(4), testing::ExitedWithCode(0), "intmach - i out of bounds");
  // The guard is broken only inside the child, so the parent's table stays intact. The exit status
  // keeps 778 modulo 256.
  EXPECT_EXIT(
      {
        detail::realmach_guard_word() = 0;
        realmach(1);
      },
      testing::ExitedWithCode(778 % 256), "Return code 778");
  EXPECT_EXIT(
      {
        detail::intmach_guard_word() = 986;
        intmach(1);
      },
      testing::ExitedWithCode(777 % 256), "Return code 777");
}

}  // namespace
}  // namespace lsq_solver
