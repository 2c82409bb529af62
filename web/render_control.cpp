// The threads and the stop of the playground's renders.
//
//   curvix_threads()       the host's thread count (valid once curvix_open has run)
//   curvix_cancel_flag()   the byte that stops the render under way: the page
//                          stores 1 into it (Atomics.store, the memory is shared
//                          in the threaded build) and the host's iteration answers
//                          "cancelled" at its next row; the page stores 0 before
//                          the next render
#include "web/render_control.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__EMSCRIPTEN_PTHREADS__)
// The option the module was made with: the workers it starts before it runs
// (PTHREAD_POOL_SIZE reads the same option).
EM_JS(int, CurvixWorkersMade, (), { return Module['curvixWorkers'] | 0; });
#endif

namespace curvix::web {

// The page's store reaches the flag only as the plain byte it is.
static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free);

int HostThreads() {
#if defined(__EMSCRIPTEN_PTHREADS__)
    // The host's pool may start no more threads than there are workers
    // waiting: a thread beyond them would only start once this thread gave
    // the browser back its event loop, which it never does while it waits
    // for the rows. More than this would be the page's mistake; each costs a
    // thread of the browser and a stack from the moment the module starts.
    constexpr int kMaxHostThreads = 64;
    return std::clamp(CurvixWorkersMade() + 1, 1, kMaxHostThreads);
#else
    return 1;
#endif
}

refhost::RenderWatch &PlaygroundWatch() {
    static refhost::RenderWatch watch;
    return watch;
}

}  // namespace curvix::web

extern "C" {

EMSCRIPTEN_KEEPALIVE int curvix_threads() {
    return curvix::web::HostThreads();
}

EMSCRIPTEN_KEEPALIVE uint8_t *curvix_cancel_flag() {
    return reinterpret_cast<uint8_t *>(&curvix::web::PlaygroundWatch().cancel);
}

}  // extern "C"
