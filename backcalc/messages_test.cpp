/*
 * Checks the layout of log-file lines. "(1x,a)" puts one blank before each line and trailing
 * blanks are trimmed, so an all-blank or empty text ends as a single blank. With a non-zero log
 * unit, write_error writes just like write_progress.
 */
#include "backcalc/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "runtime/units.h"

namespace backcalc {
namespace {

TEST(WriteProgress, LogFileLinesKeepOneLeadingBlankAndLoseTrailingOnes) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("korvadin_messages_" + std::to_string(::getpid()) + ".log");
  const std::int32_t log_unit = 9;
  runtime::open_file_unit(log_unit, path.string(), runtime::FileStatus::unknown);
  write_progress(log_unit, "Seed Moduli:         3000.   ");
  write_progress(log_unit, std::string(80, ' '));
  write_progress(log_unit, "");
  // The error text's own two leading blanks stay after the carriage-control blank, giving three.
  write_error(log_unit, "  Error Standard Value File");
  runtime::close_unit(log_unit);

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(path);
  EXPECT_EQ(text.str(),
            " Seed Moduli:         3000.\n"
            " \n"
            " \n"
            "   Error Standard Value File\n");
}

}  // namespace
}  // namespace backcalc
