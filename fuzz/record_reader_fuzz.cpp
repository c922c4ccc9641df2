// Korvadin's record reader, as the driver uses it: any text as the general data
// file, read and checked record by record, its messages into a log on /dev/null.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "backcalc/backcalc_main.h"
#include "backcalc/backcalc_run.h"
#include "backcalc/input_files.h"
#include "fuzz/fuzz_support.h"
#include "runtime/units.h"
#include "window_shell/window_shell.h"

namespace {

constexpr std::int32_t log_unit = 9;

// The file the reader opens, one per process (the replay runs targets side by side),
// removed when the process ends.
struct InputFile {
  InputFile() {
    char name[] = "/tmp/record_reader_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~InputFile() { unlink(path.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::string path;
};

const std::string& input_path() {
  static const InputFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  window_shell::start_frame("record_reader_fuzz");
  window_shell::set_exit_mode(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(input_path().c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  // The run record the reader fills, afresh for every input.
  backcalc::BackcalcRun run{};
  run.files.general_data = "gendata.dat";
  runtime::open_file_unit(log_unit, "/dev/null", runtime::FileStatus::unknown);
  runtime::open_file_unit(backcalc::general_data_unit, input_path(), runtime::FileStatus::old);
  {
    fuzz::TrapsOn traps;
    backcalc::read_general_data_file(run, log_unit);
  }
  runtime::close_unit(backcalc::general_data_unit);
  runtime::close_unit(log_unit);
  return 0;
}
