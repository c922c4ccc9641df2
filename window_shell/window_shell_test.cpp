/*
 * Tests the window shell in its headless form, with each test starting from a freshly started
 * frame. They cover the exit mode, colours and clearing of the active window, and the scrolling of
 * full windows. They also cover focus on output, window states, the drawing selection and
 * properties, the About text and the status bar. Prompts are driven either without a terminal,
 * where the given answer is taken, or through a temporary file installed as the terminal with
 * set_terminal_for_testing.
 */
#include "window_shell/window_shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace window_shell {
namespace {

class WindowShellTest : public testing::Test {
 protected:
  void SetUp() override { start_frame("test"); }
  // Restores the real standard input before closing the answer file, so no prompt is left reading
  // a closed stream.
  void TearDown() override {
    set_terminal_for_testing(nullptr);
    if (answers_ != nullptr) std::fclose(answers_);
  }
  // Answers typed at a terminal.
  void type(const std::string& text) {
    // The answers are written, then rewound so that prompts read them from the start.
    answers_ = std::tmpfile();
    std::fputs(text.c_str(), answers_);
    std::rewind(answers_);
    set_terminal_for_testing(answers_);
  }
  std::FILE* answers_ = nullptr;
};

TEST_F(WindowShellTest, FrameStartsInExitModeOneWithoutWindows) {
  EXPECT_EQ(exit_mode(), 1);
  EXPECT_EQ(active_window(), frame_window);
  set_exit_mode(3);
  EXPECT_EQ(exit_mode(), 3);
  set_exit_mode(7);  // not a mode: ignored
  EXPECT_EQ(exit_mode(), 3);
}

TEST_F(WindowShellTest, ColoursAndClearApplyToTheActiveWindow) {
  open_window(12, "Graphics Output", false);
  open_window(11, "Text Output", false);
  // Neither window was opened with focus on output, so the frame stays active.
  EXPECT_EQ(active_window(), frame_window);  // focus-on-output off
  ASSERT_TRUE(focus_window(12));
  background_colour(1);
  clear_window();
  text_colour(15);
  ASSERT_TRUE(focus_window(11));
  background_colour(0);
  text_colour(16);  // outside the palette: ignored
  // The headless form echoes window lines on standard output, so output is captured to keep the
  // test log quiet.
  testing::internal::CaptureStdout();
  write_window_line(11, "line");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(window_snapshot(12)->background, 1);
  EXPECT_EQ(window_snapshot(12)->clear_count, 1);
  EXPECT_EQ(window_snapshot(11)->background, 0);
  // Text colour 15 is the snapshot default; the 16 set above was rejected.
  EXPECT_EQ(window_snapshot(11)->text, 15);
  EXPECT_EQ(window_snapshot(11)->lines.size(), 1u);
  focus_window(11);
  clear_window();
  EXPECT_TRUE(window_snapshot(11)->lines.empty());
  // No window has unit 5.
  EXPECT_FALSE(focus_window(5));
}

TEST_F(WindowShellTest, AFullWindowLetsItsOldestLinesScrollOut) {
  open_window(11, "Text Output", false);
  constexpr int written = 5003;  // three past the 5,000 lines a window keeps
  testing::internal::CaptureStdout();
  for (int i = 1; i <= written; ++i) write_window_line(11, "line " + std::to_string(i));
  testing::internal::GetCapturedStdout();
  const auto lines = window_snapshot(11)->lines;
  ASSERT_EQ(lines.size(), 5000u);
  EXPECT_EQ(lines.front(), "line 4");
  EXPECT_EQ(lines[2500], "line 2504");
  EXPECT_EQ(lines.back(), "line 5003");
}

TEST_F(WindowShellTest, FocusOnOutputActivatesTheWindowThatIsWritten) {
  open_window(11, "Text", true);
  open_window(12, "Graphics", false);
  // Unit 12 was opened without focus on output, so unit 11 stays active.
  EXPECT_EQ(active_window(), 11);
  focus_window(12);
  testing::internal::CaptureStdout();
  write_window_line(11, "x");
  // A written line also moves the focus back to unit 11, whose window has focus on output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "x\n");
  EXPECT_EQ(active_window(), 11);
}

TEST_F(WindowShellTest, WindowStateDrawingSelectionAndProperties) {
  WindowProperties p;
  // A fresh frame has frame_window as its drawing window, which has no properties.
  EXPECT_FALSE(window_properties(p));  // no drawing window yet
  // The fields are type, x, y, height and width, in that order.
  EXPECT_TRUE(set_window_state(frame_window, {1, 0, 0, 0, 0}));
  EXPECT_EQ(window_snapshot(frame_window)->state.type, 1);
  EXPECT_FALSE(set_window_state(12, {2, 0, 0, 0, 0}));
  open_window(12, "Graphics Output", false);
  EXPECT_TRUE(set_window_state(12, {2, 0, 0, 0, 0}));
  EXPECT_EQ(window_snapshot(12)->state.type, 2);
  EXPECT_FALSE(select_drawing_window(13));
  ASSERT_TRUE(select_drawing_window(12));
  EXPECT_EQ(active_window(), frame_window);  // drawing does not activate
  ASSERT_TRUE(window_properties(p));
  EXPECT_GT(p.width_pixels, 0);
  EXPECT_GT(p.height_pixels, 0);
  EXPECT_EQ(p.colours, 16);
  close_window(12);
  // Closing unit 12 sets the drawing selection back to frame_window.
  EXPECT_FALSE(window_properties(p));
}

TEST_F(WindowShellTest, AboutTextIsCutTo512Characters) {
  set_about_text(std::string(600, 'a'));
  EXPECT_EQ(about_text().size(), 512u);
}

TEST_F(WindowShellTest, QuestionsWithoutATerminalTakeTheGivenAnswer) {
  // On a real terminal the prompts would wait for the user, so the test runs only without one.
  if (isatty(STDIN_FILENO) == 1) GTEST_SKIP() << "standard input is a terminal";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ask_yes_no("Terminate Program?", true));
  EXPECT_FALSE(choose_file(11).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Both the question and the chooser's title and question appear on standard output with the
  // answer taken; nothing goes to standard error.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Terminate Program? Yes\nOpen: Select File for Unit 11\n"
            "A File Must be Selected\n\nTerminate Program? Yes\n");
}

