// The frame tells its form about every change it must show, and hands the questions
// to it: a graphical form that missed one would show a stale window or never ask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_shell/drawing.h"
#include "window_shell/frame.h"
#include "window_shell/window_shell.h"

namespace window_shell {
namespace {

std::vector<std::string> seen;

const Form recording{
    [](int unit, std::string_view text) {
      seen.push_back("line " + std::to_string(unit) + " " + std::string(text));
    },
    [](Change change, int unit) {
      static const char* names[] = {"opened",     "closed", "cleared", "focused",
                                    "attributes", "state",  "status",  "drawn"};
      seen.push_back(std::string(names[static_cast<int>(change)]) + " " + std::to_string(unit));
    },
    [](std::string_view text) { seen.push_back("console " + std::string(text)); },
    [](std::string_view text) { seen.push_back("error box " + std::string(text)); },
    [](std::string_view, bool) {
      seen.push_back("question");
      return false;
    },
    [](int unit) -> std::optional<std::string> {
      seen.push_back("chooser " + std::to_string(unit));
      return "chosen";
    },
    [](int code) { seen.push_back("exit mode " + std::to_string(code)); },
    [] { return true; },
    [] { seen.push_back("ended"); },
    [] { seen.push_back("settle"); },
};

TEST(Form, FrameOperationsReachTheFormInOrder) {
  start_frame("test");
  seen.clear();
  set_form(recording);
  open_window(12, "Graphics Output", false);
  focus_window(12);
  background_colour(1);
  background_colour(99);  // outside the palette: nothing changes, nothing to show
  clear_window();
  text_colour(15);
  write_window_line(12, "x");
  write_window_line(13, "no such window");
  set_window_state(12, {.type = 2});
  set_window_state(frame_window, {.type = 1});
  select_drawing_window(12);
  WindowProperties properties;
  window_properties(properties);
  set_status_text("Finished");
  close_window(12);
  write_console_line("Window Not Open");
  show_error_box("bad");
  EXPECT_FALSE(ask_yes_no("?", true));
  EXPECT_EQ(choose_file(11), "chosen");
  apply_exit_mode(1);
  EXPECT_TRUE(run_window_loop());
  computation_ended();
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "opened 12", "focused 12", "attributes 12", "cleared 12", "attributes 12",
                      "line 12 x", "state 12", "state -1", "settle", "drawn 12", "status -1",
                      "closed 12", "console Window Not Open", "status -1", "error box bad",
                      "question", "chooser 11", "exit mode 1", "ended"}));
  start_frame("test");  // back to the headless form
  EXPECT_EQ(&form(), &headless_form);
  EXPECT_FALSE(run_window_loop());
}

// A form shows a picture only once it is complete: the drawing and the size query
// make one picture, which the computation's next other operation completes.
TEST(Form, APictureIsCompleteWhenTheComputationTurnsToAnythingElse) {
  start_frame("test");
  open_window(11, "Text Output", false);
  open_window(12, "Graphics Output", false);
  seen.clear();
  set_form(recording);
  select_drawing_window(12);
  WindowProperties properties;
  window_properties(properties);
  window_fill_rectangle({0, 0, 9, 9}, 14);
  window_line({0, 0}, {9, 9}, 12);
  window_text(0, 0, "x", 15);
  write_window_line(11, "drawn");
  write_window_line(11, "nothing drawn since");
  window_line({0, 0}, {9, 9}, 12);
  select_drawing_window(11);  // a new picture, elsewhere
  computation_ended();
  EXPECT_EQ(seen, (std::vector<std::string>{"settle", "drawn 12", "line 11 drawn",
                                            "line 11 nothing drawn since", "drawn 12", "ended"}));
  start_frame("test");
}

}  // namespace
}  // namespace window_shell
