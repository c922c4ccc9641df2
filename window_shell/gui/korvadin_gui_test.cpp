// Korvadin in real windows: the basin plot and the progress lines, clicks on the
// windows, the frame resized and maximised, the status bar after an error.
#include "window_shell/gui/gui_test_support.h"

namespace gui_test {
namespace {

constexpr const char* korvadin = "Korvadin";

class KorvadinGui : public GuiTest {
 protected:
  // The frame's inside once the program has maximised it: the whole screen, less the
  // window manager's title bar.
  Box maximised_frame() {
    const std::string id = frame(korvadin);
    Box g;
    EXPECT_TRUE(eventually(
        [&] {
          g = geometry(id);
          return g.w == screen_w && g.y + g.h == screen_h && g.y < 40;
        },
        10s))
        << "frame at " << g.x << "," << g.y << " " << g.w << "x" << g.h;
    return g;
  }

  // A run far longer than the test, once it shows a whole basin in its maximised
  // frame: the picture area of its graphics window.
  Box start_long_run() {
    copy_example("korvadin");
    lengthen_korvadin_run(10000);
    start(KORVADIN_EXE, {"interactive.cmd"});
    const Box content = filling_child_content(maximised_frame());
    EXPECT_TRUE(eventually([&] { return whole_basin(screenshot("first"), content); }, 20s));
    return content;
  }

  // The height of the y axis' tallest label, in the band just left of the plot frame;
  // 0 when no plot frame stands where one should.
  static int y_label_rows(const Screen& s, const Box& content) {
    const int frame_left =
        s.busiest_column(light_grey, {content.x, content.y, content.w / 2, content.h});
    EXPECT_GT(frame_left, content.x + 60) << "no plot frame";
    if (frame_left <= content.x + 60) return 0;
    return s.tallest_run(white, {frame_left - 40, content.y, 28, content.h});
  }

  // The basin plot in front: dark blue with yellow markers and grid lines and the
  // dark-green calculated basin.
  static bool plot_in_front(const Screen& s, const Box& content) {
    return s.count(dark_blue, content) > content.area() / 2 && s.count(yellow, content) > 1000 &&
           s.count(dark_green, content) > 300;
  }

