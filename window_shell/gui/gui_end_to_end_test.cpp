// Both programs in real windows: each test starts its own Xvfb on a free display,
// runs a program on a copy of its example inputs, reads the frame's status from the
// X property the graphical form publishes, looks at screenshots, and answers the
// dialogs with xdotool as a user would.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (access((fs::path(dir) / tool).c_str(), X_OK) == 0) return true;
  return false;
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A screenshot from xwd: a ZPixmap of 32-bit TrueColor pixels.
struct Screen {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  int count(Rgb colour, int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += at(x, y) == colour ? 1 : 0;
    return n;
  }
};

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

int mask_shift(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

bool read_xwd(const fs::path& file, Screen& screen) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < 100) return false;
  const auto field = [&](int i) { return big_endian(&data[static_cast<std::size_t>(4 * i)]); };
  const std::uint32_t header = field(0), width = field(4), height = field(5);
  const std::uint32_t byte_order = field(7), bits_per_pixel = field(11), line = field(12);
  const std::uint32_t red = field(14), green = field(15), blue = field(16), colours = field(19);
  if (bits_per_pixel != 32) return false;
  const std::size_t start = header + colours * 12;
  if (data.size() < start + std::size_t{line} * height) return false;
  screen.width = static_cast<int>(width);
  screen.height = static_cast<int>(height);
  screen.pixels.resize(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = &data[start + std::size_t{y} * line + 4 * x];
      const std::uint32_t v = byte_order == 0
                                  ? (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                                        (std::uint32_t{p[1]} << 8) | p[0]
                                  : big_endian(p);
      screen.pixels[std::size_t{y} * width + x] = {
          static_cast<int>((v & red) >> mask_shift(red)),
          static_cast<int>((v & green) >> mask_shift(green)),
          static_cast<int>((v & blue) >> mask_shift(blue))};
    }
  return true;
}

constexpr Rgb black{0, 0, 0}, white{255, 255, 255}, dark_blue{0, 0, 128}, dark_green{0, 128, 0},
    yellow{255, 255, 0};

class GuiTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "xprop"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    start_xvfb();
    dir_ =
        fs::temp_directory_path() / ("gui_test_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  void start_xvfb() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: the server must not restart between the readiness probe's
      // connection and the program's, or the program finds no display and runs headless.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-noreset",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    // A program that cannot open the display runs headless, so wait until it opens.
    ASSERT_TRUE(
        eventually([&] { return x("xprop -root -len 0 >/dev/null && echo up") == "up\n"; }, 10s))
        << "display " << display_ << " does not open";
  }

  void copy_example(const std::string& program) {
    for (const auto& entry : fs::directory_iterator(fs::path(EXAMPLES_DIR) / program))
      fs::copy(entry.path(), dir_ / entry.path().filename());
  }

  void start(const char* exe, std::vector<std::string> args) {
    program_ = fork();
    if (program_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      setenv("DISPLAY", display_.c_str(), 1);
      std::freopen("/dev/null", "r", stdin);
      std::freopen("out.txt", "w", stdout);
      std::freopen("err.txt", "w", stderr);
      std::vector<char*> argv{const_cast<char*>(exe)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe, argv.data());
      _exit(127);
    }
  }

  // The program's exit code, or -1 when it is still running after `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (waitpid(program_, &status, WNOHANG) == program_) {
        program_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }

  std::string x(const std::string& command) {
    const std::string line = "DISPLAY=" + display_ + " " + command + " 2>/dev/null";
    std::FILE* pipe = popen(line.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
      out.append(buffer.data(), n);
    pclose(pipe);
    return out;
  }

  static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  // The first visible window that `xdotool search` finds, or "" after `limit`.
  std::string find_window(const std::string& search, std::chrono::milliseconds limit = 10s) {
    std::string id;
    eventually(
        [&] {
          std::istringstream ids(x("xdotool search --onlyvisible " + search));
          return static_cast<bool>(ids >> id);
        },
        limit);
    return id;
  }

  std::string status() {
    const std::string frame = find_window("--class '^Frame$'", 1s);
    if (frame.empty()) return {};
    const std::string out = x("xprop -id " + frame + " _WINDOW_SHELL_STATUS");
    const auto open = out.find('"'), close = out.rfind('"');
    return open == std::string::npos || close == open ? std::string()
                                                      : out.substr(open + 1, close - open - 1);
  }

  void wait_finished() {
    ASSERT_TRUE(eventually([&] { return status() == "Finished"; }, 30s))
        << "status bar: '" << status() << "'";
  }

  Screen screenshot(const std::string& name) {
    const fs::path file = dir_ / (name + ".xwd");
    x("xwd -root -silent -out " + file.string());
    Screen screen;
    EXPECT_TRUE(read_xwd(file, screen)) << file;
    return screen;
  }

  // Answers a dialog by a key, as a user at the keyboard would.
  void answer(const std::string& search, const std::string& key) {
    const std::string id = find_window(search);
    ASSERT_FALSE(id.empty()) << "no dialog " << search;
    x("xdotool windowfocus " + id + " key " + key);
    ASSERT_TRUE(eventually([&] { return find_window(search, 0ms) != id; }, 5s))
        << "dialog " << search << " still open";
  }

  // A menu item by its place: menus open from the frame's menu bar, items 22 pixels apart.
  void menu(int menu_x, int item) {
    const std::string frame = find_window("--class '^Frame$'");
    ASSERT_FALSE(frame.empty());
    x("xdotool mousemove --window " + frame + " " + std::to_string(menu_x) + " 11 click 1");
    std::this_thread::sleep_for(300ms);
    x("xdotool mousemove --window " + frame + " " + std::to_string(menu_x + 10) + " " +
      std::to_string(35 + 22 * item) + " click 1");
  }
  void file_exit() { menu(20, 0); }

  fs::path dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
};

TEST_F(GuiTest, KorvadinInteractiveShowsTheBasinPlotAndTheProgressLines) {
  copy_example("korvadin");
  start(KORVADIN_EXE, {"interactive.cmd"});
  wait_finished();
  // Frame and windows maximised: the graphics window lies in front, dark blue with
  // yellow markers and grid lines and the dark-green calculated basin.
  const int area = 1024 * 700;
  EXPECT_TRUE(
      eventually([&] { return screenshot("plot").count(yellow, 0, 50, 1024, 740) > 1000; }, 5s));
  const Screen plot = screenshot("plot");
  EXPECT_GT(plot.count(dark_blue, 0, 50, 1024, 740), area / 2);
  EXPECT_GT(plot.count(yellow, 0, 50, 1024, 740), 1000);
  EXPECT_GT(plot.count(dark_green, 0, 50, 1024, 740), 300);
  EXPECT_NE(plot.at(5, 5), black);  // the menu bar

  menu(77, 1);  // Window: Text Output
  ASSERT_TRUE(eventually(
      [&] { return screenshot("text").count(dark_blue, 0, 50, 1024, 740) < area / 100; }, 5s));
  const Screen text = screenshot("text");
  EXPECT_GT(text.count(black, 0, 50, 1024, 740), area / 2);
  EXPECT_GT(text.count(white, 0, 50, 1024, 740), 3000);  // the progress lines

  menu(77, 0);  // Window: Graphics Output, exposed again: the picture is redrawn
  EXPECT_TRUE(
      eventually([&] { return screenshot("again").count(yellow, 0, 50, 1024, 740) > 1000; }, 5s));

  file_exit();
  EXPECT_EQ(wait_exit(10s), 0);
  EXPECT_FALSE(fs::exists(dir_ / "interactive.cmd"));
  EXPECT_GT(fs::file_size(dir_ / "detail.out"), 0u);
}

