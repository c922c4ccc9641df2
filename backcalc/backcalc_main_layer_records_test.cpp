// End-to-end runs of the real korvadin on the example with one layer record changed:
// the Poisson's ratios and the modulus bounds that the fit can work with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/program_test_support.h"

namespace backcalc {
namespace {

namespace fs = std::filesystem;

using runtime::testing::lines_of;
using runtime::testing::ProgramRun;

// The example's batch run, line `line` of its general data file replaced by `text`.
ProgramRun run_example_with(runtime::testing::RunFolder& folder, int line,
                            const std::string& text) {
  folder.copy_from(fs::path(__FILE__).parent_path().parent_path() / "examples" / "korvadin");
  std::vector<std::string> lines = lines_of(folder.read("gendata.dat"));
  lines.at(static_cast<std::size_t>(line - 1)) = text;
  std::string general;
  for (const std::string& each : lines) general += each + "\n";
  folder.write("gendata.dat", general);
  folder.write("detail.out", "old detail\n");
  return folder.run(KORVADIN_EXE, "batch.cmd");
}

// A value the fit cannot work with is refused where its record is read: the log's one
// line and standard error name the file and the line, and the reports are left as
// they were. The limits themselves, and bounds that only the replacements of a
// minimum of 0.1 or less and a maximum of 1.0 or less put in order, run as usual.
TEST(KorvadinLayerRecords, RatiosOutsideZeroToAHalfAndBoundsOutOfOrderAreRefused) {
  struct Case {
    const char* what;
    int line;
    std::string record;
    std::string message;  // after "..., line "; empty for a record that passes
  };
  const std::string ratio = " is outside 0 to 0.5, where the analysis holds";
  const std::vector<Case> cases = {
      // 0.9 gave negative far deflections and an RMS error of *****, with exit code 0.
      {"ratio 0.9", 6, "2, 0, 0.9, 250, 50, 2000", "6: Layer 2 Poisson's Ratio 0.9" + ratio},
      {"ratio of a fixed layer", 7, "3, 1, 0.999, 140", "7: Layer 3 Poisson's Ratio 0.999" + ratio},
      {"negative ratio", 5, "1, 0, -0.1, 3000, 500, 20000",
       "5: Layer 1 Poisson's Ratio -0.1" + ratio},
      // Just above the limit as stored: printed so that it is not taken for 0.5.
      {"ratio just above 0.5", 8, "4, 0, 0.5000001, 80, 20, 500",
       "8: Layer 4 Poisson's Ratio 0.5000001" + ratio},
      {"ratio 0.5", 6, "2, 0, 0.5, 250, 50, 2000", ""},
      {"ratio 0 of a fixed layer", 7, "3, 1, 0, 140", ""},
      // Every drop ended with Error (92), the moduli flipping between the bounds.
      {"maximum below the minimum", 5, "1, 0, 0.35, 3000, 20000, 500",
       "5: Layer 1 Maximum Modulus 500 is below its Minimum Modulus 20000"},
      {"maximum that stands for 1000000", 8, "4, 0, 0.45, 80, 2000000, 1",
       "8: Layer 4 Maximum Modulus 1 (taken as 1000000) is below its Minimum Modulus 2e+06"},
      // Typed below the minimum, the maximum 0.05 stands for 1000000, the minimum 0.1.
      {"replaced bounds", 5, "1, 0, 0.35, 3000, 0.1, 0.05", ""},
      {"equal bounds", 6, "2, 0, 0.35, 250, 250, 250", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runtime::testing::RunFolder folder("korvadin_layers");
    const ProgramRun run = run_example_with(folder, c.line, c.record);
    if (c.message.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(folder.read("korvadin.log").find("Error in"), std::string::npos);
      const std::string detail = folder.read("detail.out");
      EXPECT_NE(detail.find("Station: KM4+400"), std::string::npos);
      EXPECT_EQ(detail.find("Convergence: Error ("), std::string::npos);  // no fit refused
      continue;
    }
    EXPECT_EQ(run.exit_code, 1);
    const std::string message = "Error in General Data File gendata.dat, line " + c.message;
    EXPECT_EQ(folder.read("korvadin.log"), " " + message + "\n");
    EXPECT_EQ(run.err, "Korvadin: " + message + "\n");
    EXPECT_EQ(folder.read("detail.out"), "old detail\n");
    EXPECT_FALSE(fs::exists(folder / "batch.cmd"));
  }
}

}  // namespace
}  // namespace backcalc
