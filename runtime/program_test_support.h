// Test support for end-to-end runs of a program as a child process, the way a
// script runs it: in a folder of its own, with no standard input.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

}  // namespace runtime::testing
