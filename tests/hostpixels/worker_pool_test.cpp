// The pool that the host's iteration runs on, and the sampler used from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "refhost/pixels/pixels.h"

namespace {

using refhost::AreaSampler;
using refhost::Depth;
using refhost::WorkerPool;
using refhost::World;

TEST(WorkerPool, CoversEveryRowOnce) {
    for (int threads : {1, 3, 0}) {
        WorkerPool pool(threads);
        EXPECT_GE(pool.threads(), 1);
        for (A_long rows : {0, 1, 2, 7, 1000}) {
            std::vector<std::atomic<int>> seen(size_t(rows) + 1);
            const PF_Err err = pool.ParallelRows(rows, [&](A_long begin, A_long end) {
                EXPECT_LT(begin, end);
                for (A_long r = begin; r < end; ++r) seen[size_t(r)]++;
                return PF_Err_NONE;
            });
            EXPECT_EQ(err, PF_Err_NONE);
            for (A_long r = 0; r <= rows; ++r) {
                ASSERT_EQ(seen[size_t(r)].load(), r < rows ? 1 : 0)
                    << "row " << r << " of " << rows << " on " << threads << " threads";
            }
        }
    }
}

// The first failing row's code comes back, and the other bands stop soon
// after instead of finishing the job.
TEST(WorkerPool, StopsOnTheFirstError) {
    for (int threads : {1, 4}) {
        WorkerPool pool(threads);
        const A_long rows = 2000;
        std::atomic<int> ran{0};
        const PF_Err err = pool.ParallelRows(rows, [&](A_long begin, A_long) {
            ran++;
            if (begin == 5) return PF_Err_OUT_OF_MEMORY;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return PF_Err_NONE;
        });
        EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY);
        EXPECT_LT(ran.load(), rows / 2) << threads << " threads";

        // The pool is ready for the next job.
        std::atomic<int> again{0};
        EXPECT_EQ(pool.ParallelRows(50, [&](A_long b, A_long e) { return again += e - b, 0; }), 0);
        EXPECT_EQ(again.load(), 50);
    }
}

TEST(WorkerPool, AnExceptionReachesTheCallerAndThePoolLivesOn) {
    WorkerPool pool(4);
    EXPECT_THROW(pool.ParallelRows(100,
                                   [](A_long begin, A_long) -> PF_Err {
                                       if (begin == 60) throw std::runtime_error("row 60");
                                       return PF_Err_NONE;
                                   }),
                 std::runtime_error);
    std::atomic<int> rows{0};
    EXPECT_EQ(pool.ParallelRows(100, [&](A_long b, A_long e) { return rows += e - b, 0; }), 0);
    EXPECT_EQ(rows.load(), 100);
}

// Callers on several threads share one pool; a body that asks the same pool
// again runs those rows itself instead of waiting for itself.
TEST(WorkerPool, SeveralCallersAndNestedCalls) {
    WorkerPool pool(4);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round) {
                const A_long rows = 50 + c;
                std::atomic<int> inner{0};
                const PF_Err err = pool.ParallelRows(rows, [&](A_long, A_long) {
                    return pool.ParallelRows(3, [&](A_long b, A_long e) {
                        inner += e - b;
                        return PF_Err_NONE;
                    });
                });
                if (err != PF_Err_NONE || inner.load() != 3 * rows) wrong++;
            }
        });
    }
    for (std::thread &t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The host's chores beside a render (a world's guards, a copy) do not wait
// behind another caller's job: while one holds the pool, the chore runs on
// its own thread, every row once, and is done before that job ends.
TEST(WorkerPool, AChoreDoesNotWaitBehindAnotherCallersJob) {
    refhost::WorkerPool pool(4);
    std::atomic<bool> started{false}, release{false};
    std::thread holder([&] {
        pool.ParallelRows(8, [&](A_long, A_long) {
            started = true;
            while (!release) std::this_thread::yield();
            return PF_Err_NONE;
        });
    });
    while (!started) std::this_thread::yield();
    std::vector<int> seen(100, 0);
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    const PF_Err err = pool.ParallelRowsIfFree(100, [&](A_long begin, A_long end) {
        onCaller = onCaller && std::this_thread::get_id() == caller;
        for (A_long y = begin; y < end; ++y) ++seen[size_t(y)];
        return PF_Err_NONE;
    });
    const bool holderStillRunning = !release;
    release = true;
    holder.join();
    EXPECT_EQ(err, PF_Err_NONE);
    EXPECT_TRUE(holderStillRunning);
    EXPECT_TRUE(onCaller);
    EXPECT_EQ(seen, std::vector<int>(100, 1));
    // With the pool free, it is an ordinary job again.
    std::atomic<int> rows{0};
    pool.ParallelRowsIfFree(100, [&](A_long begin, A_long end) {
        rows += end - begin;
        return PF_Err_NONE;
    });
    EXPECT_EQ(rows, 100);
}

