/*
 * The signal handler only sets a flag; ordinary code polls it and throws from there, outside
 * signal context.
 */
#include "cli/interrupt.h"

#include <csignal>

#include "cli/cli_error.h"

namespace curvix::cli {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The second signal finds the default action back in place.
    action.sa_flags = SA_RESETHAND;
    // Each signal resets separately: a SIGTERM after one SIGINT still reaches the handler.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() {
    return gInterrupted != 0;
}

void ThrowIfInterrupted() {
    // The flag is never cleared, so later calls throw again.
    if (InterruptRequested()) throw CliError(kExitInterrupted, "interrupted; nothing was written");
}

}  // namespace curvix::cli
