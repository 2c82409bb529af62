// Ctrl-C and termination: the first request is noted and honoured between
// frames, so that temporaries are removed on the way out; a second one ends
// the program at once.
#ifndef CURVIX_CLI_INTERRUPT_H
#define CURVIX_CLI_INTERRUPT_H

namespace curvix::cli {

void InstallInterruptHandlers();
bool InterruptRequested();
// Throws CliError when an interrupt is pending.
void ThrowIfInterrupted();

inline constexpr int kExitInterrupted = 130;

}  // namespace curvix::cli

#endif
