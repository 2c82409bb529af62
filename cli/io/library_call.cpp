#include "cli/io/library_call.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "cli/io/pending_file.h"

namespace curvix::cli {
namespace {

struct LibraryState {
    std::mutex mutex;
    int depth = 0;     // calls in progress
    std::string file;  // what the outermost call writes
};

LibraryState &State() {
    static LibraryState *state = new LibraryState;  // still there for exit handlers
    return *state;
}

// libpng's default handler prints its prefix and the message in one call,
// then the line's end in another.
constexpr const char *kCodecPrefixes[] = {"libpng error: ", "libpng warning: "};

bool StartsWithCodecPrefix(const char *data, size_t size) {
    for (const char *prefix : kCodecPrefixes) {
        const size_t n = std::strlen(prefix);
        if (size >= n && std::memcmp(data, prefix, n) == 0) return true;
    }
    return false;
}

// The stream's state between writes. The C library holds the stream's own
// lock around each call, but a lock of ours says so where every tool can
// see it.
struct ConsoleFilter {
    std::mutex mutex;
    bool droppingLine = false;  // within a codec's line, until its end
};

ssize_t WriteToConsole(void *cookie, const char *data, size_t size) {
    auto &filter = *static_cast<ConsoleFilter *>(cookie);
    std::lock_guard<std::mutex> lock(filter.mutex);
    size_t start = 0;
    if (!filter.droppingLine && StartsWithCodecPrefix(data, size)) filter.droppingLine = true;
    if (filter.droppingLine) {
        const void *end = std::memchr(data, '\n', size);
        if (end == nullptr) return ssize_t(size);
        filter.droppingLine = false;
        start = size_t(static_cast<const char *>(end) - data) + 1;
    }
    if (start < size) WriteFully(STDERR_FILENO, data + start, size - start);
    return ssize_t(size);
}

}  // namespace

LibraryCall::LibraryCall(const std::string &file) {
    LibraryState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.depth++ > 0) return;
    state.file = file;
}

LibraryCall::~LibraryCall() {
    LibraryState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (--state.depth > 0) return;
    state.file.clear();
}

void QuietCodecConsole() {
    static ConsoleFilter filter;
    cookie_io_functions_t functions{};
    functions.write = WriteToConsole;
    std::FILE *console = fopencookie(&filter, "w", functions);
    if (console == nullptr) return;  // the codec's line then reaches the user too
    setvbuf(console, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = console;
}

std::string FileTheLibraryIsWriting() {
    LibraryState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.depth > 0 ? state.file : std::string();
}

}  // namespace curvix::cli
