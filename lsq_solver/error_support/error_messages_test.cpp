/*
 * Tests the error layer's state switch and every outcome of raiseerr. The error state is
 * process-wide, so a test that changes it in this process restores it before it ends. Each
 * death-test case runs in a child process, where stop_unless_resumed turns any verdict but resume
 * into a stop with exit code 0. The expected output is matched as a regular expression.
 */
#include "lsq_solver/error_support/error_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/process.h"

namespace lsq_solver {
namespace {

// The machine of this system, as the solver's machine constants give it.
constexpr MachineFacts facts{6, 1, 31, 24, 128, 53, 1024, 0.30103f};

// What the solver does with the layer's verdict: anything but resume ends the run
// with a plain stop.
void stop_unless_resumed(ErrorAction action) {
  if (action != ErrorAction::resume) runtime::stop_request();
}

TEST(ErrorState, ReturnsTheOldValueAndSetsOnRequest) {
  // At start the recovery mode is 2 and no error is current; a set returns the value it replaces.
  EXPECT_EQ(error_state(2, 0, 0), 2);
  EXPECT_EQ(error_state(1, 0, 0), 0);
  EXPECT_EQ(error_state(2, 1, 1), 2);
  EXPECT_EQ(error_state(2, 2, 1), 1);
  EXPECT_EQ(error_state(2, 0, 0), 2);
}

TEST(Raiseerr, RecoverableErrorReturnsInRecoveryModeOne) {
  error_state(2, 1, 1);
  EXPECT_EQ(raiseerr(facts, "a recoverable trouble", 21, 5, 1), ErrorAction::resume);
  // The resumed error stays current. Setting 0 clears it and returns 5, and the mode goes back to
  // 2 for the tests that follow.
  EXPECT_EQ(error_state(1, 0, 1), 5);
  error_state(2, 2, 1);
}

// The console unit drops the carriage-control character of every line.
TEST(RaiseerrDeathTest, EveryOtherPathPrintsAndStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string long_text(72, 'a');
  struct Case {
    std::string text;
    std::int32_t length, number, option;
    std::string pattern;
  };
  const std::vector<Case> cases{
      {"fatal trouble", 13, 3, 2,
       "error    3 in \n  fatal trouble\nstack dump(.|\n)*end of stack dump\n"
       "Stop - Program terminated."},
      {long_text + "bcd", 75, 4, 2, "error    4 in \n  a{72}\n"},
      {"x", 0, 1, 2, "error    1 in raiseerr - message length not positive.\nstack dump"},
      {"zero", 4, 0, 2,
       "error    2 in raiseerr - cannot have nerr=0\n\nthe current error message "
       "follows\n\n\n\nerror    0 in \n  zero\nstack dump"},
      {"bad option", 10, 9, 3,
       "error    4 in raiseerr - bad value for iopt(.|\n)*error    9 in \n  bad option\n"
       "stack dump"},
      {"not recovered", 13, 8, 1, "error    8 in \n  not recovered\nStop - Program terminated."},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(stop_unless_resumed(raiseerr(facts, c.text, c.length, c.number, c.option)),
                testing::ExitedWithCode(0), c.pattern)
        << c.text;
  }
  // The first error resumes in mode 1 but stays current, so the second one takes the
  // unrecovered-error path and prints both messages.
  EXPECT_EXIT(
      {
        error_state(2, 1, 1);
        stop_unless_resumed(raiseerr(facts, "first", 5, 1, 1));
        stop_unless_resumed(raiseerr(facts, "second", 6, 2, 1));
      },
      testing::ExitedWithCode(0),
      "error    3 in raiseerr - an unrecovered error followed by another error.\n\nthe "
      "previous and current error messages follow.\n\n\n\nerror    1 in \n  first\nerror    "
      "2 in \n  second\nstack dump");
}

}  // namespace
}  // namespace lsq_solver
