// A file system in memory whose writes can be made to wait, as on a hung network
// disk, for the tests of a run ended while its write to such a disk is stuck.
//
//   runtime_gate_fs MOUNTPOINT
//
// runs in the foreground until it is sent SIGTERM. The file ".gate" at its root
// controls it: writing "closed" makes every later write wait (an interrupt of the
// writer answers EINTR, as a disk mounted with "intr" does), "creations" every
// creation of a file, "cuts" every change of a file's length; "no-space" makes every
// creation fail with ENOSPC, as on a disk with no inode left; "open" lets everything
// go. Reading it gives "waiting N", the number of calls that wait.
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view gate_path = "/.gate";

std::mutex mutex;
std::condition_variable gate_opened;
std::map<std::string, std::string> files;  // path -> bytes
// What waits, or fails, from the gate's word on.
bool writes_wait = false;
bool creations_wait = false;
bool cuts_wait = false;
bool no_space = false;
int waiting = 0;

// Waits while `held` is set; -EINTR when the caller was interrupted meanwhile.
int wait_while(std::unique_lock<std::mutex>& lock, const bool& held) {
  if (!held) return 0;
  ++waiting;
  while (held) {
    gate_opened.wait_for(lock, std::chrono::milliseconds(10));
    if (fuse_interrupted()) {
      --waiting;
      return -EINTR;
    }
  }
  --waiting;
  return 0;
}

std::string gate_text() { return "waiting " + std::to_string(waiting) + "\n"; }

int get_attributes(const char* path, struct stat* info, fuse_file_info*) {
  std::lock_guard lock(mutex);
  std::memset(info, 0, sizeof *info);
  if (std::strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0777;
    info->st_nlink = 2;
    return 0;
  }
  if (path == gate_path) {
    info->st_mode = S_IFREG | 0666;
    info->st_size = 4096;  // read whole by any reader; the text is shorter
    return 0;
  }
  const auto file = files.find(path);
  if (file == files.end()) return -ENOENT;
  info->st_mode = S_IFREG | 0666;
  info->st_nlink = 1;
  info->st_size = static_cast<off_t>(file->second.size());
  return 0;
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  std::lock_guard lock(mutex);
  fill(buffer, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
  fill(buffer, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
  for (const auto& [name, bytes] : files)
    fill(buffer, name.c_str() + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
  return 0;
}

int open_file(const char* path, fuse_file_info* info) {
  std::lock_guard lock(mutex);
  if (path != gate_path && files.count(path) == 0) return -ENOENT;
  info->direct_io = 1;  // every read and write reaches this file system
  return 0;
}

int create_file(const char* path, mode_t, fuse_file_info* info) {
  std::unique_lock lock(mutex);
  if (no_space) return -ENOSPC;
  if (const int interrupted = wait_while(lock, creations_wait); interrupted != 0)
    return interrupted;
  if (files.count(path) != 0) return -EEXIST;
  files[path];
  info->direct_io = 1;
  return 0;
}

int read_file(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  std::lock_guard lock(mutex);
  const std::string text = path == gate_path ? gate_text() : files[path];
  if (static_cast<std::size_t>(offset) >= text.size()) return 0;
  const std::size_t count = std::min(size, text.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, text.data() + offset, count);
  return static_cast<int>(count);
}

int write_file(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  std::unique_lock lock(mutex);
  if (path == gate_path) {
    const std::string_view word(buffer, size);
    writes_wait = word.starts_with("closed");
    creations_wait = word.starts_with("creations");
    cuts_wait = word.starts_with("cuts");
    no_space = word.starts_with("no-space");
    gate_opened.notify_all();
    return static_cast<int>(size);
  }
  if (const int interrupted = wait_while(lock, writes_wait); interrupted != 0) return interrupted;
  std::string& bytes = files[path];
  const std::size_t end = static_cast<std::size_t>(offset) + size;
  if (bytes.size() < end) bytes.resize(end, '\0');
  std::memcpy(bytes.data() + offset, buffer, size);
  return static_cast<int>(size);
}

int truncate_file(const char* path, off_t length, fuse_file_info*) {
  std::unique_lock lock(mutex);
  if (path == gate_path) return 0;
  if (const int interrupted = wait_while(lock, cuts_wait); interrupted != 0) return interrupted;
  const auto file = files.find(path);
  if (file == files.end()) return -ENOENT;
  file->second.resize(static_cast<std::size_t>(length), '\0');
  return 0;
}

int remove_file(const char* path) {
  std::lock_guard lock(mutex);
  return files.erase(path) == 1 ? 0 : -ENOENT;
}

int set_times(const char*, const struct timespec*, fuse_file_info*) { return 0; }

void* start(fuse_conn_info*, fuse_config* config) {
  // Sizes and names as they are now, not as the kernel last saw them.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = 1;
  // An open file is removed at once, as on a local disk, not hidden under a new name.
  config->hard_remove = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fuse_operations operations{};
  operations.getattr = get_attributes;
  operations.readdir = read_folder;
  operations.open = open_file;
  operations.create = create_file;
  operations.read = read_file;
  operations.write = write_file;
  operations.truncate = truncate_file;
  operations.unlink = remove_file;
  operations.utimens = set_times;
  operations.init = start;
  char name[] = "runtime_gate_fs";
  char foreground[] = "-f";
  char* arguments[] = {name, foreground, argv[1], nullptr};
  return fuse_main(3, arguments, &operations, nullptr);
}
