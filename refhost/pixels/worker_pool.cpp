// A fixed set of threads that wait for jobs of rows. The caller's thread
// works too, so a pool of N threads starts N - 1 of its own.
#include "refhost/pixels/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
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

using BandFnPtr = PF_Err (*)(void *ctx, A_long begin, A_long end);

// One call's rows. Workers that have not woken by the time the rows are done
// do not hold the call up: whoever finishes the last row ends the job, and a
// worker that wakes later finds no row left to claim. The job lives as long
// as a thread holds it, the body it points to only while rows are left.
struct Job {
    BandFnPtr fn = nullptr;
    void *ctx = nullptr;
    A_long rows = 0;
    A_long chunk = 1;

    alignas(kCacheLine) std::atomic<int64_t> nextRow{0};
    alignas(kCacheLine) std::atomic<int64_t> doneRows{0};  // run, or given up after a failure
    alignas(kCacheLine) std::atomic<PF_Err> result{PF_Err_NONE};

    std::mutex mutex;  // guards what follows
    std::condition_variable finished;
    bool over = false;
    std::exception_ptr failure;

    void Fail(PF_Err err) {
        PF_Err expected = PF_Err_NONE;
        result.compare_exchange_strong(expected, err);
    }

    // count more rows are done with, run or not.
    void Done(int64_t count) {
        if (doneRows.fetch_add(count, std::memory_order_acq_rel) + count == rows) {
            std::lock_guard<std::mutex> lock(mutex);
            over = true;
            finished.notify_all();
        }
    }

    // One thread's share: claims chunks of rows until none is left or a row
    // fails. The failure is checked before every row, so the other bands stop
    // within one row of the first error.
    void Work(const void *pool) {
        struct InsidePool {
            const void *outer = tlsInsidePool;
            explicit InsidePool(const void *p) { tlsInsidePool = p; }
            ~InsidePool() { tlsInsidePool = outer; }
            InsidePool(const InsidePool &) = delete;
            InsidePool &operator=(const InsidePool &) = delete;
        } inside(pool);
        for (;;) {
            // 64 bits: claims may run past the last row by a chunk per thread.
            const int64_t claimed = nextRow.fetch_add(chunk, std::memory_order_relaxed);
            if (claimed >= rows) return;
            const auto begin = static_cast<A_long>(claimed);
            const auto end = static_cast<A_long>(std::min<int64_t>(rows, claimed + chunk));
            try {
                for (A_long row = begin;
                     row < end && result.load(std::memory_order_relaxed) == PF_Err_NONE; ++row) {
                    const PF_Err err = fn(ctx, row, row + 1);
                    if (err != PF_Err_NONE) Fail(err);
                }
            } catch (...) {
                Fail(PF_Err_INTERNAL_STRUCT_DAMAGED);
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) failure = std::current_exception();
            }
            Done(end - begin);
        }
    }
};

// Each worker sleeps on a wake-up of its own, and a job is posted to every
// sleeper but woken in a tree: the caller wakes the first two and goes to its
// own rows, and each worker, once awake, wakes two more. A wake-up is a system
// call that reaches another core, some ten microseconds on a virtual machine;
// the caller that woke all fifteen at once spent a couple of hundred on them
// before its first row, and the workers, woken together on one mutex, then
// took it one after another.
struct alignas(kCacheLine) Sleeper {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<Job> job;  // the last one posted
    uint64_t generation = 0;
    bool quit = false;
};

// The tree's node k (the caller is 0, worker i is i + 1) wakes nodes 2k + 1
// and 2k + 2, workers 2k and 2k + 1. Waking one that is awake already costs
// no system call.
void WakeChildren(const std::vector<std::unique_ptr<Sleeper>> &sleepers, size_t node) {
    for (size_t child = 2 * node; child < 2 * node + 2 && child < sleepers.size(); ++child) {
        sleepers[child]->wake.notify_one();
    }
}

}  // namespace

struct WorkerPool::State {
    std::mutex callMutex;                            // one job at a time; later callers queue here
    std::vector<std::unique_ptr<Sleeper>> sleepers;  // one per worker thread
    std::vector<std::thread> threads;
};

WorkerPool::WorkerPool(int threads, const ThreadStart &start) : state_(std::make_unique<State>()) {
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    State &s = *state_;
    for (int i = 1; i < std::max(1, threads); ++i)
        s.sleepers.push_back(std::make_unique<Sleeper>());
    s.threads.reserve(s.sleepers.size());
    for (size_t i = 0; i < s.sleepers.size(); ++i) {
        // A worker reads the list of sleepers only once it is woken, after
        // this constructor has cut the list to the threads it started.
        Sleeper *me = s.sleepers[i].get();
        auto body = [this, &s, me, i] {
            uint64_t seen = 0;
            for (;;) {
                std::shared_ptr<Job> job;
                {
                    std::unique_lock<std::mutex> lock(me->mutex);
                    me->wake.wait(lock, [&] { return me->quit || me->generation != seen; });
                    if (me->quit) return;
                    seen = me->generation;
                    job = me->job;
                }
                WakeChildren(s.sleepers, i + 1);
                job->Work(this);
            }
        };
        // The pool lives in other people's processes. A system out of
        // threads must not end one: letting the failure out would destroy
        // the threads already running unjoined, which terminates. The pool
        // does with those it has, and the caller's thread does the rest.
        try {
            std::thread thread = start ? start(body) : std::thread(body);
            if (!thread.joinable()) break;
            s.threads.push_back(std::move(thread));
        } catch (...) {
            break;
        }
    }
    // The sleepers' tree only reaches further down, so the threads started
    // first still wake each other.
    s.sleepers.resize(s.threads.size());
    threads_ = static_cast<int>(s.threads.size()) + 1;
}

WorkerPool::~WorkerPool() {
    for (const auto &sleeper : state_->sleepers) {
        {
            std::lock_guard<std::mutex> lock(sleeper->mutex);
            sleeper->quit = true;
            sleeper->job.reset();
        }
        sleeper->wake.notify_one();
    }
    for (std::thread &t : state_->threads) t.join();
}

PF_Err WorkerPool::Run(A_long rows, BandFn fn, void *ctx, bool waitForPool) {
    if (rows <= 0) return PF_Err_NONE;
    State &s = *state_;
    const auto job = std::make_shared<Job>();
    job->fn = fn;
    job->ctx = ctx;
    job->rows = rows;
    std::unique_lock<std::mutex> call(s.callMutex, std::defer_lock);
    const bool alone = threads_ == 1 || rows == 1 || tlsInsidePool == this;
    if (!alone) {
        if (waitForPool) {
            call.lock();
        } else {
            (void)call.try_lock();
        }
    }
    if (!call.owns_lock()) {
        job->chunk = rows;
        job->Work(this);
    } else {
        // Small chunks keep the threads busy when rows cost unevenly (a bend
        // is dearer near its top than below its base); several rows per claim
        // keep the shared counter cool.
        job->chunk = std::max<A_long>(1, rows / (A_long(threads_) * 8));
        for (const auto &sleeper : s.sleepers) {
            std::lock_guard<std::mutex> lock(sleeper->mutex);
            sleeper->job = job;
            ++sleeper->generation;
        }
        WakeChildren(s.sleepers, 0);
        job->Work(this);
        std::unique_lock<std::mutex> lock(job->mutex);
        job->finished.wait(lock, [&] { return job->over; });
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    if (job->failure) std::rethrow_exception(job->failure);
    return job->result.load();
}

}  // namespace refhost
