// Test support for end-to-end runs of a program as a child process, the way a
// script runs it: in a folder of its own, with no standard input.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A byte of a message that a terminal would obey or show as garbage: a C0 control but
// the line end, DEL, a C1 control byte (alone, or the second byte of U+0080 to U+009F in
// UTF-8), 0xFF. Letters whose UTF-8 holds a byte 0x80 to 0x9F count too: a test that
// looks for raw controls writes none of them.
inline bool holds_raw_control(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f) ||
        byte == 0xff)
      return true;
  }
  return false;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ProgramRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs `program` with `arguments` in `dir`; the streams land in stdout.txt and
// stderr.txt there and come back with the exit code. `prefix` goes before the
// program (a command that runs it, such as setpriv).
inline ProgramRun run_program_in(const std::filesystem::path& dir, const std::string& program,
                                 const std::string& arguments, const std::string& prefix = "") {
  const std::string command = "cd '" + dir.string() + "' && " + prefix + "'" + program + "' " +
                              arguments + " </dev/null >stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(dir / "stdout.txt");
  run.err = read_file(dir / "stderr.txt");
  return run;
}

// A temporary folder of its own for one run, removed with everything in it when the
// folder goes out of scope, unless it is to be kept.
class RunFolder {
 public:
  // `prefix` names the folder in the temporary directory, for whoever finds one left.
  explicit RunFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~RunFolder() {
    if (!kept_) std::filesystem::remove_all(dir_);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  // Leaves the folder and its files in place, for a look at what a failed test left.
  void keep() { kept_ = true; }

  // Copies every file of `folder` (an example input set) into the run folder, over
  // any file of the same name.
  void copy_from(const std::filesystem::path& folder) const {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      std::filesystem::copy(entry.path(), dir_ / entry.path().filename(),
                            std::filesystem::copy_options::overwrite_existing);
  }
  void write(const std::string& name, const std::string& text) const {
    write_file(dir_ / name, text);
  }
  std::string read(const std::string& name) const { return read_file(dir_ / name); }
  std::vector<std::string> lines(const std::string& name) const { return lines_of(read(name)); }
  // Line `line` (1-based) of the file `name` replaced by `text`.
  void replace_line(const std::string& name, int line, const std::string& text) const {
    std::vector<std::string> all = lines(name);
    all.at(static_cast<std::size_t>(line - 1)) = text;
    std::string joined;
    for (const std::string& each : all) joined += each + "\n";
    write(name, joined);
  }

  ProgramRun run(const std::string& program, const std::string& arguments) const {
    return run_program_in(dir_, program, arguments);
  }

 private:
  std::filesystem::path dir_;
  bool kept_ = false;
};

// A file that another run is writing, as a run holds each of its outputs: an
// exclusive advisory lock on it, for as long as the object lives. `held` tells
// whether the lock could be taken.
class HeldByAnotherRun {
 public:
  explicit HeldByAnotherRun(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldByAnotherRun() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldByAnotherRun(const HeldByAnotherRun&) = delete;
  HeldByAnotherRun& operator=(const HeldByAnotherRun&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// A file that may only be appended to (chattr +a) or not changed at all (+i), which
// binds root too, for as long as the object lives; on a folder, nothing in it can be
// deleted. `made` tells whether the file system took the attribute.
class FileAttribute {
 public:
  FileAttribute(const std::filesystem::path& path, char attribute)
      : path_(path), attribute_(attribute) {
    made_ = std::system(
                ("chattr +" + std::string(1, attribute_) + " '" + path_.string() + "' 2>/dev/null")
                    .c_str()) == 0;
  }
  ~FileAttribute() {
    if (made_)
      std::system(("chattr -" + std::string(1, attribute_) + " '" + path_.string() + "'").c_str());
  }
  FileAttribute(const FileAttribute&) = delete;
  FileAttribute& operator=(const FileAttribute&) = delete;
  bool made() const { return made_; }

 private:
  std::filesystem::path path_;
  char attribute_;
  bool made_ = false;
};

// The permissions such runs meet: a file that everyone may read and nobody write, and
// a folder that everyone may enter and list and nobody write in.
inline constexpr std::filesystem::perms read_only_file = std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read;
inline constexpr std::filesystem::perms read_only_folder =
    read_only_file | std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
    std::filesystem::perms::others_exec;

// Runs of a program under the file permissions of an ordinary user, for files that a
// run may not read or write. Root reads and writes every file: as root the program, a
// copy of it in the run folder, runs as nobody through setpriv, in the folder handed
// to that user; anyone else runs it as themselves. `skip_reason` tells why neither
// can be had.
class OrdinaryUserRuns {
 public:
  OrdinaryUserRuns(const RunFolder& folder, const std::string& program)
      : folder_(folder), program_(program) {
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      skip_reason_ = "running as root without a user 'nobody' to read as: root reads every file";
      return;
    }
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    if (const group* nogroup = ::getgrnam("nogroup")) gid_ = nogroup->gr_gid;
    prefix_ = "setpriv --reuid=" + std::to_string(uid_) + " --regid=" + std::to_string(gid_) +
              " --clear-groups ";
    program_ = (folder.dir() / std::filesystem::path(program).filename()).string();
    std::filesystem::copy_file(program, program_,
                               std::filesystem::copy_options::overwrite_existing);
    const bool handed = hand_over();
    // The user must be able to write in the folder and to start the program there (a
    // start without a command file ends at once, asking nobody without a terminal).
    const std::string in_folder = "cd '" + folder.dir().string() + "' && " + prefix_;
    const std::string may_write = in_folder + "test -w . 2>/dev/null";
    const std::string may_start = in_folder + "'" + program_ + "' </dev/null >/dev/null 2>&1";
    const int started =
        handed && std::system(may_write.c_str()) == 0 ? std::system(may_start.c_str()) : -1;
    if (!WIFEXITED(started) || WEXITSTATUS(started) >= 126)
      skip_reason_ = "running as root, and setpriv cannot run the program as nobody in " +
                     folder.dir().string() + ": root reads every file";
  }

  const std::string& skip_reason() const { return skip_reason_; }

  // Gives the run folder and everything in it to the user the program runs as, for
  // the files a test writes before a run; false when that fails.
  bool hand_over() const {
    if (prefix_.empty()) return true;
    bool handed = ::lchown(folder_.dir().c_str(), uid_, gid_) == 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.dir()))
      handed = ::lchown(entry.path().c_str(), uid_, gid_) == 0 && handed;
    return handed;
  }

  ProgramRun run(const std::string& arguments) const {
    return run_program_in(folder_.dir(), program_, arguments, prefix_);
  }

 private:
  const RunFolder& folder_;
  std::string program_;
  std::string prefix_;
  std::string skip_reason_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace runtime::testing
