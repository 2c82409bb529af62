// INT, TERM and HUP: the first asks the run to stop, a second ends it at once.
//
// The signals are blocked in every thread and taken by one thread of their
// own, so no code of ours ever runs inside a signal handler. The first
// signal is noted and cancels the host's render at its next row; the run then
// unwinds, and its temporaries go with it. A second signal removes every
// temporary there and then and ends the program. SIGPIPE is ignored, so a
// closed pipe is a write error like any other.
#ifndef CURVIX_CLI_IO_INTERRUPT_H
#define CURVIX_CLI_IO_INTERRUPT_H

#include "refhost/host.h"

namespace curvix::cli {

// Blocks the signals the handlers will take, for a program's first moments:
// called before any library is initialised (the image library's many take a
// few tenths of a second), a signal then waits for the handlers instead of
// ending the program unannounced. Only system calls, so that it can run
// that early.
void BlockInterruptsEarly();

// Call first thing in main, before any thread starts: every thread started
// afterwards inherits the blocked signals, and a signal that came before is
// taken now.
void InstallInterruptHandlers();

// The watch the tool's hosts run under; the first signal cancels it.
refhost::RenderWatch &InterruptWatch();

// Throws CliError with the interrupted status when a signal has come.
void ThrowIfInterrupted();
// The same once every file is in place: the message says they were written.
void ThrowIfInterruptedAfterCommit();

// The conventional status of a program ended by a signal: 128 + its number,
// 130 for Ctrl-C.
inline constexpr int kExitInterruptedBase = 128;

}  // namespace curvix::cli

#endif
