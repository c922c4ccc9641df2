#include "window_shell/fltk/fltk_wake.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace window_shell::fltk {
namespace {

std::atomic<int> write_end{-1};

void drain(int fd, void*) {
  std::array<char, 256> bytes;
  while (read(fd, bytes.data(), bytes.size()) > 0) {
  }
}

}  // namespace

void install_wake() {
  if (write_end >= 0) return;
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;  // the loop's timeout still syncs
  Fl::add_fd(ends[0], FL_READ, drain, nullptr);
  write_end = ends[1];
}

void wake() {
  const int fd = write_end;
  if (fd < 0) return;
  const char byte = 0;
  // A full pipe already holds a wake the window thread has not read.
  [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

}  // namespace window_shell::fltk