  // A basin drawn whole: its plot frame, and in the legend below it the last things a
  // basin's drawing draws, the green line sample and then "Calculated" to its right.
  // A basin half drawn lacks them: the drawing starts by filling the graph, so nothing
  // of the basin before is left.
  static bool whole_basin(const Screen& s, const Box& content) {
    const int bottom = basin_bottom(content);
    int frame_bottom = -1;
    for (int y = bottom; y > content.y && frame_bottom < 0; --y)
      if (s.count(light_grey, {content.x, y, content.w, 1}) > content.w / 2) frame_bottom = y;
    if (frame_bottom < 0) return false;
    // Below the markers and the line that reach over the frame's edge.
    const Box legend{content.x, frame_bottom + 9, content.w, bottom - frame_bottom - 8};
    int sample_end = -1;
    for (int x = legend.x; x < legend.right(); ++x)
      if (s.count(dark_green, {x, legend.y, 1, legend.h}) > 0) sample_end = x;
    return sample_end >= 0 && s.count(white, {sample_end + 1, legend.y,
                                              legend.right() - sample_end - 1, legend.h}) > 40;
  }
};

TEST_P(KorvadinGui, TheBasinPlotStaysInFrontWhenItIsClickedAndTheTextWindowCanBeShown) {
  copy_example("korvadin");
  start(KORVADIN_EXE, {"interactive.cmd"});
  wait_finished(korvadin);
  const std::string id = frame(korvadin);
  EXPECT_EQ(property(id, "WM_CLASS"), "\"korvadin\", \"Korvadin\"");
  const Box content = filling_child_content(maximised_frame());
  ASSERT_TRUE(eventually([&] { return plot_in_front(screenshot("plot"), content); }, 5s));

  // A click on the picture, then one on the caption: the picture stays in front.
  const Box client = client_area(geometry(id));
  for (const auto& [at_x, at_y] : {std::pair{content.x + content.w / 2, content.y + content.h / 2},
                                   std::pair{client.x + 200, client.y + 10}}) {
    x("xdotool mousemove " + std::to_string(at_x) + " " + std::to_string(at_y) + " click 1");
    sync_with(korvadin);
    EXPECT_TRUE(plot_in_front(screenshot("clicked"), content))
        << "click at " << at_x << "," << at_y;
  }

  // Labels scale with the window: on this screen at least 12 pixels high.
  const int label_rows = y_label_rows(screenshot("plot"), content);
  EXPECT_GE(label_rows, 12);
  EXPECT_LT(label_rows, 30);  // one label, not a column of text

  menu(korvadin, 77, 1);  // Window: Text Output
  ASSERT_TRUE(eventually(
      [&] { return screenshot("text").count(dark_blue, content) < content.area() / 100; }, 5s));
  const Screen text = screenshot("text");
  EXPECT_GT(text.count(black, content), content.area() / 2);
  EXPECT_GT(text.count(white, content), 3000);  // the progress lines

  menu(korvadin, 77, 0);  // Window: Graphics Output, exposed again: the picture is redrawn
  EXPECT_TRUE(eventually([&] { return plot_in_front(screenshot("again"), content); }, 5s));

  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 0);
  EXPECT_FALSE(fs::exists(dir_ / "interactive.cmd"));
  EXPECT_GT(fs::file_size(dir_ / "detail.out"), 0u);
}

TEST_P(KorvadinGui, TheFrameRestoresAndResizesAndThePictureFollows) {
  copy_example("korvadin");
  start(KORVADIN_EXE, {"interactive.cmd"});
  wait_finished(korvadin);
  const std::string id = frame(korvadin);
  const Box maximised = maximised_frame();
  if (window_manager()) {
    // Restored and maximised again through the window manager's title bar, which
    // lies on the screen.
    EXPECT_GE(maximised.y, 10);
    const auto double_click_title = [&] {
      const Box g = geometry(id);
      x("xdotool mousemove " + std::to_string(g.x + g.w / 2) + " " + std::to_string(g.y - 8) +
        " click --repeat 2 --delay 80 1");
    };
    double_click_title();
    Box restored;
    ASSERT_TRUE(eventually(
        [&] {
          restored = geometry(id);
          return restored.w < screen_w - 100 && restored.h < screen_h - 100;
        },
        10s));
    EXPECT_GT(restored.w, 400);
    EXPECT_GT(restored.h, 300);
    EXPECT_EQ(property(id, "_NET_WM_STATE").find("MAXIMIZED"), std::string::npos);
    double_click_title();
    EXPECT_TRUE(eventually([&] { return geometry(id).w == screen_w; }, 10s));
    double_click_title();
    ASSERT_TRUE(eventually([&] { return geometry(id).w < screen_w - 100; }, 10s));
  }
  x("xdotool windowsize " + id + " 800 600");
  Box resized;
  ASSERT_TRUE(eventually(
      [&] {
        resized = geometry(id);
        return resized.w == 800 && resized.h == 600;
      },
      10s));
  // The graphics window fills the smaller frame and shows the whole picture, scaled:
  // its plot frame's right edge lies near the window's right edge, not cut off.
  const Box content = filling_child_content(resized);
  ASSERT_TRUE(eventually(
      [&] {
        const Screen s = screenshot("resized");
        const int right = s.busiest_column(
            light_grey, {content.x + content.w / 2, content.y, content.w / 2, content.h});
        return plot_in_front(s, content) && right > content.right() - content.w / 20;
      },
      5s));
  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 0);
}

TEST_P(KorvadinGui, APictureDrawnAfterAResizeHasTheWindowsNewSize) {
  copy_example("korvadin");
  lengthen_korvadin_run(10000);
  start(KORVADIN_EXE, {"interactive.cmd"});
  const std::string id = frame(korvadin);
  ASSERT_FALSE(id.empty());
  const Box maximised = maximised_frame();
  // Drawn for the size the query reports, the grid's dots land pixel for pixel.
  ASSERT_TRUE(eventually(
      [&] {
        return screenshot("maximised")
            .has_dotted_row(yellow, filling_child_content(maximised), 200);
      },
      20s));
  if (window_manager()) restore_by_title(id);
  x("xdotool windowsize " + id + " 900 700");
  ASSERT_TRUE(eventually([&] { return geometry(id).w == 900 && geometry(id).h == 700; }, 10s));
  const Box content = filling_child_content(geometry(id));
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screenshot("redrawn");
        return s.has_dotted_row(yellow, content, 150) &&
               s.count(dark_blue, content) > content.area() / 2;
      },
      20s));
  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 1);  // closed mid-run
}

TEST_P(KorvadinGui, EverySnapshotOfARunShowsAWholeBasin) {
  const Box content = start_long_run();
  ASSERT_FALSE(HasFailure());
  // Snapshots one after another while the run draws a basin every few milliseconds:
  // each shows one whole, never one that is still being drawn.
  for (int i = 0; i < 20; ++i) {
    if (!whole_basin(screenshot("snapshot"), content)) {
      ADD_FAILURE() << "snapshot " << i << " shows a basin half drawn";
      break;
    }
  }
  EXPECT_EQ(wait_exit(0ms), -1);  // still drawing
  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 1);
}

