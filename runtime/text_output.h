// Text files as a run writes them. Whole lines are gathered in memory and handed to
// the system a buffer of whole lines at a time, so that the file ends at a line end
// whenever a write is not under way; a write that the system takes only in part (a
// full disk) is cut back to its last line end.
//
// A run ended from outside (an interrupt, the frame closed) must keep every complete
// line of every file even while the computation is stuck in a write (a FIFO that
// nobody reads, a hung network disk). So the lines a file holds are guarded by a lock
// of their own that no write waits under, and save_outputs_for_exit writes them from
// the thread that ends the run, beside a write that is stuck: a regular file is
// written at known offsets, the same bytes a stuck write would put there, and then
// cut to its complete lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace runtime {

struct OutputFile;

// Opens `path` for writing as a run's output is opened (never making it the
// process's terminal), created when missing if `create` is set: the descriptor, or
// -1 with errno telling why.
int open_for_output(const std::string& path, bool create);

// Writes through a descriptor of its own of the open file `held` (the unit's, checked
// and locked at its open); what the file holds is replaced by the lines written, from
// the first of them on: that one reaches the file at once. Null, with errno telling
// why, when it cannot be had.
std::shared_ptr<OutputFile> open_output_file(int held);
// The same for the file at `path`, opened for writing and created when it is missing.
std::shared_ptr<OutputFile> open_output_file(const std::string& path);

// Adds a line and its line end. False, with `reason`, when the system refused a
// write: the file then keeps its lines up to the last complete one, and is closed.
bool write_output_line(OutputFile& file, std::string_view line, std::string& reason);

// Writes every line the file holds and closes it; false, with `reason`, when a write
// or the close failed (the file keeps its complete lines).
bool close_output_file(OutputFile& file, std::string& reason);

// Ends all output for the rest of the process: a computation that reaches a write or
// a close from then on waits there for the end. Returns to the first way out from
// outside only; a later one (the frame closed as a signal came) waits here for ever,
// while the first one saves the files and ends the process with its own code.
void end_all_output();

// Gives every file still open every complete line it was given, each file on a thread
// of its own, so that a disk that hangs holds back only its own files. Called by the
// way out that end_all_output returned to; it waits for no write of the computation,
// only on the files themselves.
void save_outputs_for_exit();

// Whether end_all_output has ended all output.
bool outputs_ended();

// Where the computation waits, once the run has been ended from outside, for the
// thread that ends it.
[[noreturn]] void wait_for_the_end();

}  // namespace runtime
