#include "cli/io/library_call.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace curvix::cli {
namespace {

// The user's stderr, duplicated once and never closed, so that a thread
// writing to it cannot meet a descriptor that has since been reused.
int UserStderr() {
    static const int fd = [] {
        const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        return copy >= 0 ? copy : STDERR_FILENO;
    }();
    return fd;
}

struct LibraryState {
    std::mutex mutex;
    int depth = 0;     // calls in progress
    std::string file;  // what the outermost call writes
};

LibraryState &State() {
    static LibraryState *state = new LibraryState;  // still there for exit handlers
    return *state;
}

}  // namespace

LibraryCall::LibraryCall(const std::string &file) {
    const int user = UserStderr();
    LibraryState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.depth++ > 0) return;
    state.file = file;
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && user != STDERR_FILENO) {
        dup2(null, STDERR_FILENO);
    }
    if (null >= 0) close(null);
}

LibraryCall::~LibraryCall() {
    LibraryState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (--state.depth > 0) return;
    std::fflush(stderr);
    const int user = UserStderr();
    if (user != STDERR_FILENO) dup2(user, STDERR_FILENO);
    state.file.clear();
}

int StderrForUser() {
    return UserStderr();
}

std::string FileTheLibraryIsWriting() {
    LibraryState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.depth > 0 ? state.file : std::string();
}

}  // namespace curvix::cli
