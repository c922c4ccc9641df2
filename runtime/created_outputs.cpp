#include "runtime/created_outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "runtime/text_output.h"

namespace runtime {
namespace {

struct CreatedOutput {
  std::string path;
  int hold;  // shares the lock of the unit's descriptor, and outlives its close
  dev_t device;
  ino_t inode;
};

// Guards the list, and every creation: an end from outside that removes the created
// files either finds a creation made or keeps one from being made.
std::mutex mutex;
std::vector<CreatedOutput> created;
std::atomic<bool> written{false};

// Once a line has gone out, nothing of the list is needed: the units hold their files.
void let_go_when_written() {
  if (!written) return;
  for (const CreatedOutput& output : created) ::close(output.hold);
  created.clear();
}

// Whether the name of `output` still stands for the file the run created there.
bool still_there(const CreatedOutput& output) {
  struct stat now {};
  return ::lstat(output.path.c_str(), &now) == 0 && now.st_dev == output.device &&
         now.st_ino == output.inode;
}

}  // namespace

int create_output(const std::string& at) {
  std::unique_lock lock(mutex);
  if (outputs_ended()) {
    // The run is being ended from outside, and its created files removed: no more.
    lock.unlock();
    wait_for_the_end();
  }
  let_go_when_written();
  const int fd = ::open(at.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return -1;
  // A run that opened the new file as one that existed may have locked it first: the
  // file is that run's, and stays.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return taken_by_another_run;
  }
  struct stat info {};
  const int hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (hold >= 0 && ::fstat(fd, &info) == 0)
    created.push_back({at, hold, info.st_dev, info.st_ino});
  else if (hold >= 0)
    ::close(hold);
  return fd;
}

int created_output_hold(const std::string& path) {
  std::lock_guard lock(mutex);
  let_go_when_written();
  // One the run deleted (a unit closed with deletion) or that was moved away is gone.
  std::erase_if(created, [](const CreatedOutput& output) {
    if (still_there(output)) return false;
    ::close(output.hold);
    return true;
  });
  for (const CreatedOutput& output : created)
    if (output.path == path) return output.hold;
  return -1;
}

void note_output_written() { written = true; }

void remove_unwritten_outputs() {
  std::lock_guard lock(mutex);
  for (const CreatedOutput& output : created) {
    // Only the file the run made, still at its name and still empty: whatever took
    // its place, or wrote into it, is not the run's to remove.
    struct stat held {};
    if (!written && still_there(output) && ::fstat(output.hold, &held) == 0 && held.st_size == 0)
      ::unlink(output.path.c_str());
    ::close(output.hold);
  }
  created.clear();
}

}  // namespace runtime
