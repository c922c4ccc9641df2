// What the end-to-end tests of the graphical form share: each test starts its own
// Xvfb on a free display (and, when asked, the openbox window manager on it), runs a
// program on a copy of its example inputs, reads the frame's status from the X
// property the graphical form publishes, looks at screenshots, and works the windows
// with xdotool as a user would. Every wait is for something to be seen, bounded by a
// limit that only a hung program reaches.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/program_test_support.h"

namespace gui_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool on_path(const std::string& tool) {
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

inline constexpr Rgb black{0, 0, 0}, white{255, 255, 255}, dark_blue{0, 0, 128},
    dark_green{0, 128, 0}, light_grey{192, 192, 192}, yellow{255, 255, 0};

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  int area() const { return w * h; }
};

// A screenshot from xwd: a ZPixmap of 32-bit TrueColor pixels.
struct Screen {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  int count(Rgb colour, const Box& b) const {
    int n = 0;
    for (int y = std::max(b.y, 0); y < std::min(b.bottom(), height); ++y)
      for (int x = std::max(b.x, 0); x < std::min(b.right(), width); ++x)
        n += at(x, y) == colour ? 1 : 0;
    return n;
  }
  // The column of `b` with the most pixels of `colour`, or -1 when it has none.
  int busiest_column(Rgb colour, const Box& b) const {
    int best = -1, best_count = 0;
    for (int x = b.x; x < b.right(); ++x) {
      const int n = count(colour, {x, b.y, 1, b.h});
      if (n > best_count) best = x, best_count = n;
    }
    return best;
  }
  // The longest run of consecutive rows of `b` that hold a pixel of `colour`.
  int tallest_run(Rgb colour, const Box& b) const {
    int tallest = 0, run = 0;
    for (int y = b.y; y < b.bottom(); ++y) {
      run = count(colour, {b.x, y, b.w, 1}) > 0 ? run + 1 : 0;
      tallest = std::max(tallest, run);
    }
    return tallest;
  }
  // Whether some row of `b` holds a dotted line drawn pixel for pixel: at least
  // `length` pixels of `colour`, hardly any two of them side by side. A picture shown
  // scaled smears the dots into dashes or a solid line.
  bool has_dotted_row(Rgb colour, const Box& b, int length) const {
    for (int y = b.y; y < b.bottom(); ++y) {
      int dots = 0, touching = 0;
      for (int x = b.x; x < b.right(); ++x) {
        if (at(x, y) != colour) continue;
        ++dots;
        if (x > b.x && at(x - 1, y) == colour) ++touching;
      }
      if (dots >= length && touching * 20 < dots) return true;
    }
    return false;
  }
};

inline std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

inline int mask_shift(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Read whole at once and converted with the shifts worked out once: the window tests
// take many screenshots, and a slow read would be most of their time.
inline bool read_xwd(const fs::path& file, Screen& screen) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size < 100) return false;
  std::vector<unsigned char> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return false;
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
  const int red_shift = mask_shift(red), green_shift = mask_shift(green);
  const int blue_shift = mask_shift(blue);
  Rgb* out = screen.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const unsigned char* p = &data[start + std::size_t{y} * line];
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      const std::uint32_t v = byte_order == 0
                                  ? (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                                        (std::uint32_t{p[1]} << 8) | p[0]
                                  : big_endian(p);
      *out++ = {static_cast<int>((v & red) >> red_shift),
                static_cast<int>((v & green) >> green_shift),
                static_cast<int>((v & blue) >> blue_shift)};
    }
  }
  return true;
}

// The frame's layout as the graphical form draws it: a menu bar above the child
// windows and a status bar below them; each child window has a caption bar.
inline constexpr int menu_height = 25, status_height = 22, caption_height = 20, edge = 2;

inline constexpr int screen_w = 1280, screen_h = 1024;

