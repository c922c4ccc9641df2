// Wakes the window thread out of Fl::wait from any thread.
//
// FLTK's own Fl::awake is not used: its callback reads its pipe with one blocking
// read for each time select reported the pipe readable. A menu opened by an X event
// runs a nested loop inside that event's callback and drains the pipe; back in the
// outer loop, the readiness reported before the menu opened is stale and the read
// blocks. The window thread then waits there for the next wake, which a wake that is
// already pending never sends, and the frame freezes for the rest of the run. Both
// ends of this pipe are non-blocking, so a stale readiness costs a read that finds
// nothing.
#pragma once

namespace window_shell::fltk {

// Window thread, once the display is open and before another thread may wake it.
void install_wake();
// Any thread. Does nothing before install_wake.
void wake();

}  // namespace window_shell::fltk
