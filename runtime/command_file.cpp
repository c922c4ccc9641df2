/*
 * Checks the files named in a command file before a run: a blank name, a name holding a NUL byte,
 * or an output that is the command file, an input or another output. Each such problem becomes one
 * message naming the command file and its line or lines. Each check returns the first problem it
 * finds as text, or an empty string when there is none, and check_named_files runs the checks in
 * that order. Two names count as one file when their resolved paths match or when stat gives the
 * same device and inode.
 */
#include "runtime/command_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "runtime/process.h"
#include "runtime/units_internal.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;

// An error while resolving either name just falls through to the inode comparison, which is false
// when either file does not exist yet.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error_a, error_b;
  // A link whose target is missing is the file its open would create.
  const fs::path resolved_a = fs::weakly_canonical(where_created(a), error_a);
  const fs::path resolved_b = fs::weakly_canonical(where_created(b), error_b);
  if (!error_a && !error_b && resolved_a == resolved_b) return true;
  // Two names of one file (a hard link, or a path that the resolution cannot follow).
  struct stat info_a {
  }, info_b{};
  return ::stat(a.c_str(), &info_a) == 0 && ::stat(b.c_str(), &info_b) == 0 &&
         info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

// stat follows links, so a link to a character device such as /dev/null also counts as one.
bool is_character_device(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

constexpr std::string_view refusal = "; an output may not overwrite an input or another output";

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

std::string overwritten_file(std::string_view command_file, std::span<const NamedFile> files) {
  const std::string command(command_file);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const NamedFile& out = files[i];
    // Skipping character devices lets several outputs name one terminal or /dev/null without a
    // clash; inputs are only compared against, never checked themselves.
    if (!out.output || out.path.empty() || is_character_device(out.path)) continue;
    const std::string what_out = "the " + std::string(out.what) + " " + quoted(out.path);
    if (same_file(out.path, command))
      return command + ", line " + std::to_string(out.line) + ": " + what_out +
             " is the command file itself" + std::string(refusal);
    for (std::size_t j = 0; j < files.size(); ++j) {
      const NamedFile& other = files[j];
      // An output is compared with every input but only with earlier outputs, so a pair of outputs
      // is reported once, when the later one is reached, with its line numbers smallest first.
      if (j == i || other.path.empty() || (other.output && j > i)) continue;
      if (!same_file(out.path, other.path)) continue;
      const int first = std::min(out.line, other.line), second = std::max(out.line, other.line);
      return command + ", lines " + std::to_string(first) + " and " + std::to_string(second) +
             ": " + what_out + " is the same file as the " + std::string(other.what) + " " +
             quoted(other.path) + std::string(refusal);
    }
  }
  // Empty when no output clashes with anything.
  return {};
}

std::string blank_name_line(std::string_view command_file, std::span<const NamedFile> files) {
  for (const NamedFile& file : files) {
    if (file.path.empty())
      return std::string(command_file) + ", line " + std::to_string(file.line) +
             ": a blank line where the name of the " + std::string(file.what) + " belongs";
  }
  return {};
}

std::string name_with_nul(std::string_view command_file, std::span<const NamedFile> files) {
  for (const NamedFile& file : files) {
    if (file.path.find('\0') != std::string::npos)
      return std::string(command_file) + ", line " + std::to_string(file.line) +
             ": the name of the " + std::string(file.what) +
             " holds a non-text byte 0x00, which no file name can hold";
  }
  return {};
}

// Blank names are checked first because overwritten_file skips them; each nonempty message goes to
// run_time_error_box.
void check_named_files(std::string_view command_file, std::span<const NamedFile> files) {
  if (const std::string blank = blank_name_line(command_file, files); !blank.empty())
    run_time_error_box(blank);
  if (const std::string nul = name_with_nul(command_file, files); !nul.empty())
    run_time_error_box(nul);
  if (const std::string clash = overwritten_file(command_file, files); !clash.empty())
    run_time_error_box(clash);
}

}  // namespace runtime
