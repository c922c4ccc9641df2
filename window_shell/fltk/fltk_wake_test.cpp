// The window thread's wake: a wake that a nested loop has read (a menu runs one inside
// the X event that opened it) must not leave the outer loop waiting for another.
#include "window_shell/fltk/fltk_wake.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace window_shell::fltk {
namespace {

TEST(FltkWake, AWakeReadByANestedLoopLeavesTheOuterLoopFree) {
  // Registered before the wake, so the loop serves it first, as it serves the X
  // connection: its callback runs a nested loop, as a menu opened by a click does.
  int event[2];
  ASSERT_EQ(pipe(event), 0);
  Fl::add_fd(
      event[0], FL_READ,
      [](int fd, void*) {
        char c;
        if (read(fd, &c, 1) == 1) Fl::wait(0.0);  // reads the wake
      },
      nullptr);
  install_wake();
  ASSERT_EQ(write(event[1], "e", 1), 1);
  wake();

  // Should the outer loop wait on the wake it saw before the nested loop read it, a
  // later wake frees it, and the test says so.
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false, rescued = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return returned; })) {
      rescued = true;
      wake();
    }
  });
  Fl::wait(60.0);
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  changed.notify_all();
  guard.join();
  EXPECT_FALSE(rescued) << "the loop waited on a wake it had already read";

  Fl::remove_fd(event[0]);
  close(event[0]);
  close(event[1]);
}

}  // namespace
}  // namespace window_shell::fltk
