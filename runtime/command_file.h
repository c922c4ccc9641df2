// The files that a command file names, taken together before any of them is opened.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace runtime {

// One name line of a command file.
struct NamedFile {
  int line = 0;           // line of the command file
  std::string_view what;  // "detail output", for the message
  std::string path;       // as the run opens it (name_beside)
  bool output = false;    // written by the run
};

// A run must not write over what it reads or over another of its outputs: the
// message for the first output that is the command file, an input or an earlier
// output (the same path once links are resolved, or the same file on disk), naming
// the command file and both lines; an empty text when there is none. Blank names
// are passed over (blank_name_line refuses them). A character device (/dev/null, a
// terminal) holds no data to lose: any number of outputs may name it.
std::string overwritten_file(std::string_view command_file, std::span<const NamedFile> files);

// The message for the first name line that is blank, naming the command file, the
// line and the file it is to name; an empty text when every line names a file.
std::string blank_name_line(std::string_view command_file, std::span<const NamedFile> files);

// The message for the first name line that holds a NUL byte, naming the command file,
// the line and the byte; an empty text when there is none. No file name can hold a
// NUL: the system would take the name as ending there and open another file. Every
// other byte is the system's to judge.
std::string name_with_nul(std::string_view command_file, std::span<const NamedFile> files);

// The names' check before any of them is opened: a blank name line, a name with a NUL
// byte, then an output over a file of the run, end the run at the run-time error box
// with its message.
void check_named_files(std::string_view command_file, std::span<const NamedFile> files);

}  // namespace runtime
