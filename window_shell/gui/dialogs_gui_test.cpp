// A failed run's dialogs and windows as a user meets them: dialogs of the frame that
// answer with the button the focus is on, the run-time error kept whole in the text
// window, and child windows that stay inside a frame made smaller.
#include <regex>

#include "window_shell/gui/gui_test_support.h"

namespace gui_test {
namespace {

using DialogsGui = GuiTest;

// Whether the last line of text in `text` shows again the pixels of the line above
// it, for a line height of 10 to 30 rows, and ends inside the box: the line is whole.
// The top rows of a line are left out: the line above reaches into them.
bool last_line_repeats_whole(const Screen& s, const Box& text) {
  int last = -1;
  for (int y = text.bottom() - 1; y >= text.y && last < 0; --y)
    if (s.count(white, {text.x, y, text.w, 1}) > 0) last = y;
  if (last < 0) return false;
  constexpr int shared_rows = 3;
  for (int height = 10; height <= 30; ++height) {
    bool same = true;
    for (int y = last - height + 1 + shared_rows; y <= last && same; ++y)
      for (int x = text.x; x < text.right() && same; ++x)
        same = y - height >= text.y && s.at(x, y) == s.at(x, y - height);
    if (same) {
      const Box line{text.x, last - height + 1, text.w, height};
      return s.count(white, {text.right() - 20, line.y, 20, line.h}) == 0;
    }
  }
  return false;
}

// The frame's child windows (x, y, width, height in the frame), from xwininfo.
std::vector<Box> child_windows(const std::string& tree) {
  std::vector<Box> children;
  const std::regex child(R"(^\s+0x[0-9a-f]+ .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s)");
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, child))
      children.push_back({std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])});
  }
  return children;
}

TEST_P(DialogsGui, AFailedRunsDialogsBelongToTheFrameAndItsWindowsKeepTheErrorWithinReach) {
  // The frame lies away from the screen's centre; the graphics window is in front.
  start(FAILING_RUN_EXE, {"long-error"});
  const std::string box = find_window("--classname '^Message$'");
  ASSERT_FALSE(box.empty()) << "no error box";
  const std::string id = frame("Failing");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(eventually([&] { return geometry(id).w == 1180; }, 10s));
  // Where the box went is not checked: the run placed its frame a moment before it,
  // and a window manager may have moved the frame only after the box was placed.
  expect_dialog_of(box, id, "Message", "Failing", /*centred=*/false);
  if (window_manager()) {
    ASSERT_NO_FATAL_FAILURE(expect_minimising_undone(box, id));
    const std::string actions = property(id, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* action : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                               "_NET_WM_ACTION_MAXIMIZE_VERT"})
      EXPECT_NE(actions.find(action), std::string::npos) << "the frame lost " << action;
  }
  answer("--classname '^Message$'", "Return");

  // The exit prompt: Tab moves the focus to No, the Return-key arrow with it, and
  // Return presses No.
  const std::string prompt = find_window("--classname '^Question$'");
  ASSERT_FALSE(prompt.empty()) << "no exit prompt";
  expect_dialog_of(prompt, id, "Question", "Failing");
  tab_to_no("--classname '^Question$'");
  answer("--classname '^Question$'", "Return");
  sync_with("Failing");
  EXPECT_EQ(wait_exit(0ms), -1) << "Return answered Yes";

  // The error's whole line in the text window, brought in front: the same pixels as
  // the line the run wrote before it with the same text.
  const Box content = filling_child_content(geometry(id));
  const Box text{content.x, content.y, content.w - 16, content.h - 16};  // less the scroll bars
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screenshot("error_line");
        return s.count(dark_blue, content) == 0 && last_line_repeats_whole(s, text);
      },
      5s));

  // The About box is a dialog of the frame too.
  menu("Failing", 130, 0);  // Help: About
  const std::string about = find_window("--classname '^About$'");
  ASSERT_FALSE(about.empty()) << "no About box";
  expect_dialog_of(about, id, "About", "Failing");
  answer("--classname '^About$'", "Return");

  // The text window restored by its caption button, then the frame made smaller than
  // it: every window keeps inside the client area, between menu and status bar.
  const Box frame_box = geometry(id);
  x("xdotool mousemove --window " + id + " " + std::to_string(frame_box.w - 12) + " " +
    std::to_string(menu_height + 12) + " click 1");
  ASSERT_TRUE(eventually(
      [&] {
        const auto children = child_windows(x("xwininfo -children -id " + id));
        return std::any_of(children.begin(), children.end(),
                           [&](const Box& c) { return c.w < frame_box.w; });
      },
      5s))
      << "the text window was not restored";
  x("xdotool windowsize " + id + " 560 380");
  ASSERT_TRUE(eventually([&] { return geometry(id).w == 560 && geometry(id).h == 380; }, 10s));
  sync_with("Failing");
  const auto children = child_windows(x("xwininfo -children -id " + id));
  EXPECT_EQ(children.size(), 2u);
  for (const Box& c : children) {
    EXPECT_GE(c.x, 0);
    EXPECT_GE(c.y, menu_height);
    EXPECT_LE(c.right(), 560) << c.w << "x" << c.h << "+" << c.x << "+" << c.y;
    EXPECT_LE(c.bottom(), 380 - status_height) << c.w << "x" << c.h << "+" << c.x << "+" << c.y;
  }
  file_exit("Failing");
  EXPECT_EQ(wait_exit(10s), 1);
}

INSTANTIATE_TEST_SUITE_P(Desktop, DialogsGui, testing::Bool(), window_manager_name);

}  // namespace
}  // namespace gui_test
