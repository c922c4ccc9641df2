#include "runtime/file_checks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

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

// An output's file as the run holds it: opened for writing as the run writes it, and
// for a regular file an advisory lock that no other run gets while this one lives, so
// that two runs never write one report. The descriptor, or -1 with `problem` told
// after `unit`, the open that names the file.
int hold_output(const std::string& unit, const std::string& path, bool create, int held_by_the_run,
                std::string& problem) {
  if (auto checked = checked_outputs.find(path); checked != checked_outputs.end()) {
    const int fd = checked->second;
    checked_outputs.erase(checked);
    return fd;
  }
  // A unit of this run that holds the file already shares its lock.
  if (held_by_the_run >= 0) return ::fcntl(held_by_the_run, F_DUPFD_CLOEXEC, 0);
  const int fd = open_for_output(path, create);
  if (fd < 0) {
    problem = unit + (create ? " cannot be created: " : " cannot be written: ") + system_reason();
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    // A file system without such locks (ENOLCK) leaves the run to its own care.
    ::close(fd);
    problem = unit + " is in use: another run is writing it";
    return -1;
  }
  return fd;
}

}  // namespace

std::string file_problem(int number, const std::string& path, FileStatus status, int* hold,
                         int held_by_the_run) {
  struct stat info {};
  const std::string unit = "open unit " + std::to_string(number) + ": file '" + path + "'";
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
    std::string problem;
    *hold =
        hold_output(unit, path, /*create=*/true, held_by_the_run, problem);  // UNKNOWN creates it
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
  std::string problem;
  const int fd = hold_output(unit, path, /*create=*/false, held_by_the_run, problem);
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
  if (::stat(at, &folder_info) == 0 && (folder_info.st_mode & S_ISVTX) != 0 && user != 0 &&
      user != folder_info.st_uid && ::lstat(path.c_str(), &file_info) == 0 &&
      user != file_info.st_uid)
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
