// Rows in bands over persistent threads.
#ifndef CURVIX_REFHOST_PIXELS_WORKER_POOL_H
#define CURVIX_REFHOST_PIXELS_WORKER_POOL_H

#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "host/effect_api.h"

namespace refhost {

class WorkerPool {
public:
    // Starts one of the pool's threads on `body`, as std::thread does, and
    // throws as it does (std::system_error) when the system gives no more.
    using ThreadStart = std::function<std::thread(std::function<void()> body)>;

    // threads == 0: one per core. A thread that cannot be started leaves
    // the pool smaller, down to the caller's thread alone; threads() says
    // how many it has. `start` is std::thread's own unless one is given.
    explicit WorkerPool(int threads = 0, const ThreadStart &start = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int threads() const { return threads_; }

    // Runs body(rowBegin, rowEnd) -> PF_Err over bands covering [0, rows),
    // each row exactly once. Between rows every worker looks at whether some
    // band has failed; the first non-zero result stops the rest and is
    // returned. Calls from several threads are served one at a time; tiny
    // jobs and one-thread pools run on the caller's thread.
    template <class Body>
    PF_Err ParallelRows(A_long rows, Body &&body) {
        return Run(rows, Trampoline<Body>, Context(body), true);
    }
    // The same, but on the caller's thread alone while another caller's job
    // holds the pool: for the host's own chores around a render (clearing
    // and guarding a world, a copy, a reduction), which must not wait behind
    // another frame's render when several frames are under way.
    template <class Body>
    PF_Err ParallelRowsIfFree(A_long rows, Body &&body) {
        return Run(rows, Trampoline<Body>, Context(body), false);
    }

private:
    using BandFn = PF_Err (*)(void *ctx, A_long begin, A_long end);
    template <class Body>
    static PF_Err Trampoline(void *ctx, A_long begin, A_long end) {
        using Fn = std::remove_reference_t<Body>;
        return static_cast<PF_Err>((*static_cast<Fn *>(ctx))(begin, end));
    }
    template <class Body>
    static void *Context(Body &body) {
        return const_cast<void *>(static_cast<const void *>(&body));
    }
    PF_Err Run(A_long rows, BandFn fn, void *ctx, bool waitForPool);

    struct State;
    int threads_ = 1;
    std::unique_ptr<State> state_;
};

}  // namespace refhost

#endif