// A system that gives the pool fewer threads than it asks for, or none, does
// not end the process: the pool does every row with the threads it got and
// the caller's, and ends cleanly.
TEST(WorkerPool, DoesWithTheThreadsTheSystemGives) {
    for (int granted : {1, 3, 0}) {
        int started = 0;
        const WorkerPool::ThreadStart start = [&](std::function<void()> body) {
            if (started == granted) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++started;
            return std::thread(std::move(body));
        };
        WorkerPool pool(8, start);
        EXPECT_EQ(pool.threads(), granted + 1);
        const A_long rows = 500;
        std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
        std::mutex mutex;
        std::set<std::thread::id> workers;
        for (int round = 0; round < 3; ++round) {
            const PF_Err err = pool.ParallelRows(rows, [&](A_long begin, A_long end) {
                for (A_long r = begin; r < end; ++r) seen[size_t(r)]++;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                std::lock_guard<std::mutex> lock(mutex);
                workers.insert(std::this_thread::get_id());
                return PF_Err_NONE;
            });
            EXPECT_EQ(err, PF_Err_NONE);
        }
        for (A_long r = 0; r < rows; ++r) ASSERT_EQ(seen[size_t(r)].load(), 3) << "row " << r;
        EXPECT_LE(workers.size(), size_t(granted + 1)) << granted << " threads granted";
    }
}

// A grid of samples, row by row on the pool, as the host's iteration does:
// the same bytes on one thread and on many, while the many build the table
// together, and the same as the stateless sampler.
TEST(WorkerPool, SamplingGivesTheSameBytesOnAnyThreadCount) {
    std::mt19937 rng(99);
    for (Depth depth : {Depth::Eight, Depth::Sixteen}) {
        const World src = hostpixels::RandomWorld(rng, 97, 61, depth);
        const A_long w = 120, h = 80;
        auto render = [&](int threads, bool stateless) {
            WorkerPool pool(threads);
            const AreaSampler sampler(src.effectWorld());
            World out(w, h, depth);
            const PF_Err err = pool.ParallelRows(h, [&](A_long begin, A_long end) -> PF_Err {
                for (A_long y = begin; y < end; ++y) {
                    for (A_long x = 0; x < w; ++x) {
                        // Positions and boxes vary per pixel, from half a pixel
                        // to boxes the table serves.
                        const PF_Fixed sx = x * 56000 - 400000, sy = y * 51000 - 300000;
                        const PF_Fixed xr = 0x8000 + ((x * 7919) % 11) * 30000;
                        const PF_Fixed yr = 0x8000 + ((y * 104729) % 7) * 40000;
                        const PF_EffectWorld &s = src.effectWorld();
                        PF_Err e;
                        if (depth == Depth::Eight) {
                            e = stateless
                                    ? refhost::AreaSample8(s, sx, sy, xr, yr, true,
                                                           &out.Pixel8(x, y))
                                    : sampler.Sample8(sx, sy, xr, yr, true, &out.Pixel8(x, y));
                        } else {
                            e = stateless
                                    ? refhost::AreaSample16(s, sx, sy, xr, yr, true,
                                                            &out.Pixel16(x, y))
                                    : sampler.Sample16(sx, sy, xr, yr, true, &out.Pixel16(x, y));
                        }
                        if (e != PF_Err_NONE) return e;
                    }
                }
                return PF_Err_NONE;
            });
            EXPECT_EQ(err, PF_Err_NONE);
            EXPECT_TRUE(stateless || sampler.TableBuilt());
            return out;
        };
        const World one = render(1, false);
        const World many = render(8, false);
        const World plain = render(8, true);
        EXPECT_TRUE(one.SamePixels(many));
        EXPECT_TRUE(one.SamePixels(plain));
        EXPECT_TRUE(many.GuardsIntact());
    }
}

}  // namespace
