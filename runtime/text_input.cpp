/*
 * Reads input files whole and splits them into lines. open_input_file opens without waiting and
 * keeps only regular files; read_text_file reads that descriptor to its end under the size limit
 * and hands the bytes to TextLines::assign, which records where each line starts and the first
 * line that is too long. TextLines::line cuts a line's LF or CR LF off on demand from those
 * offsets. Each failure comes back as words to follow the file's name, with `lines` left empty.
 */
#include "runtime/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace runtime {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string reason(int error) { return std::strerror(error); }

std::string too_large() {
  return " holds more than the " + std::to_string(largest_text_file) +
         " bytes (1 GiB) that a text file may hold";
}

}  // namespace

std::string_view TextLines::line(std::size_t i) const {
  const std::size_t start = starts_[i];
  const bool last = i + 1 == starts_.size();
  std::size_t end = last ? bytes_.size() : starts_[i + 1] - 1;  // at its LF
  if (last && end > start && bytes_[end - 1] == '\n') --end;
  if (end > start && bytes_[end - 1] == '\r') --end;  // CRLF reads like LF
  return std::string_view(bytes_).substr(start, end - start);
}

void TextLines::clear() {
  bytes_ = {};
  starts_ = {};
}

std::size_t TextLines::assign(std::string bytes) {
  clear();
  // The UTF-8 signature that some editors put before the text is no part of it.
  constexpr std::string_view signature = "\xEF\xBB\xBF";
  if (std::string_view(bytes).starts_with(signature)) bytes.erase(0, signature.size());
  bytes_ = std::move(bytes);
  starts_.reserve(static_cast<std::size_t>(std::count(bytes_.begin(), bytes_.end(), '\n')) + 1);
  std::size_t too_long = 0;
  for (std::size_t start = 0; start < bytes_.size();) {
    // Offsets fit in 32 bits because read_text_file refuses any file over 1 GiB.
    starts_.push_back(static_cast<std::uint32_t>(start));
    const void* found = std::memchr(bytes_.data() + start, '\n', bytes_.size() - start);
    const std::size_t end =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data())
                         : bytes_.size();
    // A CR before the LF is not counted, so a line of exactly longest_line bytes ending in CR LF
    // still passes.
    const std::size_t length = end - start - (end > start && bytes_[end - 1] == '\r' ? 1 : 0);
    if (too_long == 0 && length > longest_line) too_long = starts_.size();
    // With no LF left, end is the buffer's size and the loop stops; a final LF likewise opens no
    // empty last line.
    start = end + 1;
  }
  return too_long;
}

int open_input_file(const std::string& path, std::string& problem) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem = " cannot be read: " + reason(errno);
    return -1;
  }
  // The type is checked on the opened descriptor, so the file checked is the one that will be
  // read.
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    problem = " cannot be read: " + reason(errno);
  else if (!S_ISREG(info.st_mode))
    problem = std::string(" is ") + kind_of(info.st_mode) + ", not a regular file";
  if (!problem.empty()) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string read_text_file(const std::string& path, TextLines& lines) {
  lines.clear();
  std::string problem;
  const int fd = open_input_file(path, problem);
  if (fd < 0) return problem;
  struct stat info {};
  ::fstat(fd, &info);
  if (static_cast<std::uint64_t>(info.st_size) > largest_text_file) {
    ::close(fd);
    return too_large();
  }
  // One byte past the size it had, to see a file that grows while it is read.
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    // The buffer is full: the file grew past its size. It doubles, capped at largest_text_file +
    // 1; a full buffer of that size means more than the limit was read.
    if (got == bytes.size()) {
      if (bytes.size() > largest_text_file) {
        ::close(fd);
        return too_large();
      }
      bytes.resize(std::min(bytes.size() * 2, largest_text_file + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = " cannot be read: " + reason(errno);
      ::close(fd);
      return problem;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  // The number from assign is 1-based; the line's length is measured without its line end, as
  // assign measured it.
  if (const std::size_t line = lines.assign(std::move(bytes)); line != 0) {
    const std::size_t length = lines.line(line - 1).size();
    lines.clear();
    return ", line " + std::to_string(line) + ": a line of " + std::to_string(length) +
           " bytes, longer than the " + std::to_string(longest_line) +
           " bytes that a line may hold";
  }
  return {};
}

}  // namespace runtime