// A question's buttons as the graphical form lays them out: 90 x 28 pixels, 10 apart,
// centred, 20 above the dialog's bottom. A button that Return would press shows the
// Return-key arrow in its right third, where no label reaches; a button face is the
// toolkit's light grey.
struct ReturnArrows {
  bool on_yes = false, on_no = false;
};
inline std::optional<ReturnArrows> return_arrows(const Screen& s, const Box& dialog) {
  constexpr int button_w = 90, button_h = 28, gap = 10, margin = 20;
  const int left = dialog.x + (dialog.w - 2 * button_w - gap) / 2;
  const int top = dialog.bottom() - margin - button_h;
  ReturnArrows arrows;
  for (int i = 0; i < 2; ++i) {
    const int x = left + i * (button_w + gap);
    if (x < 0 || top < 0 || x + button_w > s.width || top + button_h > s.height ||
        s.at(x + 8, top + button_h / 2) != light_grey)
      return std::nullopt;  // not drawn yet
    const Box arrow{x + 60, top + 6, 24, button_h - 12};
    (i == 0 ? arrows.on_yes : arrows.on_no) = arrow.area() - s.count(light_grey, arrow) > 15;
  }
  return arrows;
}

// The last row of the drawing run's graph, over all but the bottom 100 rows of a
// graphics window whose picture area is `content`.
inline int graph_bottom(const Box& content) { return content.bottom() - 100; }
// The last row of Korvadin's basin plot, which covers the whole graphics window.
inline int basin_bottom(const Box& content) { return content.bottom() - 1; }

