#include "cli/io/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "cli/cli_error.h"
#include "cli/io/library_call.h"
#include "cli/io/pending_file.h"

namespace curvix::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> gSignal{0};  // the first signal's number, 0 before any

// The signals taken: all three, less any the tool was started with ignored
// (nohup's HUP, a background job's INT), which stay ignored.
sigset_t TakenSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, s);
    }
    return set;
}

void SayToUser(const std::string &line) {
    WriteFully(STDERR_FILENO, line.data(), line.size());
}

[[noreturn]] void EndAtOnce(int signal) {
    // Holds every temporary's lock from here on, so that no file is begun
    // or renamed while they go.
    const bool written = RemoveEveryTemporary();
    SayToUser(std::string("curvix-render: interrupted again; stopped at once, ") +
              (written ? "after the files were written\n" : "nothing was written\n"));
    _exit(kExitInterruptedBase + signal);
}

void TakeSignals(sigset_t set, std::promise<void> running) {
    running.set_value();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        int none = 0;
        if (gSignal.compare_exchange_strong(none, signal)) {
            InterruptWatch().cancel.store(true);
        } else {
            EndAtOnce(signal);
        }
    }
}

// A codec that gives up may call exit() from inside the image library, past
// every destructor of ours; the temporaries go all the same.
void RemoveTemporariesAtExit() {
    const std::string file = FileTheLibraryIsWriting();
    RemoveEveryTemporary();
    if (!file.empty()) {
        SayToUser("curvix-render: the image library ended the program while writing '" + file +
                  "'; no file was replaced\n");
    }
}

}  // namespace

refhost::RenderWatch &InterruptWatch() {
    static refhost::RenderWatch watch;
    return watch;
}

void BlockInterruptsEarly() {
    const sigset_t set = TakenSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void InstallInterruptHandlers() {
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = TakenSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::atexit(RemoveTemporariesAtExit);
    // Running before we go on: a program that ends at once must not end
    // while the thread is still being made.
    std::promise<void> running;
    std::future<void> started = running.get_future();
    std::thread(TakeSignals, set, std::move(running)).detach();
    started.wait();
}

void ThrowIfInterruptedAfterCommit() {
    const int signal = gSignal.load();
    if (signal != 0) {
        throw CliError(kExitInterruptedBase + signal,
                       std::string("interrupted by SIG") + sigabbrev_np(signal) +
                           " while the files took their names; every file was written");
    }
}

void ThrowIfInterrupted() {
    const int signal = gSignal.load();
    if (signal != 0) {
        throw CliError(kExitInterruptedBase + signal, "interrupted; nothing was written");
    }
}

}  // namespace curvix::cli
