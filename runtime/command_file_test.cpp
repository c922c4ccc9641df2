#include "runtime/command_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace runtime {
namespace {

namespace fs = std::filesystem;

class OverwrittenFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "command_file_XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a writable
    // string.
    dir_ = mkdtemp(pattern.data());
    fs::create_directories(dir_ / "sub");
    // One line each, so these files exist on disk; new.out is never created.
    for (const char* name : {"run.cmd", "in.dat", "old.out"}) std::ofstream(dir_ / name) << "x\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An input on line 2, outputs on lines 3 and 4.
  std::string check(const std::string& input, const std::string& first, const std::string& second) {
    const std::vector<NamedFile> files = {
        {2, "input file", input, false},
        {3, "first output", first, true},
        {4, "second output", second, true},
    };
    return overwritten_file((dir_ / "run.cmd").string(), files);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(OverwrittenFile, DistinctFilesPass) {
  EXPECT_EQ(check(at("in.dat"), at("old.out"), at("new.out")), "");
  // Same file name, other folder: a different path that does not exist, so no clash.
  EXPECT_EQ(check(at("in.dat"), at("sub/in.dat"), at("new.out")), "");
  EXPECT_EQ(check(at("in.dat"), "", ""), "");  // blank names are blank_name_line's to refuse
}

TEST_F(OverwrittenFile, AnOutputOnAnInputOrAnotherOutputIsRefused) {
  // The symbolic and hard links reach in.dat by other names, and sublink reaches sub.
  fs::create_symlink(dir_ / "in.dat", dir_ / "link.dat");
  fs::create_hard_link(dir_ / "in.dat", dir_ / "hard.dat");
  fs::create_directory_symlink(dir_ / "sub", dir_ / "sublink");
  struct Case {
    const char* what;
    std::string first, second;
    std::string says;
  };
  const std::string cmd = at("run.cmd");
  // Most cases match only the lines named; the first and last match the whole message. The fifth
  // pair resolves to one path though new.out is missing.
  const std::vector<Case> cases = {
      {"the input itself", at("in.dat"), at("new.out"),
       cmd + ", lines 2 and 3: the first output '" + at("in.dat") +
           "' is the same file as the input file '" + at("in.dat") +
           "'; an output may not overwrite an input or another output"},
      {"another spelling", at("sub/../in.dat"), at("new.out"), "lines 2 and 3"},
      {"a symbolic link", at("link.dat"), at("new.out"), "lines 2 and 3"},
      {"a hard link", at("hard.dat"), at("new.out"), "lines 2 and 3"},
      {"two outputs alike, not there yet", at("new.out"), at("sublink/../new.out"),
       "lines 3 and 4: the second output '"},
      {"outputs through a linked folder", at("sub/new.out"), at("sublink/new.out"),
       "lines 3 and 4"},
      {"the command file", at("run.cmd"), at("new.out"),
       cmd + ", line 3: the first output '" + cmd + "' is the command file itself"},
  };
  for (const Case& c : cases) {
    // The case's label marks which one failed.
    EXPECT_THAT(check(at("in.dat"), c.first, c.second), testing::HasSubstr(c.says)) << c.what;
  }
}

}  // namespace
}  // namespace runtime