// A test runs with or without a window manager.
class GuiTest : public testing::TestWithParam<bool> {
 protected:
  bool window_manager() const { return GetParam(); }

  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "xprop", "xwininfo", "xmessage"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    if (window_manager() && !on_path("openbox")) GTEST_SKIP() << "openbox is not installed";
    // One folder a test, kept when it fails: its screenshots and the program's streams.
    folder_.emplace("gui_test");
    dir_ = folder_->dir();
    start_xvfb();
    if (window_manager()) start_openbox();
  }

  void TearDown() override {
    for (pid_t* p : {&program_, &openbox_, &xvfb_}) {
      if (*p <= 0) continue;
      kill(*p, p == &program_ ? SIGKILL : SIGTERM);
      waitpid(*p, nullptr, 0);
      *p = -1;
    }
    if (folder_ && HasFailure()) folder_->keep();
    folder_.reset();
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
      const std::string size = std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24";
      // -noreset: the server must not restart between the readiness probe's
      // connection and the program's, or the program finds no display and runs headless.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-noreset",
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

  void start_openbox() {
    openbox_ = spawn({"openbox"}, {{"HOME", dir_.string()}});  // its settings stay with the test
    ASSERT_TRUE(eventually(
        [&] {
          return x("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        },
        10s))
        << "openbox does not start";
    // Openbox names itself before it has finished starting, and a window mapped in
    // between can stay unmanaged and unseen: a probe window must show first.
    // A probe that stays unseen is soon replaced by another, which costs less time
    // than waiting long for the first.
    bool ready = false;
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
      const pid_t probe = spawn({"xmessage", "-name", "openbox_probe", "ready"}, {});
      ready = !find_window("--classname '^openbox_probe$'", 2s).empty();
      kill(probe, SIGTERM);
      waitpid(probe, nullptr, 0);
    }
    ASSERT_TRUE(ready) << "openbox shows no window";
  }

  // A tool on this test's display, its output discarded.
  pid_t spawn(std::vector<std::string> argv,
              std::vector<std::pair<std::string, std::string>> environment) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", display_.c_str(), 1);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  void copy_example(const std::string& program) {
    folder_->copy_from(fs::path(EXAMPLES_DIR) / program);
  }

  // The example's stations many times over, so the run is still drawing when the
  // test works its windows: the test ends it, so a run far longer than the checks
  // costs no time, while one that finishes first fails them.
  void lengthen_korvadin_run(int copies) {
    std::ifstream in(dir_ / "deflect.dat");
    std::string route, stations, line;
    std::getline(in, route);
    while (std::getline(in, line)) stations += line + "\n";
    in.close();
    std::ofstream out(dir_ / "deflect.dat");
    out << route << "\n";
    for (int i = 0; i < copies; ++i) out << stations;
  }

  void start(const char* exe, std::vector<std::string> args) {
    if (program_ > 0) {  // one that a failed check left running
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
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
    const auto end = std::chrono::steady_clock::now() + patient(limit);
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

  // What the program has written to standard error.
  std::string standard_error() { return runtime::testing::read_file(dir_ / "err.txt"); }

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

  // A limit is how long a quiet machine may take; a loaded one (tests run in parallel
  // beside other builds) gets several times that. Waiting longer only costs time when
  // the check would fail anyway; a limit of 0 (is it still running?) stays 0.
  static std::chrono::milliseconds patient(std::chrono::milliseconds limit) {
    constexpr int kPatience = 6;
    return limit * kPatience;
  }

  static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + patient(limit);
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

  // The program's frame, found by its X class (Korvadin, Bralvine) in the frame's
  // own name (korvadin, bralvine): the program's dialogs have its class too, but
  // names of their own.
  std::string frame(const std::string& x_class, std::chrono::milliseconds limit = 10s) {
    std::string name = x_class;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return find_window("--classname '^" + name + "$'", limit);
  }

  std::string property(const std::string& window, const std::string& name) {
    const std::string out = x("xprop -id " + window + " " + name);
    const auto equals = out.find(" = ");
    return equals == std::string::npos ? std::string()
                                       : out.substr(equals + 3, out.size() - equals - 4);
  }

  std::string status(const std::string& x_class) {
    const std::string id = frame(x_class, 1s);
    if (id.empty()) return {};
    const std::string out = property(id, "_WINDOW_SHELL_STATUS");
    return out.size() >= 2 && out.front() == '"' ? out.substr(1, out.size() - 2) : std::string();
  }

  void wait_finished(const std::string& x_class) {
    ASSERT_TRUE(eventually([&] { return status(x_class) == "Finished"; }, 30s))
        << "status bar: '" << status(x_class) << "'";
  }

  // The window's place on the screen (its inside, without the window manager's
  // decoration).
  Box geometry(const std::string& window) {
    const std::string out = x("xwininfo -id " + window);
    const auto value = [&](const std::string& label) {
      const auto at = out.find(label);
      return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size());
    };
    return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
            value("Height:")};
  }

  // The frame's client area, where its child windows lie, and the picture area of a
  // child window that fills it.
  static Box client_area(const Box& frame) {
    return {frame.x, frame.y + menu_height, frame.w, frame.h - menu_height - status_height};
  }
  static Box filling_child_content(const Box& frame) {
    const Box c = client_area(frame);
    return {c.x + edge, c.y + edge + caption_height, c.w - 2 * edge,
            c.h - 2 * edge - caption_height};
  }

  // Restores the maximised frame through the window manager's title bar.
  void restore_by_title(const std::string& id) {
    const Box g = geometry(id);
    x("xdotool mousemove " + std::to_string(g.x + g.w / 2) + " " + std::to_string(g.y - 8) +
      " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(eventually([&] { return geometry(id).w < screen_w; }, 10s));
  }

  // Closes a window as a user does through the window manager: the close box, the
  // right-most button of the title bar above it.
  void close_by_title(const std::string& id) {
    const Box g = geometry(id);
    x("xdotool mousemove " + std::to_string(g.right() - 8) + " " + std::to_string(g.y - 10) +
      " click 1");
  }

  // xwd walks the window tree and gives up, leaving an empty file, when a window goes
  // while it does (a menu or a dialog closing, the program ending): it is taken again.
  Screen screenshot(const std::string& name) {
    const fs::path file = dir_ / (name + ".xwd");
    Screen screen;
    EXPECT_TRUE(eventually(
        [&] {
          x("xwd -root -silent -out " + file.string());
          return read_xwd(file, screen);
        },
        5s))
        << file;
    return screen;
  }

  // The window that `window` is transient for (WM_TRANSIENT_FOR), as xdotool names
  // windows, or "" for none.
  std::string transient_for(const std::string& window) {
    const std::string out = x("xprop -id " + window + " WM_TRANSIENT_FOR");
    const auto at = out.find("# 0x");
    return at == std::string::npos
               ? std::string()
               : std::to_string(std::strtoul(out.c_str() + at + 2, nullptr, 16));
  }

  // A dialog of the frame as the desktop sees it: of dialog type, transient for the
  // frame, of the program's X class with a name of its own, and (when `centred`)
  // centred over the frame. Openbox says what it took the window for in a property
  // of its own.
  void expect_dialog_of(const std::string& dialog, const std::string& frame_id,
                        const std::string& name, const std::string& x_class, bool centred = true) {
    SCOPED_TRACE(name);
    EXPECT_EQ(property(dialog, "WM_CLASS"), "\"" + name + "\", \"" + x_class + "\"");
    EXPECT_EQ(property(dialog, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_EQ(transient_for(dialog), frame_id);
    // Moved and closed, and resized when its size hints let it be, but neither
    // minimised nor maximised (the Motif functions and decorations, without "all").
    const std::string size_hints = x("xprop -id " + dialog + " WM_NORMAL_HINTS");
    const auto size_after = [&](const std::string& label) {
      const auto at = size_hints.find(label);
      return at == std::string::npos ? std::string() : size_hints.substr(at + label.size(), 12);
    };
    const bool resizable = size_after("minimum size:") != size_after("maximum size:");
    std::vector<long> motif;
    std::istringstream values(property(dialog, "_MOTIF_WM_HINTS"));
    for (std::string value; std::getline(values, value, ',');)
      motif.push_back(std::strtol(value.c_str(), nullptr, 16));
    constexpr long resize = 2, move = 4, close = 32, border = 2, resize_handle = 4, title = 8,
                   menu = 16;
    const std::vector<long> wanted{3, move | close | (resizable ? resize : 0),
                                   border | title | menu | (resizable ? resize_handle : 0), 0, 0};
    EXPECT_EQ(motif, wanted) << (resizable ? "resizable" : "fixed size");
    if (window_manager()) {
      EXPECT_TRUE(eventually([&] { return property(dialog, "_OB_APP_TYPE") == "\"dialog\""; }, 5s))
          << property(dialog, "_OB_APP_TYPE");
      // Openbox offers to minimise every window whatever its hints say (see
      // expect_minimising_undone), and to maximise every one it lets be resized.
      if (!resizable) {
        EXPECT_EQ(property(dialog, "_NET_WM_ALLOWED_ACTIONS").find("MAXIMIZE"), std::string::npos);
      }
    }
    if (!centred) return;
    Box d, f;
    EXPECT_TRUE(eventually(
        [&] {
          d = geometry(dialog);
          f = geometry(frame_id);
          return std::abs(d.x + d.w / 2 - (f.x + f.w / 2)) <= 30 &&
                 std::abs(d.y + d.h / 2 - (f.y + f.h / 2)) <= 30;
        },
        5s))
        << "dialog at " << d.x << "," << d.y << " " << d.w << "x" << d.h << ", frame at " << f.x
        << "," << f.y << " " << f.w << "x" << f.h;
  }

  // "Normal" or "Iconic", as the window manager has the window (WM_STATE).
  std::string window_state(const std::string& window) {
    const std::string out = x("xprop -id " + window + " WM_STATE");
    const auto at = out.find("window state: ");
    return at == std::string::npos ? std::string()
                                   : out.substr(at + 14, out.find('\n', at) - at - 14);
  }

  // Minimises a modal dialog through the window manager, which takes the frame with
  // it, and expects both to be seen again at once: the program is waiting for an
  // answer. The program is held until both have gone, so that they are seen to go.
  void expect_minimising_undone(const std::string& dialog, const std::string& frame_id) {
    kill(program_, SIGSTOP);
    x("xdotool windowminimize " + dialog);
    const bool gone = eventually(
        [&] { return window_state(dialog) == "Iconic" && window_state(frame_id) == "Iconic"; }, 5s);
    kill(program_, SIGCONT);
    ASSERT_TRUE(gone) << "the window manager did not minimise the dialog and the frame";
    ASSERT_TRUE(eventually(
        [&] { return window_state(dialog) == "Normal" && window_state(frame_id) == "Normal"; }, 5s))
        << "dialog " << window_state(dialog) << ", frame " << window_state(frame_id);
  }

  // Answers a dialog by a key, as a user at the keyboard would.
  void answer(const std::string& search, const std::string& key) {
    const std::string id = find_window(search);
    ASSERT_FALSE(id.empty()) << "no dialog " << search;
    x("xdotool windowfocus " + id + " key " + key);
    ASSERT_TRUE(eventually([&] { return find_window(search, 0ms) != id; }, 5s))
        << "dialog " << search << " still open";
  }

  // Tab at a question moves the focus from Yes to No, and the Return-key arrow with
  // it: the arrow marks the button that Return presses, before and after.
  void tab_to_no(const std::string& search) {
    const std::string id = find_window(search);
    ASSERT_FALSE(id.empty()) << "no dialog " << search;
    const auto arrows_become = [&](bool on_yes, bool on_no, const std::string& shot) {
      return eventually(
          [&] {
            const auto arrows = return_arrows(screenshot(shot), geometry(id));
            return arrows && arrows->on_yes == on_yes && arrows->on_no == on_no;
          },
          5s);
    };
    EXPECT_TRUE(arrows_become(true, false, "arrow_before_tab")) << "Return's arrow is not on Yes";
    x("xdotool windowfocus " + id + " key Tab");
    EXPECT_TRUE(arrows_become(false, true, "arrow_after_tab"))
        << "after Tab, Return's arrow is not on No alone";
  }

  // Whether the menu that opens below the menu bar at `menu_x` shows: its light grey
  // covers the place of its first items, where the frame shows its windows otherwise.
  bool menu_open(const std::string& id, int menu_x, int items) {
    const Box g = geometry(id);
    const Box below{g.x + std::max(menu_x - 20, 0), g.y + menu_height + 2, 60, 22 * items};
    return screenshot("menu").count(light_grey, below) > below.area() / 3;
  }

  // A menu item by its place: menus open from the frame's menu bar, items 22 pixels
  // apart. Each click waits for the menu to be seen open, and then closed.
  void menu(const std::string& x_class, int menu_x, int item) {
    const std::string id = frame(x_class);
    ASSERT_FALSE(id.empty());
    x("xdotool mousemove --window " + id + " " + std::to_string(menu_x) + " 11 click 1");
    ASSERT_TRUE(eventually([&] { return menu_open(id, menu_x, item + 1); }, 10s)) << "no menu";
    x("xdotool mousemove --window " + id + " " + std::to_string(menu_x + 10) + " " +
      std::to_string(35 + 22 * item) + " click 1");
    ASSERT_TRUE(eventually([&] { return !menu_open(id, menu_x, item + 1); }, 10s)) << "menu open";
  }
  void file_exit(const std::string& x_class) { menu(x_class, 20, 0); }

  // Whatever the program got from the X server before now has been handled once its
  // Help menu has opened and closed again.
  void sync_with(const std::string& x_class) {
    const std::string id = frame(x_class);
    ASSERT_FALSE(id.empty());
    x("xdotool mousemove --window " + id + " 130 11 click 1");
    ASSERT_TRUE(eventually([&] { return menu_open(id, 130, 1); }, 10s)) << "no menu";
    x("xdotool key Escape");
    ASSERT_TRUE(eventually([&] { return !menu_open(id, 130, 1); }, 10s)) << "menu open";
  }

  std::optional<runtime::testing::RunFolder> folder_;
  fs::path dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  pid_t program_ = -1;
};

inline std::string window_manager_name(const testing::TestParamInfo<bool>& info) {
  return info.param ? "UnderOpenbox" : "WithoutWindowManager";
}

}  // namespace gui_test
