#include "runtime/text_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/created_outputs.h"
#include "runtime/units_internal.h"

namespace runtime {

// The lines of one file on their way to it. `mutex` guards the fields below it and
// is never held across a call into the system, so that the save at the end of a run
// never waits behind a disk.
struct OutputFile {
  int fd = -1;
  bool at_offsets = false;  // a regular file: written with pwrite at `written`
  std::mutex mutex;
  std::string pending;    // whole lines not yet handed to the system
  std::string in_flight;  // whole lines a write of the computation is handing over
  off_t written = 0;      // bytes of the file that hold its lines so far
  off_t length = 0;       // bytes the file holds, with what was there before it
  bool closed = false;
  // The computation is cutting the file: the save waits for the cut, which must not
  // come after the save's bytes and undo them.
  bool cutting = false;
  std::condition_variable cut_done;
};

namespace {

// Lines gather up to about this many bytes before they are handed over: the block
// of most file systems, as a stream's buffer would be.
constexpr std::size_t handover_bytes = 4096;

std::atomic<bool> ended{false};

// Every file open for writing, for the end of a run from outside.
std::mutex open_files_mutex;
std::vector<std::shared_ptr<OutputFile>> open_files;

void forget(const OutputFile& file) {
  std::lock_guard lock(open_files_mutex);
  std::erase_if(open_files, [&](const auto& open) { return open.get() == &file; });
}

// Writes `bytes` at `offset` (or where the descriptor stands); the number of bytes
// the system took, all of them unless a write failed (errno tells why).
std::size_t write_all(int fd, bool at_offsets, std::string_view bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = at_offsets ? ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                            offset + static_cast<off_t>(done))
                                 : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      // An interrupt that no thread of its own waits for ends the run from here, when
      // it is the computation's write: the save writes these bytes.
      if (!ended) end_if_interrupted();
      continue;
    }
    if (n <= 0) {
      if (n == 0) errno = EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The length of the lines in `bytes[0, taken)` that reached the file whole.
std::size_t whole_lines(std::string_view bytes, std::size_t taken) {
  const std::size_t line_end = bytes.substr(0, taken).rfind('\n');
  return line_end == std::string_view::npos ? 0 : line_end + 1;
}

// Takes `lock` on the file's mutex, the computation's side: once the run has been
// ended from outside, the computation goes no further.
void wait_if_ended(std::unique_lock<std::mutex>& lock) {
  if (!ended) return;
  lock.unlock();
  wait_for_the_end();
}

// Cuts the file to `end` with `lock` let go, and takes it again.
bool cut_unlocked(OutputFile& file, std::unique_lock<std::mutex>& lock, off_t end) {
  file.cutting = true;
  lock.unlock();
  const bool cut = ::ftruncate(file.fd, end) == 0;
  const int error = errno;
  lock.lock();
  file.cutting = false;
  file.cut_done.notify_all();
  wait_if_ended(lock);
  errno = error;
  return cut;
}

// What the file held before the run wrote to it goes as the run's first line goes to
// it: cut first, so that no end of the run, a kill included, leaves a line of this run
// beside the earlier run's report.
bool cut_to_written(OutputFile& file, std::unique_lock<std::mutex>& lock) {
  if (file.length <= file.written) return true;
  if (!cut_unlocked(file, lock, file.written)) return false;
  file.length = file.written;
  return true;
}

// After a failure the file is closed without a second try, which would only fail
// again. `lock` is let go for the close and held again on return.
void let_go(OutputFile& file, std::unique_lock<std::mutex>& lock) {
  file.in_flight.clear();
  file.pending.clear();
  file.closed = true;
  lock.unlock();
  ::close(file.fd);
  forget(file);
  lock.lock();
}

// Hands the pending lines over: false (with `reason`) when the system refused them.
// Called on the computation's side with `lock` held; returns with it held.
bool hand_over(OutputFile& file, std::unique_lock<std::mutex>& lock, std::string& reason) {
  if (file.at_offsets && !cut_to_written(file, lock)) {
    reason = std::strerror(errno);
    let_go(file, lock);
    return false;
  }
  file.in_flight.swap(file.pending);
  const off_t offset = file.written;
  const std::string_view bytes = file.in_flight;
  lock.unlock();
  const std::size_t taken = write_all(file.fd, file.at_offsets, bytes, offset);
  int error = errno;
  lock.lock();
  wait_if_ended(lock);
  if (taken == bytes.size()) {
    file.written += static_cast<off_t>(taken);
    file.in_flight.clear();
    return true;
  }
  if (file.at_offsets) {
    // Part of a line may have reached the file: the file is cut back to its last line
    // end, as every file of a run ended by a failure ends. The write's failure is what
    // the run tells; the cut only tidies after it.
    cut_unlocked(file, lock, file.written + static_cast<off_t>(whole_lines(bytes, taken)));
  }
  reason = std::strerror(error);
  let_go(file, lock);
  return false;
}

// What the end of a run from outside writes into one file: the lines not yet known to
// be in it, at the offset where they go, once no cut of the computation is under way.
// A file that no line has reached yet keeps what it held, as a file the run never
// wrote to does.
void save_file(OutputFile& file) {
  std::unique_lock lock(file.mutex);
  file.cut_done.wait(lock, [&] { return !file.cutting; });
  if (file.closed) return;
  const std::string bytes = file.in_flight + file.pending;
  const off_t offset = file.written;
  const bool stuck = !file.in_flight.empty();  // a write of the computation hands them over
  lock.unlock();
  if (offset == 0 && bytes.empty()) return;
  if (file.at_offsets) {
    // The same bytes at the same offsets as the stuck write, if there is one: it may
    // finish or stop part-way, the file holds the lines either way.
    const std::size_t taken = write_all(file.fd, true, bytes, offset);
    if (::ftruncate(file.fd, offset + static_cast<off_t>(whole_lines(bytes, taken))) != 0) {
      // Nothing more can be done for this file at the end of the run.
    }
  } else if (!stuck) {
    // A pipe or a device may not take all of it, and is not waited for; one whose
    // write is stuck gets nothing more, which would only follow part of a line.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) | O_NONBLOCK);
    write_all(file.fd, false, bytes, 0);
  }
}

std::shared_ptr<OutputFile> output_on(int fd) {
  auto file = std::make_shared<OutputFile>();
  file->fd = fd;
  struct stat info {};
  file->at_offsets = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (file->at_offsets) file->length = info.st_size;
  std::lock_guard lock(open_files_mutex);
  open_files.push_back(file);
  return file;
}

}  // namespace

int open_for_output(const std::string& path, bool create) {
  return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
}

std::shared_ptr<OutputFile> open_output_file(int held) {
  const int fd = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? nullptr : output_on(fd);
}

std::shared_ptr<OutputFile> open_output_file(const std::string& path) {
  const int fd = open_for_output(path, /*create=*/true);
  return fd < 0 ? nullptr : output_on(fd);
}

bool write_output_line(OutputFile& file, std::string_view line, std::string& reason) {
  std::unique_lock lock(file.mutex);
  wait_if_ended(lock);
  note_output_written();
  file.pending.append(line);
  file.pending.push_back('\n');
  // While the file still holds what was there before, the line goes at once: from
  // the run's first line on, whatever ends the run, the file holds none of an earlier
  // run's report.
  if (file.pending.size() < handover_bytes && file.length <= file.written) return true;
  return hand_over(file, lock, reason);
}

bool close_output_file(OutputFile& file, std::string& reason) {
  std::unique_lock lock(file.mutex);
  wait_if_ended(lock);
  if (file.closed) return true;
  if (!file.pending.empty() && !hand_over(file, lock, reason)) return false;
  if (file.at_offsets && !cut_to_written(file, lock)) {
    reason = std::strerror(errno);
    let_go(file, lock);
    return false;
  }
  file.closed = true;
  lock.unlock();
  const bool closed = ::close(file.fd) == 0;
  const int error = errno;
  forget(file);
  if (!closed) reason = std::strerror(error);
  return closed;
}

void end_all_output() {
  // A second way out (the frame closed as a signal came) waits for the first one's
  // save, which ends the process.
  if (ended.exchange(true)) wait_for_the_end();
}

void save_outputs_for_exit() {
  std::vector<std::shared_ptr<OutputFile>> files;
  {
    std::lock_guard lock(open_files_mutex);
    files = open_files;
  }
  // Each file is saved on a thread of its own, so that a hung disk holds back only its
  // own files; the locks are free at once, as no system call is made under them.
  std::vector<std::thread> savers;
  savers.reserve(files.size());
  for (const auto& file : files) {
    try {
      savers.emplace_back(save_file, std::ref(*file));
    } catch (const std::system_error&) {
      save_file(*file);  // no thread to be had: saved here, in turn
    }
  }
  for (std::thread& saver : savers) saver.join();
}

bool outputs_ended() { return ended; }

void wait_for_the_end() {
  for (;;) ::pause();
}

}  // namespace runtime
