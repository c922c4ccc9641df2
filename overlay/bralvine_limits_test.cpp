// End-to-end runs of the real bralvine on the limits of its inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "overlay/bralvine_test_support.h"
#include "runtime/program_test_support.h"

namespace overlay {
namespace {

namespace fs = std::filesystem;

using runtime::testing::ProgramRun;
using runtime::testing::read_file;
using testing::Workspace;

// The 1 GiB that a text input may hold is what a run reads whole into memory; the
// station file is read record by record, and a larger one is read as far as its
// records go: here the example's two stations, then the first record of zeros that
// the file was lengthened with (no disk space taken: the file has a hole).
TEST(BralvineLimits, AStationFileLargerThanATextFileMayBeIsReadRecordByRecord) {
  Workspace ws;
  fs::resize_file(ws / "stations.dat", std::uintmax_t{1100} * 1000 * 1000);
  const ProgramRun run = ws.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.rfind("Bralvine: Error in Station File stations.dat, record 3 (station ", 0),
            0u)
      << run.err;
  EXPECT_EQ(ws.read("report.txt"), read_file(testing::example_folder / "reports" / "report.txt"));
}

}  // namespace
}  // namespace overlay
