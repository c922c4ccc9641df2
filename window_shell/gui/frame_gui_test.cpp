// The frame and its dialogs in real windows: Bralvine's text window, a picture
// redrawn after a resize, the exit prompt with a window open, the file chooser, and a
// batch run on a desktop.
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

// Whether `a` and `b` show the same pixels in `box`.
bool same_pixels(const Screen& a, const Screen& b, const Box& box) {
  for (int y = box.y; y < box.bottom(); ++y)
    for (int x = box.x; x < box.right(); ++x)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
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

// The drawing run's picture drawn at the size of `content`, pixel for pixel: yellow
// lines across it every 16 rows from the graph's last row up, none between them.
bool drawn_at_its_size(const Screen& s, const Box& content) {
  for (int k = 0; k < 4; ++k) {
    const int y = graph_bottom(content) - 16 * k;
    if (s.count(yellow, {content.x, y, content.w, 1}) != content.w ||
        s.count(yellow, {content.x, y - 8, content.w, 1}) != 0)
      return false;
  }
  return true;
}

TEST_P(FrameGui, AResizeWhileAPictureIsDrawnLeavesNothingOfTheOldSizeBelowTheNewPicture) {
  start(DRAWING_RUN_EXE, {});
  const std::string id = frame("Drawing");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(eventually([&] { return geometry(id).w == screen_w; }, 10s));  // maximised
  ASSERT_TRUE(eventually(
      [&] {
        return drawn_at_its_size(screenshot("maximised"), filling_child_content(geometry(id)));
      },
      10s));
  // From 1280 x 1024 to 960 x 720: restored through the window manager (to the
  // frame's first size) or resized.
  if (window_manager()) restore_by_title(id);
  x("xdotool windowsize " + id + " 960 720");
  ASSERT_TRUE(eventually([&] { return geometry(id).w == 960 && geometry(id).h == 720; }, 10s));
  const Box content = filling_child_content(geometry(id));
  // A picture drawn at the new size and, below its graph, the window's dark blue alone:
  // nothing drawn for the larger size. Until the frame has taken the new size, the
  // screen may still show the top of the old picture, whose lines fall on the same
  // rows (1024 - 720 is a multiple of 16) and run on through the strip.
  const Box strip{content.x, graph_bottom(content) + 1, content.w,
                  content.bottom() - graph_bottom(content) - 1};
  int strip_blue = 0;
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screenshot("resized");
        strip_blue = s.count(dark_blue, strip);
        return drawn_at_its_size(s, content) && strip_blue == strip.area();
      },
      10s))
      << "dark blue below the graph: " << strip_blue << " of " << strip.area() << " pixels";
  EXPECT_EQ(wait_exit(0ms), -1);  // still drawing
  file_exit("Drawing");
  EXPECT_EQ(wait_exit(10s), 1);
}

TEST_P(FrameGui, TheTextWindowKeepsItsLastLineThroughAResizeAfterAClickInTheText) {
  copy_example("bralvine");
  start(BRALVINE_EXE, {"bralvine.cmd"});
  wait_finished("Bralvine");  // its 70 lines fill the window and scroll to the last
  const std::string id = frame("Bralvine");
  const Box normal = geometry(id);
  const auto resize = [&](int w, int h) {
    x("xdotool windowsize " + id + " " + std::to_string(w) + " " + std::to_string(h));
    ASSERT_TRUE(eventually([&] { return geometry(id).w == w && geometry(id).h == h; }, 10s));
    sync_with("Bralvine");
  };
  // The last lines as the smaller window shows them after a resize alone.
  resize(760, 520);
  const Box small = filling_child_content(geometry(id));
  Screen last_lines;
  ASSERT_TRUE(eventually(
      [&] {
        last_lines = screenshot("last_lines");
        return last_lines.count(white, small) > 1000 &&
               same_pixels(screenshot("last_lines_again"), last_lines, small);
      },
      5s));
  resize(normal.w, normal.h);
  // A click on the top line in view, then the same resize: the same last lines.
  const Box text = filling_child_content(geometry(id));
  x("xdotool mousemove " + std::to_string(text.x + text.w / 3) + " " + std::to_string(text.y + 8) +
    " click 1");
  sync_with("Bralvine");
  resize(760, 520);
  EXPECT_TRUE(
      eventually([&] { return same_pixels(screenshot("clicked"), last_lines, small); }, 5s));
  file_exit("Bralvine");
  EXPECT_EQ(wait_exit(10s), 0);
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

TEST_P(FrameGui, ClosingTheExitPromptKeepsTheChildWindowsAsNoDoes) {
  if (!window_manager()) GTEST_SKIP() << "the prompt has a close box under a window manager only";
  start(FAILING_RUN_EXE, {});
  answer("--classname '^Message$'", "Return");  // the run-time error box
  const std::string id = frame("Failing");
  ASSERT_FALSE(id.empty());
  const Box content = filling_child_content(geometry(id));
  const std::string prompt = find_window("--classname '^Question$'");
  ASSERT_FALSE(prompt.empty());
  // The close box: the right-most button of the title bar above the prompt.
  const Box g = geometry(prompt);
  x("xdotool mousemove " + std::to_string(g.right() - 8) + " " + std::to_string(g.y - 10) +
    " click 1");
  ASSERT_TRUE(
      eventually([&] { return find_window("--classname '^Question$'", 0ms) != prompt; }, 5s))
      << "the prompt is still open";
  sync_with("Failing");
  const Screen s = screenshot("closed");
  EXPECT_GT(s.count(black, content), content.area() / 2);
  EXPECT_GT(s.count(white, content), 500);  // the lines written before the failure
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

// Terminating at the file chooser is a failure like any other: one line on standard
// error, and the status bar says it while the exit prompt waits.
TEST_P(FrameGui, TerminatingAtTheFileChooserSaysWhyOnStandardError) {
  struct Case {
    const char* exe;
    std::string x_class;
  };
  for (const Case& c : {Case{KORVADIN_EXE, "Korvadin"}, Case{BRALVINE_EXE, "Bralvine"}}) {
    SCOPED_TRACE(c.x_class);
    start(c.exe, {});  // no command file: the chooser asks for it
    const std::string question = "--classname '^Question$'";
    answer("--name '^Open: Select File for Unit 11$'", "Escape");
    answer(question, "y");  // Terminate Program?
    ASSERT_FALSE(find_window(question).empty()) << "no exit prompt";
    EXPECT_TRUE(eventually(
        [&] { return status(c.x_class) == "Run ended with an error: no command file was chosen"; },
        5s))
        << status(c.x_class);
    answer(question, "y");
    EXPECT_EQ(wait_exit(10s), 1);
    EXPECT_EQ(standard_error(), c.x_class + ": no command file was chosen\n");
  }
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
  const std::string text = standard_error();
  EXPECT_NE(text.find("Korvadin: run-time error: open unit 2: file '" +
                      (dir_ / "missing.dat").string() + "' does not exist"),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::exists(dir_ / "batch.cmd"));
}

INSTANTIATE_TEST_SUITE_P(Desktop, FrameGui, testing::Bool(), window_manager_name);

}  // namespace
}  // namespace gui_test