TEST_P(KorvadinGui, MenusOpenedWhileARunDrawsLeaveTheFrameTakingClicks) {
  start_long_run();
  ASSERT_FALSE(HasFailure());
  // The run wakes the window thread for every basin, so a menu can open while a
  // wake is on its way: after each menu the frame must still close it and take the
  // next click, and File > Exit must still end the run.
  for (int i = 0; i < 20 && !HasFailure(); ++i) sync_with(korvadin);
  EXPECT_EQ(wait_exit(0ms), -1);
  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 1);
}

TEST_P(KorvadinGui, TheOnlyPictureOfARunHasTheSizeOfTheMaximisedWindow) {
  // One drop, drawn right after the program maximised its windows: the size query
  // waits for the maximised size instead of drawing for another and showing it scaled.
  copy_example("korvadin");
  std::ofstream(dir_ / "deflect.dat") << "Route 12\nKM4+000 1 12.5 25.0 30.0 0 24.0 19.5\n"
                                         "30100 324 265 229 187 156 115 89 71\n";
  start(KORVADIN_EXE, {"interactive.cmd"});
  wait_finished(korvadin);
  const Box content = filling_child_content(maximised_frame());
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screenshot("one_drop");
        return plot_in_front(s, content) && s.has_dotted_row(yellow, content, 200);
      },
      5s));
  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 0);
}

TEST_P(KorvadinGui, AnInputErrorStaysInTheStatusBar) {
  copy_example("korvadin");
  std::ofstream(dir_ / "standard.dat") << "5  70.0\n";
  start(KORVADIN_EXE, {"interactive.cmd"});
  ASSERT_TRUE(eventually([&] { return status(korvadin).starts_with("Run ended"); }, 30s));
  EXPECT_EQ(status(korvadin),
            "Run ended with an error: standard.dat, line 1: record id 5, expected 1");
  EXPECT_EQ(wait_exit(0ms), -1);  // exit mode 3: the windows stay
  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 1);
}

TEST_P(KorvadinGui, AFailureBeforeTheRunModeMeetsTheErrorBoxAndTheExitPrompt) {
  struct Case {
    const char* answer;
    bool stays_open;
  };
  for (const Case& c : {Case{"y", false}, Case{"n", true}}) {
    SCOPED_TRACE(c.answer);
    copy_example("korvadin");
    std::ofstream(dir_ / "interactive.cmd")
        << "0\nstandard.dat\ngendata.dat\nmissing.dat\ndetail.out\nsummary.out\n";
    start(KORVADIN_EXE, {"interactive.cmd"});
    answer("--classname '^Message$'", "Return");  // the run-time error box
    answer("--classname '^Question$'", c.answer);
    if (c.stays_open) {
      // No: the frame stays, and its status bar still says what went wrong.
      EXPECT_TRUE(eventually(
          [&] {
            return status(korvadin) == "Run ended with an error: open unit 2: file '" +
                                           (dir_ / "missing.dat").string() +
                                           "' does not exist (status OLD)";
          },
          5s))
          << status(korvadin);
      EXPECT_EQ(wait_exit(0ms), -1);
      file_exit(korvadin);
    }
    EXPECT_EQ(wait_exit(10s), 1);
    EXPECT_TRUE(fs::exists(dir_ / "interactive.cmd"));  // failed while opening its files
  }
}

TEST_P(KorvadinGui, ClosingTheFrameMidRunEndsTheRunAndKeepsWhatTheReportsHold) {
  copy_example("korvadin");
  lengthen_korvadin_run(10000);
  start(KORVADIN_EXE, {"interactive.cmd"});
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code error;
        return fs::file_size(dir_ / "detail.out", error) > 0 && !error;
      },
      30s));
  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 1);  // not a normal end
  EXPECT_GT(fs::file_size(dir_ / "detail.out"), 0u);
  // One line on standard error says why, as after every other failure.
  EXPECT_EQ(standard_error(), "Korvadin: the run was ended by closing its window\n");
}

