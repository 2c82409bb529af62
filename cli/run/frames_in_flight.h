// The frames of a sequence under way at once: each is read, rendered and
// written on a thread of its own, so that one frame's writing overlaps the
// next one's render, and the image library's writers, each of which runs on
// one thread, run side by side. How many follows the cores and the memory
// the frames may hold.
#ifndef CURVIX_CLI_RUN_FRAMES_IN_FLIGHT_H
#define CURVIX_CLI_RUN_FRAMES_IN_FLIGHT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "refhost/host.h"

namespace curvix::cli {

// What a run holds in pixels: once for the whole run, and again for each
// frame under way.
struct FrameMemory {
    int64_t shared = 0;    // bytes: the still layer every frame renders, and the host's tables
    int64_t perFrame = 0;  // bytes: a frame's output, its own layer if it has one, its buffers
};

// For renders that hold at the most `render` (the host's answer for the
// largest of the run's frames) of a layer of layerBytes, one for the whole
// run or one per frame when the input is a sequence.
FrameMemory MemoryOfFrames(const refhost::RenderMemory &render, int64_t layerBytes,
                           bool layerPerFrame);

// The frames under way at once: at most one a core (the host's threads), as
// many as the budget holds beside the shared bytes, at most `asked` when
// given, at most `frames`, and at least one.
int FramesInFlight(int64_t frames, int cores, int64_t budgetBytes, const FrameMemory &memory,
                   std::optional<int> asked);

// Runs work(i) for every i in [0, count) on `threads` threads (the calling
// one alone when that is 1), starting the indices in increasing order. After
// the first failure no index starts; those under way finish. Then a signal
// that has come is answered (CliError, interrupted), or the failure of the
// lowest index that failed is thrown again.
void RunInFlight(size_t count, int threads, const std::function<void(size_t)> &work);

}  // namespace curvix::cli

#endif