TEST_F(WindowShellTest, FileChooserAsksAgainWhenTheUserWillNotTerminate) {
  // Cancel (empty name), answer No, then give a name.
  type("\nmaybe\nn\ncommand.txt  \n");
  testing::internal::CaptureStderr();
  // The answers are a cancel, "maybe", "n" for not terminating, and finally a name with trailing
  // spaces.
  const auto chosen = choose_file(11);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(chosen.has_value());
  // The trailing spaces of the typed name are removed.
  EXPECT_EQ(*chosen, "command.txt");
}

TEST_F(WindowShellTest, FileChooserCancelledAndTerminated) {
  // An empty name cancels and "y" terminates, so no name is returned.
  type("\ny\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(choose_file(11).has_value());
  testing::internal::GetCapturedStderr();
}

TEST_F(WindowShellTest, ExitPromptNamesTheExitCode) {
  type("yes\n");
  testing::internal::CaptureStderr();
  apply_exit_mode(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Program Terminated with exit code 1\nExit Window? [y/n] ");
  // Mode 2 closes at once, so no prompt is shown and no answer is read.
  set_exit_mode(2);
  testing::internal::CaptureStderr();
  apply_exit_mode(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(WindowShellTest, ExitPromptAnsweredNoKeepsTheFrameUntilItIsClosed) {
  type("n\n\n");
  testing::internal::CaptureStderr();
  apply_exit_mode(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Program Terminated with exit code 0\nExit Window? [y/n] "
            "Press Enter to close the frame.\n");
  // "n" answers the prompt and the empty line is the Enter that closes the frame.
  EXPECT_EQ(std::fgetc(answers_), EOF);  // both answers were taken
}

TEST_F(WindowShellTest, TheStatusBarSaysHowTheRunEnded) {
  show_run_end(0);
  EXPECT_EQ(status_text(), "Finished");
  // No error has been shown yet, so the exit code is reported.
  show_run_end(1);  // no message to show
  EXPECT_EQ(status_text(), "Run ended with an error (exit code 1)");
  // The '\r' becomes a space, and since an error is now shown, show_run_end keeps the message.
  show_run_error("Error in Backcalculation General Data File\rline 3");
  show_run_end(1);
  EXPECT_EQ(status_text(),
            "Run ended with an error: Error in Backcalculation General Data File line 3");
  // Starting again clears the status and the record of a shown error.
  start_frame("test");
  testing::internal::CaptureStderr();
  // Headless, the box writes the message on standard error, which is captured to keep the log
  // quiet.
  show_error_box("unit 2 does not exist");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status_text(), "Run ended with an error: unit 2 does not exist");
}

}  // namespace
}  // namespace window_shell
