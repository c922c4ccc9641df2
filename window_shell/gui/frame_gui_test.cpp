// The frame and its dialogs in real windows: Bralvine's text window, the exit prompt
// with a window open, the file chooser, and a batch run on a desktop.
#include "window_shell/gui/gui_test_support.h"

namespace gui_test {
namespace {

using FrameGui = GuiTest;

// The leftmost column of `b` that holds a pixel of `colour`, or -1.
int first_column(const Screen& s, Rgb colour, const Box& b) {
  for (int x = b.x; x < b.right(); ++x)
    if (s.count(colour, {x, b.y, 1, b.h}) > 0) return x;
  return -1;
}

TEST_P(FrameGui, BralvinesTextWindowFillsItsFrameAndScrollsSideways) {
  copy_example("bralvine");
  start(BRALVINE_EXE, {"bralvine.cmd"});
  wait_finished("Bralvine");
  const std::string id = frame("Bralvine");
  EXPECT_EQ(property(id, "WM_CLASS"), "\"bralvine\", \"Bralvine\"");
  const Box frame_box = geometry(id);
  if (window_manager()) {
    EXPECT_GE(frame_box.y, 10);  // the title bar lies on the screen
  }
  // "Bralvine Output", opened without a size, fills the frame: black but for its
  // text and its scroll bars.
  const Box content = filling_child_content(frame_box);
  const Screen screen = screenshot("bralvine");
  EXPECT_GT(screen.count(black, content), content.area() * 4 / 5);
  EXPECT_GT(screen.count(white, content), 1000);
  EXPECT_EQ(wait_exit(0ms), -1);  // exit mode 3: still open

  // In a narrow frame the long lines scroll sideways.
  x("xdotool windowsize " + id + " 360 400");
  ASSERT_TRUE(eventually([&] { return geometry(id).w == 360; }, 10s));
  const Box narrow = filling_child_content(geometry(id));
  const Box text{narrow.x, narrow.y, narrow.w - 20, narrow.h - 20};  // less the scroll bars
  int before = -1;
  ASSERT_TRUE(eventually(
      [&] {
        before = first_column(screenshot("narrow"), white, text);
        return before > text.x + 40;  // the lines' leading blanks
      },
      5s));
  x("xdotool mousemove " + std::to_string(text.x + text.w / 2) + " " +
    std::to_string(text.y + text.h / 2) + " click --repeat 10 7");
  EXPECT_TRUE(eventually(
      [&] { return first_column(screenshot("scrolled"), white, text) < before - 10; }, 5s));

  file_exit("Bralvine");
  EXPECT_EQ(wait_exit(10s), 0);
  EXPECT_GT(fs::file_size(dir_ / "report.txt"), 0u);
}

TEST_P(FrameGui, NoAtTheExitPromptKeepsTheChildWindowsAndWhatTheyShow) {
  start(FAILING_RUN_EXE, {});
  answer("--classname '^Message$'", "Return");  // the run-time error box
  const std::string id = frame("Failing");
  ASSERT_FALSE(id.empty());
  const Box content = filling_child_content(geometry(id));
  const auto text_shown = [&](const std::string& name) {
    const Screen s = screenshot(name);
    return s.count(black, content) > content.area() / 2 && s.count(white, content) > 500;
  };
  ASSERT_TRUE(eventually([&] { return text_shown("prompt"); }, 5s));
  answer("--classname '^Question$'", "n");
  sync_with("Failing");
  EXPECT_TRUE(text_shown("after_no"));
  EXPECT_EQ(status("Failing"), "Run ended with an error: open unit 2: file '" +
                                   (dir_ / "missing.dat").string() +
                                   "' does not exist (status OLD)");
  EXPECT_EQ(wait_exit(0ms), -1);
  file_exit("Failing");
  EXPECT_EQ(wait_exit(10s), 1);
}

TEST_P(FrameGui, CancellingTheFileChooserAsksAgainOrTerminates) {
  start(KORVADIN_EXE, {});  // no command file: the chooser asks for it
  const std::string chooser = "--name '^Open: Select File for Unit 11$'";
  const std::string question = "--classname '^Question$'";
  answer(chooser, "Escape");
  answer(question, "n");  // not terminated: the chooser comes back
  answer(chooser, "Escape");
  answer(question, "y");
  answer(question, "y");  // the exit prompt of exit mode 1
  EXPECT_EQ(wait_exit(10s), 1);
}

TEST_P(FrameGui, TheFileChooserOpensTheCommandFileTheUserNames) {
  copy_example("korvadin");
  start(KORVADIN_EXE, {});
  const std::string chooser = find_window("--name '^Open: Select File for Unit 11$'");
  ASSERT_FALSE(chooser.empty());
  x("xdotool windowfocus " + chooser + " type interactive.cmd");
  x("xdotool windowfocus " + chooser + " key Return");
  wait_finished("Korvadin");
  EXPECT_FALSE(fs::exists(dir_ / "interactive.cmd"));
  file_exit("Korvadin");
  EXPECT_EQ(wait_exit(10s), 0);
}

TEST_P(FrameGui, ABatchRunEndsByItself) {
  copy_example("korvadin");
  start(KORVADIN_EXE, {"batch.cmd"});
  EXPECT_EQ(wait_exit(30s), 0);
  EXPECT_GT(fs::file_size(dir_ / "korvadin.log"), 0u);
  EXPECT_GT(fs::file_size(dir_ / "summary.out"), 0u);
}

// A batch run never waits for an answer, also when it fails before its files are
// open: no error box to confirm, no exit prompt.
TEST_P(FrameGui, ABatchRunWithAMissingInputEndsByItself) {
  copy_example("korvadin");
  const std::string command =
      "9\nstandard.dat\ngendata.dat\nmissing.dat\ndetail.out\nsummary.out\nkorvadin.log\n";
  std::ofstream(dir_ / "batch.cmd") << command;
  start(KORVADIN_EXE, {"batch.cmd"});
  EXPECT_EQ(wait_exit(30s), 1);
  std::ifstream err(dir_ / "err.txt");
  const std::string text((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(text.find("Korvadin: run-time error: open unit 2: file '" +
                      (dir_ / "missing.dat").string() + "' does not exist"),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::exists(dir_ / "batch.cmd"));
}

INSTANTIATE_TEST_SUITE_P(Desktop, FrameGui, testing::Bool(), window_manager_name);

}  // namespace
}  // namespace gui_test
