#include "runtime/file_checks.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "runtime/created_outputs.h"
#include "runtime/text_output.h"
#include "runtime/units_internal.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;

std::string system_reason() { return std::strerror(errno); }

const char* kind_of_output(mode_t mode) {
  if (S_ISFIFO(mode)) return "FIFO";
  return S_ISSOCK(mode) ? "socket" : "block device";
}

// Outputs that the start check has opened and holds, by path, for the open of their
// unit; the same descriptor, so that the lock it took is the unit's.
std::map<std::string, int> checked_outputs;

// What a try at holding an output gives besides a descriptor: a problem told, or a
// file that went from its name between its open and its lock (a run refused at its
// start removes the files it created), which is no output of this run: the open is
// made again, as the name now stands.
constexpr int refused = -1;
constexpr int try_again = -2;

// How often a file may go from under the open before the run takes it as in use.
constexpr int tries = 8;

// The open of unit `number` on `path`, as a message names it.
std::string unit_text(int number, const std::string& path) {
  return "open unit " + std::to_string(number) + ": file '" + path + "'";
}

std::string in_use(const std::string& unit) {
  return unit + " is in use: another run is writing it";
}

// An output's file as the run holds it: opened for writing as the run writes it, and
// for a regular file an advisory lock that no other run gets while this one lives, so
// that two runs never write one report. The descriptor, `refused` with `problem` told
// after `unit`, the open that names the file, or `try_again`. `create`: the file was
// missing, and is created where the name leads.
int hold_output(const std::string& unit, const std::string& path, bool create, int held_by_the_run,
                std::string& problem) {
  // A unit of this run that holds the file already shares its lock.
  if (held_by_the_run >= 0) return ::fcntl(held_by_the_run, F_DUPFD_CLOEXEC, 0);
  if (create) {
    const int fd = create_output(where_created(path));
    if (fd >= 0) return fd;
    if (fd == taken_by_another_run) {
      problem = in_use(unit);
      return refused;
    }
    if (errno == EEXIST) return try_again;  // made meanwhile: opened as it stands
    problem = unit + " cannot be created: " + system_reason();
    return refused;
  }
  const int fd = open_for_output(path, /*create=*/false);
  if (fd < 0) {
    if (errno == ENOENT) return try_again;
    problem = unit + " cannot be written: " + system_reason();
    return refused;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // A file system without such locks (ENOLCK) leaves the run to its own care.
    ::close(fd);
    problem = in_use(unit);
    return refused;
  }
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    ::close(fd);
    return try_again;
  }
  return fd;
}

// One try of file_problem; `again` is set when the file went from its name.
std::string try_file(const std::string& unit, const std::string& path, FileStatus status, int* hold,
                     int held_by_the_run, bool& again) {
  struct stat info {};
  std::string problem;
  if (::stat(path.c_str(), &info) != 0) {
    // Only a file that is not there is missing; any other answer (a name longer than
    // the system takes, a loop of links, a folder on the way that cannot be searched)
    // is one the open would give too.
    if (errno != ENOENT) return unit + " cannot be opened: " + system_reason();
    if (status == FileStatus::old) return unit + " does not exist (status OLD)";
    if (hold == nullptr) {
      const fs::path folder = fs::path(where_created(path)).parent_path();
      if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
        return unit + " cannot be created: " + system_reason();
      return {};
    }
    const int fd = hold_output(unit, path, /*create=*/true, held_by_the_run, problem);
    again = fd == try_again;
    if (fd >= 0) *hold = fd;
    return problem;
  }
  if (S_ISDIR(info.st_mode)) return unit + " is a directory";
  if (status == FileStatus::old) return {};
  // A write into a FIFO or a socket can wait for ever on its reader, and what it held
  // would be lost with the reader; a block device is a disk, not a report.
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISBLK(info.st_mode))
    return unit + " is a " + kind_of_output(info.st_mode) +
           "; an output must be a regular file or a character device";
  // The open the run makes: it also finds what permissions do not tell (an
  // append-only or immutable file, a terminal the run does not have).
  const int fd = hold_output(unit, path, /*create=*/false, held_by_the_run, problem);
  again = fd == try_again;
  if (fd < 0) return problem;
  if (hold != nullptr) {
    *hold = fd;
  } else if (S_ISREG(info.st_mode)) {
    checked_outputs[path] = fd;
  } else {
    ::close(fd);
  }
  return {};
}

// Whether the file system marks `path` immutable or append-only (chattr +i, +a). A file
// system without such attributes marks nothing.
bool holds_undeletable_attribute(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int attributes = 0;
  const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0;
  ::close(fd);
  return read && (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

}  // namespace

std::string file_problem(int number, const std::string& path, FileStatus status, int* hold,
                         int held_by_the_run) {
  // What the check opened and locked is what the unit writes, whatever the name
  // stands for by now.
  if (auto checked = checked_outputs.find(path);
      hold != nullptr && checked != checked_outputs.end()) {
    *hold = checked->second;
    checked_outputs.erase(checked);
    return {};
  }
  if (hold == nullptr && checked_outputs.count(path) != 0) return {};  // checked already
  const std::string unit = unit_text(number, path);
  for (int attempt = 1;; ++attempt) {
    bool again = false;
    std::string problem = try_file(unit, path, status, hold, held_by_the_run, again);
    if (!again) return problem;
    if (attempt == tries) return in_use(unit);
  }
}

std::string removal_problem(const std::string& path) {
  // The link is what is deleted, from the folder it stands in.
  const fs::path folder = fs::path(path).parent_path();
  const char* const at = folder.empty() ? "." : folder.c_str();
  if (::access(at, W_OK | X_OK) != 0) return system_reason();
  // In a folder with the sticky bit (such as /tmp) only the owner of the file or of
  // the folder may delete it.
  struct stat folder_info {};
  struct stat file_info {};
  const uid_t user = ::geteuid();
  const bool file_found = ::lstat(path.c_str(), &file_info) == 0;
  if (::stat(at, &folder_info) == 0 && (folder_info.st_mode & S_ISVTX) != 0 && user != 0 &&
      user != folder_info.st_uid && file_found && user != file_info.st_uid)
    return std::strerror(EPERM);
  // Attributes that bind root too: an immutable or append-only file is never deleted,
  // and nothing is deleted from such a folder. A link has no attributes of its own.
  if (holds_undeletable_attribute(at) ||
      (file_found && S_ISREG(file_info.st_mode) && holds_undeletable_attribute(path.c_str())))
    return std::strerror(EPERM);
  return {};
}

// Where a missing file would be created: the open of a dangling symbolic link
// creates the file it points to.
std::string where_created(const std::string& path) {
  fs::path at = path;
  for (int links = 0; links < 40; ++links) {  // the system's own limit on a chain of links
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(at, error))) break;
    const fs::path target = fs::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at.string();
}

}  // namespace runtime
