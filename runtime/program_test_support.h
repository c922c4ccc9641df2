// Test support for end-to-end runs of a program as a child process, the way a
// script runs it: in a folder of its own, with no standard input.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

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
// stderr.txt there and come back with the exit code.
inline ProgramRun run_program_in(const std::filesystem::path& dir, const std::string& program,
                                 const std::string& arguments) {
  const std::string command = "cd '" + dir.string() + "' && '" + program + "' " + arguments +
                              " </dev/null >stdout.txt 2>stderr.txt";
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

  ProgramRun run(const std::string& program, const std::string& arguments) const {
    return run_program_in(dir_, program, arguments);
  }

 private:
  std::filesystem::path dir_;
  bool kept_ = false;
};

}  // namespace runtime::testing
