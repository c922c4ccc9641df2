// Files as a run reads them: a text file whole, in one buffer with the start of each
// line, and the checks that keep a read from hanging or being cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The longest line a text file may hold, in bytes without its line end (a letter of
// UTF-8 takes two to four). Longer lines are refused rather than cut, so that no value
// is read from part of a number; the file is checked whole when it is opened, the
// lines that no read takes too.
inline constexpr std::size_t longest_line = 4096;
// The largest text file a run reads, so that a file read whole stays within memory.
inline constexpr std::size_t largest_text_file = std::size_t{1} << 30;  // 1 GiB

// The lines of a text file: its bytes and where each line starts, about the file's
// size in memory plus four bytes a line.
class TextLines {
 public:
  std::size_t size() const { return starts_.size(); }
  // Line i without its line end (LF, or CR LF).
  std::string_view line(std::size_t i) const;
  void clear();
  // Takes the bytes of a file (less a UTF-8 signature before them) and finds its
  // lines; the number of the first line longer than `longest_line`, or 0.
  std::size_t assign(std::string bytes);

 private:
  std::string bytes_;
  std::vector<std::uint32_t> starts_;
};

// Opens `path` for reading as an input, never waiting (a FIFO without a writer) and
// refusing what is not a regular file (a FIFO, a device such as /dev/zero): the
// descriptor, or -1 with `problem` saying why after the file's name ("cannot be
// read: Permission denied", "is a FIFO, not a regular file").
int open_input_file(const std::string& path, std::string& problem);

// Reads the file at `path` whole into `lines`: an empty text, or why it cannot be
// read, said as by open_input_file (a file larger than `largest_text_file`, a line
// longer than `longest_line` among the reasons, the latter with its line: ", line 7:
// ...").
std::string read_text_file(const std::string& path, TextLines& lines);

}  // namespace runtime
