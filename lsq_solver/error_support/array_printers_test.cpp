/*
 * Checks the array printers' output by writing to a file unit and comparing the text read back.
 * FileUnit opens unit 32 on a file in a per-process temporary directory when constructed. close()
 * closes the unit, reads the file and removes the directory, so output is read only after the unit
 * is closed.
 */
#include "lsq_solver/error_support/array_printers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/units.h"

namespace lsq_solver {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct FileUnit {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("solver_errors_" + std::to_string(::getpid()));
  std::filesystem::path path = dir / "dump.txt";
  static constexpr int unit = 32;
  FileUnit() {
    std::filesystem::create_directories(dir);
    runtime::open_file_unit(unit, path.string(), runtime::FileStatus::unknown);
  }
  std::string close() {
    runtime::close_unit(unit);
    std::string text = read_file(path);
    std::filesystem::remove_all(dir);
    return text;
  }
};

TEST(ArrayPrinters, ShortenRunsOfEqualLines) {
  // Three values a line: a run of four equal lines, a run of two, a short last line.
  const std::vector<std::int32_t> values{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 7, 8, 9, 5, 5, 5, 5, 5, 5, 4, 4};
  FileUnit file;
  print_integer_array(values, 26, FileUnit::unit, 40, 11);
  EXPECT_EQ(file.close(),
            "       1          1          2          3\n"
            "       4          0          0          0\n"
            "      **         **\n"
            "      13          0          0          0\n"
            "      16          7          8          9\n"
            "      19          5          5          5\n"
            "      22          5          5          5\n"
            "      25          4          4\n");
}

TEST(ArrayPrinters, OtherTypes) {
  FileUnit file;
  const std::vector<std::int32_t> flags{1, 0, 1};
  print_logical_array(flags, 3, FileUnit::unit, 132);
  const std::vector<float> reals{1.5f, -0.25f};
  print_real_array(reals, 2, FileUnit::unit, 132, 15, 8);
  const std::vector<double> doubles{0.1};
  print_double_array(doubles, 1, FileUnit::unit, 132, 24, 16);
  // The complex call reads the two reals as one value (1.5, -0.25), so its line has the same text
  // as the real line checked below.
  print_complex_array(reals, 1, FileUnit::unit, 132, 15, 8);
  const std::string text = file.close();
  EXPECT_NE(text.find("       1   t   f   t"), std::string::npos) << text;
  // Width 15 leaves one blank before the 14-character positive value, while the negative value
  // fills all 15 columns.
  EXPECT_NE(text.find("       1 1.50000000E+00-2.50000000E-01\n"), std::string::npos) << text;
  EXPECT_NE(text.find("       1  1.0000000000000001D-01\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace lsq_solver