// The About box leaves the frame working: closing the frame while it is open ends a
// run still going as a close does at any other time, and after the run the frame
// closes as usual. Without a window manager the frame is closed by File: Exit.
TEST_P(KorvadinGui, ClosingTheFrameWhileTheAboutBoxIsOpenEndsTheRunAsAtAnyOtherTime) {
  struct Case {
    const char* what;
    bool mid_run;
    int exit_code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"mid-run", true, 1, "Korvadin: the run was ended by closing its window\n"},
      {"after the run", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mid_run) {
      start_long_run();
    } else {
      copy_example("korvadin");
      start(KORVADIN_EXE, {"interactive.cmd"});
      wait_finished(korvadin);
    }
    ASSERT_FALSE(HasFailure());
    menu(korvadin, 130, 0);  // Help: About
    ASSERT_FALSE(find_window("--classname '^About$'").empty());
    if (window_manager())
      close_by_title(frame(korvadin));
    else
      file_exit(korvadin);
    EXPECT_EQ(wait_exit(10s), c.exit_code);
    EXPECT_EQ(standard_error(), c.err);
    const std::string detail = runtime::testing::read_file(dir_ / "detail.out");
    ASSERT_FALSE(detail.empty());
    EXPECT_EQ(detail.back(), '\n');  // at its last complete line
  }
}

// The chooser and its question are dialogs of the frame that answer as asked; then,
// in the run the chosen command file starts, the basin plot in a graphics window of
// 640 x 480 has labels at least 10 pixels high and reaches down to the window's bottom.
TEST_P(KorvadinGui, TheChoosersDialogsAnswerAsAskedAndTheBasinPlotFillsASmallWindowLegibly) {
  copy_example("korvadin");
  lengthen_korvadin_run(10000);
  x("xdotool mousemove 0 0");  // the chooser is placed over the frame, not at the pointer
  start(KORVADIN_EXE, {});
  const std::string chooser = "--name '^Open: Select File for Unit 11$'";
  const std::string question = "--classname '^Question$'";
  const std::string id = frame(korvadin);
  ASSERT_FALSE(id.empty());
  ASSERT_FALSE(find_window(chooser).empty()) << "no chooser";
  expect_dialog_of(find_window(chooser), id, "Chooser", korvadin);
  if (window_manager()) {
    ASSERT_NO_FATAL_FAILURE(expect_minimising_undone(find_window(chooser), id));
  }
  answer(chooser, "Escape");
  ASSERT_FALSE(find_window(question).empty()) << "no question";
  expect_dialog_of(find_window(question), id, "Question", korvadin);
  // "Terminate Program?" answers No, back to the chooser, by Escape, by Tab and Return
  // (the Return-key arrow going to No with the focus), and by its close box where a
  // window manager gives it one.
  answer(question, "Escape");
  answer(chooser, "Escape");
  tab_to_no(question);
  answer(question, "Return");
  if (window_manager()) {
    answer(chooser, "Escape");
    const std::string asked = find_window(question);
    ASSERT_FALSE(asked.empty());
    close_by_title(asked);
    ASSERT_TRUE(eventually([&] { return find_window(question, 0ms) != asked; }, 5s));
  }
  const std::string back = find_window(chooser);
  ASSERT_FALSE(back.empty()) << "the chooser did not come back";
  x("xdotool windowfocus " + back + " type interactive.cmd");
  x("xdotool windowfocus " + back + " key Return");

  // A frame whose graphics window draws 640 x 480 pixels, from the next drop on.
  maximised_frame();
  if (window_manager()) restore_by_title(id);
  x("xdotool windowsize " + id + " 644 551");
  ASSERT_TRUE(eventually([&] { return geometry(id).w == 644 && geometry(id).h == 551; }, 10s));
  const Box content = filling_child_content(geometry(id));
  ASSERT_EQ(content.w, 640);
  ASSERT_EQ(content.h, 480);
  Screen plot;
  ASSERT_TRUE(eventually(
      [&] {
        plot = screenshot("small");
        return whole_basin(plot, content) && plot.has_dotted_row(yellow, content, 150);
      },
      20s));
  const int label_rows = y_label_rows(plot, content);
  EXPECT_GE(label_rows, 10);
  EXPECT_LT(label_rows, 30);  // one label, not a column of text
  // The legend's text in the last rows of the window: no band left empty below it.
  int lowest_text = -1;
  for (int y = content.bottom() - 1; y > content.y && lowest_text < 0; --y)
    if (plot.count(white, {content.x, y, content.w, 1}) > 0) lowest_text = y;
  EXPECT_GE(lowest_text, content.bottom() - 30);
  file_exit(korvadin);
  EXPECT_EQ(wait_exit(10s), 1);  // closed mid-run
}

INSTANTIATE_TEST_SUITE_P(Desktop, KorvadinGui, testing::Bool(), window_manager_name);

}  // namespace
}  // namespace gui_test
