/*
 * Decides how many frames may be under way at once and runs them on that many threads.
 * MemoryOfFrames splits the bytes into a shared part and a part per frame, FramesInFlight divides
 * the budget by them, and RunInFlight lets its threads draw indices from one counter until none is
 * left or one has failed.
 */
#include "cli/run/frames_in_flight.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/io/interrupt.h"

namespace curvix::cli {
namespace {

// A frame's buffers beside its worlds: the bands of samples on their way to
// and from the image library, and the codec's own state while it writes and
// reads the file back.
constexpr int64_t kFrameBuffers = int64_t(16) << 20;

}  // namespace

FrameMemory MemoryOfFrames(const refhost::RenderMemory &render, int64_t layerBytes,
                           bool layerPerFrame) {
    FrameMemory memory;
    memory.shared = render.tables + (layerPerFrame ? 0 : layerBytes);
    memory.perFrame =
        render.output + render.layer + kFrameBuffers + (layerPerFrame ? layerBytes : 0);
    return memory;
}

int FramesInFlight(int64_t frames, int cores, int64_t budgetBytes, const FrameMemory &memory,
                   std::optional<int> asked) {
    int64_t n = std::min<int64_t>(frames, std::max(1, cores));
    const int64_t room = budgetBytes - memory.shared;
    // A budget of 1000 MiB with 100 shared and 200 a frame gives 4. When the shared part alone is
    // over the budget this goes negative, and the last line lifts it to 1.
    n = std::min(n, room / std::max<int64_t>(1, memory.perFrame));
    if (asked) n = std::min<int64_t>(n, *asked);
    return int(std::max<int64_t>(1, n));
}

void RunInFlight(size_t count, int threads, const std::function<void(size_t)> &work) {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    size_t failedAt = count;
    std::exception_ptr failure;
    const auto worker = [&] {
        for (;;) {
            if (stop.load()) return;
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                // Failures can arrive in any order; the lowest index wins.
                if (i < failedAt) {
                    failedAt = i;
                    failure = std::current_exception();
                }
                stop.store(true);
            }
        }
    };
    const size_t extra = size_t(std::max(1, threads)) - 1;
    std::vector<std::thread> others;
    // Reserved before a thread starts, so that emplace_back never has to grow the vector while
    // threads run: unwinding past a joinable thread would end the program.
    others.reserve(extra);
    for (size_t t = 0; t < std::min(extra, count); ++t) {
        try {
            others.emplace_back(worker);
        } catch (const std::system_error &) {
            break;  // fewer frames under way, the same frames written
        }
    }
    worker();
    for (std::thread &t : others) t.join();
    if (failure) {
        // After the joins, so failure is read without the lock.
        ThrowIfInterrupted();
        std::rethrow_exception(failure);
    }
}

}  // namespace curvix::cli
