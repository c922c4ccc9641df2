/*
 * Checks the dump's text for a fresh stack, for a heading with a broken slot, and for one
 * hand-built allocation record. The tests write through detail::storage_stack_units and restore
 * the units afterwards, because the stack is one global shared by every test. The expected text
 * shows that the leading control character of each format never reaches the output.
 */
#include "lsq_solver/error_support/storage_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lsq_solver {
namespace {

// The machine of this system, as the solver's machine constants give it.
constexpr MachineFacts facts{6, 1, 31, 24, 128, 53, 1024, 0.30103f};

// With the default 1000-unit stack only the heading is in use, so current and maximum use are both
// 10.
TEST(StackDump, FreshStack) {
  testing::internal::CaptureStderr();
  stack_dump(facts);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "stack dump\n"
            "storage parameters\n"
            "logical                1 storage units\n"
            "integer                1 storage units\n"
            "real                   1 storage units\n"
            "double precision       2 storage units\n"
            "complex                2 storage units\n"
            "stack statistics\n"
            "stack size               1000\n"
            "maximum stack used         10\n"
            "current stack used         10\n"
            "number of allocations       0\n"
            "end of stack dump\n");
}

TEST(StackDump, OverwrittenHeadingGivesTheUnstructuredDump) {
  const std::span<std::int32_t> units = detail::storage_stack_units();
  testing::internal::CaptureStderr();
  stack_dump(facts);  // initialises the stack
  testing::internal::GetCapturedStderr();
  // units[4] is unit 5, the heading-size slot; any value but 10 fails the heading check.
  const std::int32_t kept = units[4];
  units[4] = 11;
  testing::internal::CaptureStderr();
  stack_dump(facts);
  const std::string out = testing::internal::GetCapturedStderr();
  units[4] = kept;
  EXPECT_NE(out.find("stack heading is overwritten\nunstructured dump of the default stack "
                     "follows\nlogical stack\n"),
            std::string::npos)
      << out;
  for (const char* part : {"integer stack", "real stack", "double precision stack", "complex stack",
                           "end of stack dump"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part;
  }
  // The zero tail of the stack is shortened to a marker and its last line.
  EXPECT_NE(out.find("     **         **\n"), std::string::npos) << out;
}

TEST(StackDump, WalksTheAllocationRecords) {
  const std::span<std::int32_t> units = detail::storage_stack_units();
  testing::internal::CaptureStderr();
  stack_dump(facts);  // initialises the stack
  testing::internal::GetCapturedStderr();
  const std::vector<std::int32_t> kept(units.begin(), units.begin() + 16);
  // One integer allocation of three values: data, then its type and the use before it.
  units[0] = 1;
  units[1] = 15;
  units[2] = 15;
  units[10] = 4;
  units[11] = 5;
  units[12] = 6;
  units[13] = 2;
  units[14] = 10;
  testing::internal::CaptureStderr();
  stack_dump(facts);
  const std::string walked = testing::internal::GetCapturedStderr();
  // Type 9 fails read_allocation, so the walk stops at once and dumps the 15 units below top.
  units[13] = 9;  // a record of no known type
  testing::internal::CaptureStderr();
  stack_dump(facts);
  const std::string broken = testing::internal::GetCapturedStderr();
  // Restores the 16 changed units so later tests see the default heading again.
  std::copy(kept.begin(), kept.end(), units.begin());

  EXPECT_NE(walked.find("number of allocations       1\n"
                        "allocation =      1,          pointer =     11,          type integer\n"
                        "      1          4          5          6\n"
                        "end of stack dump\n"),
            std::string::npos)
      << walked;
  EXPECT_NE(broken.find("stack partially overwritten\nunstructured dump of remaining stack "
                        "follows\nlogical stack\n"),
            std::string::npos)
      << broken;
}

}  // namespace
}  // namespace lsq_solver
