// A fixed set of threads that wait for jobs of rows. The caller's thread
// works too, so a pool of N threads starts N - 1 of its own.
#include "refhost/pixels/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace refhost {
namespace {

// Keeps the job counters of different writers on different cache lines.
constexpr size_t kCacheLine = 64;

// The pool a thread is working for right now. A body that asks the same pool
// for rows again runs them itself instead of waiting on its own job.
thread_local const void *tlsInsidePool = nullptr;

}  // namespace

struct WorkerPool::State {
    std::mutex callMutex;  // one job at a time; later callers queue here

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    uint64_t generation = 0;
    int running = 0;  // workers still inside the current job
    bool quit = false;
    std::exception_ptr failure;

    // The current job; written under callMutex before the workers wake.
    BandFn fn = nullptr;
    void *ctx = nullptr;
    A_long rows = 0;
    A_long chunk = 1;

    alignas(kCacheLine) std::atomic<int64_t> nextRow{0};
    alignas(kCacheLine) std::atomic<PF_Err> result{PF_Err_NONE};
    alignas(kCacheLine) std::vector<std::thread> threads;
};

namespace {

// One worker's share: claims chunks of rows until none is left or a row fails.
// The failure is checked before every row, so the other bands stop within one
// row of the first error.
void Work(WorkerPool *owner, std::atomic<int64_t> &nextRow, std::atomic<PF_Err> &result,
          A_long rows, A_long chunk, PF_Err (*fn)(void *, A_long, A_long), void *ctx) {
    struct InsidePool {
        const void *outer = tlsInsidePool;
        explicit InsidePool(const void *pool) { tlsInsidePool = pool; }
        ~InsidePool() { tlsInsidePool = outer; }
        InsidePool(const InsidePool &) = delete;
        InsidePool &operator=(const InsidePool &) = delete;
    } inside(owner);
    for (;;) {
        // 64 bits: claims may run past the last row by a chunk per thread.
        const int64_t claimed = nextRow.fetch_add(chunk, std::memory_order_relaxed);
        if (claimed >= rows) return;
        const auto begin = static_cast<A_long>(claimed);
        const auto end = static_cast<A_long>(std::min<int64_t>(rows, claimed + chunk));
        for (A_long row = begin; row < end; ++row) {
            if (result.load(std::memory_order_relaxed) != PF_Err_NONE) return;
            const PF_Err err = fn(ctx, row, row + 1);
            if (err != PF_Err_NONE) {
                PF_Err expected = PF_Err_NONE;
                result.compare_exchange_strong(expected, err);
                return;
            }
        }
    }
}

}  // namespace

WorkerPool::WorkerPool(int threads) : state_(std::make_unique<State>()) {
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    threads_ = std::max(1, threads);
    State &s = *state_;
    s.threads.reserve(size_t(threads_ - 1));
    for (int i = 1; i < threads_; ++i) {
        s.threads.emplace_back([this, &s] {
            uint64_t seen = 0;
            std::unique_lock<std::mutex> lock(s.mutex);
            for (;;) {
                s.wake.wait(lock, [&] { return s.quit || s.generation != seen; });
                if (s.quit) return;
                seen = s.generation;
                lock.unlock();
                try {
                    Work(this, s.nextRow, s.result, s.rows, s.chunk, s.fn, s.ctx);
                } catch (...) {
                    PF_Err expected = PF_Err_NONE;
                    s.result.compare_exchange_strong(expected, PF_Err_INTERNAL_STRUCT_DAMAGED);
                    std::lock_guard<std::mutex> guard(s.mutex);
                    if (!s.failure) s.failure = std::current_exception();
                }
                lock.lock();
                if (--s.running == 0) s.done.notify_one();
            }
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->quit = true;
    }
    state_->wake.notify_all();
    for (std::thread &t : state_->threads) t.join();
}

PF_Err WorkerPool::Run(A_long rows, BandFn fn, void *ctx) {
    if (rows <= 0) return PF_Err_NONE;
    State &s = *state_;

    if (threads_ == 1 || rows == 1 || tlsInsidePool == this) {
        std::atomic<int64_t> next{0};
        std::atomic<PF_Err> result{PF_Err_NONE};
        Work(this, next, result, rows, rows, fn, ctx);
        return result.load();
    }

    std::lock_guard<std::mutex> call(s.callMutex);
    s.fn = fn;
    s.ctx = ctx;
    s.rows = rows;
    // Small chunks keep the threads busy when rows cost unevenly (a bend is
    // dearer near its top than below its base); several rows per claim keep
    // the shared counter cool.
    s.chunk = std::max<A_long>(1, rows / (A_long(threads_) * 8));
    s.nextRow.store(0, std::memory_order_relaxed);
    s.result.store(PF_Err_NONE, std::memory_order_relaxed);
    s.failure = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.running = threads_ - 1;
        ++s.generation;
    }
    s.wake.notify_all();

    std::exception_ptr mine;
    try {
        Work(this, s.nextRow, s.result, rows, s.chunk, fn, ctx);
    } catch (...) {
        PF_Err expected = PF_Err_NONE;
        s.result.compare_exchange_strong(expected, PF_Err_INTERNAL_STRUCT_DAMAGED);
        mine = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    s.done.wait(lock, [&] { return s.running == 0; });
    if (!mine) mine = s.failure;
    s.failure = nullptr;
    if (mine) std::rethrow_exception(mine);
    return s.result.load();
}

}  // namespace refhost