TEST_F(GuiTest, ClosingTheFrameMidRunEndsTheRunAndKeepsWhatTheReportsHold) {
  copy_example("korvadin");
  // The example's stations many times over, so the run is still going when the user
  // closes the frame.
  std::ifstream in(dir_ / "deflect.dat");
  std::string route, stations, line;
  std::getline(in, route);
  while (std::getline(in, line)) stations += line + "\n";
  in.close();
  std::ofstream out(dir_ / "deflect.dat");
  out << route << "\n";
  for (int i = 0; i < 200; ++i) out << stations;
  out.close();
  start(KORVADIN_EXE, {"interactive.cmd"});
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code error;
        return fs::file_size(dir_ / "detail.out", error) > 0 && !error;
      },
      30s));
  file_exit();
  EXPECT_EQ(wait_exit(10s), 1);  // not a normal end
  EXPECT_GT(fs::file_size(dir_ / "detail.out"), 0u);
}

TEST_F(GuiTest, BralvineShowsItsTextWindowUntilTheFrameIsClosed) {
  copy_example("bralvine");
  start(BRALVINE_EXE, {"bralvine.cmd"});
  wait_finished();
  const Screen screen = screenshot("bralvine");
  EXPECT_GT(screen.count(black, 0, 0, 1024, 768), 200000);  // "Bralvine Output"
  EXPECT_GT(screen.count(white, 0, 0, 1024, 768), 1000);
  EXPECT_EQ(wait_exit(500ms), -1);  // exit mode 3: still open
  file_exit();
  EXPECT_EQ(wait_exit(10s), 0);
  EXPECT_GT(fs::file_size(dir_ / "report.txt"), 0u);
}

TEST_F(GuiTest, AFailureBeforeTheRunModeMeetsTheErrorBoxAndTheExitPrompt) {
  struct Case {
    const char* answer;
    bool stays_open;
  };
  for (const Case& c : {Case{"y", false}, Case{"n", true}}) {
    SCOPED_TRACE(c.answer);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    copy_example("korvadin");
    std::ofstream(dir_ / "interactive.cmd")
        << "0\nstandard.dat\ngendata.dat\nmissing.dat\ndetail.out\nsummary.out\n";
    start(KORVADIN_EXE, {"interactive.cmd"});
    answer("--classname '^Message$'", "Return");  // the run-time error box
    answer("--classname '^Question$'", c.answer);
    if (c.stays_open) {
      EXPECT_EQ(wait_exit(1s), -1);  // No: the windows stay until the frame is closed
      file_exit();
    }
    EXPECT_EQ(wait_exit(10s), 1);
    EXPECT_TRUE(fs::exists(dir_ / "interactive.cmd"));  // failed while opening its files
  }
}

TEST_F(GuiTest, CancellingTheFileChooserAsksAgainOrTerminates) {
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

TEST_F(GuiTest, TheFileChooserOpensTheCommandFileTheUserNames) {
  copy_example("korvadin");
  start(KORVADIN_EXE, {});
  const std::string chooser = find_window("--name '^Open: Select File for Unit 11$'");
  ASSERT_FALSE(chooser.empty());
  x("xdotool windowfocus " + chooser + " type interactive.cmd");
  x("xdotool windowfocus " + chooser + " key Return");
  wait_finished();
  EXPECT_FALSE(fs::exists(dir_ / "interactive.cmd"));
  file_exit();
  EXPECT_EQ(wait_exit(10s), 0);
}

TEST_F(GuiTest, ABatchRunEndsByItself) {
  copy_example("korvadin");
  start(KORVADIN_EXE, {"batch.cmd"});
  EXPECT_EQ(wait_exit(30s), 0);
  EXPECT_GT(fs::file_size(dir_ / "korvadin.log"), 0u);
  EXPECT_GT(fs::file_size(dir_ / "summary.out"), 0u);
}

// A batch run never waits for an answer, also when it fails before its files are
// open: no error box to confirm, no exit prompt.
TEST_F(GuiTest, ABatchRunWithAMissingInputEndsByItself) {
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

}  // namespace
