// The outputs that a run created at its start. Until a line has gone to one of its
// outputs, a run that ends, however it ends, leaves every output as it found it: the
// files it created are removed again (an existing one it never wrote to keeps what it
// held anyway). A refused start so leaves nothing behind.
#pragma once

#include <string>

namespace runtime {

// What create_output gives when another run took the new file first.
inline constexpr int taken_by_another_run = -2;

// Creates the missing output at `at` for writing as the run writes it, and takes the
// run's lock on it: the descriptor, -1 with errno telling why (EEXIST: a file stands
// there now, made by someone else), or taken_by_another_run.
// The run keeps the file's lock until its end, so that no other run can take the
// file it may still remove.
int create_output(const std::string& at);

// The descriptor by which the run holds the output it created at `path`, while that
// is still the file there, or -1: a unit opened on it again shares that hold.
int created_output_hold(const std::string& path);

// A line goes to an output: from now on the run's outputs stay as the run leaves
// them. Called under the lock of the output's lines, so that an end from outside,
// which takes every such lock before it removes anything, sees it.
void note_output_written();

// At the end of a run: when no line has gone to any output, removes every output the
// run created that is still the file it created, and empty. Nothing is created after.
void remove_unwritten_outputs();

}  // namespace runtime
