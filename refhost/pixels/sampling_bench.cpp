// What each way of sampling costs, per sample, on a 4K layer; and what the
// pool costs per job. Read the figures as ratios to the bilinear path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "refhost/pixels/pixels.h"

namespace {

using refhost::AreaSampler;
using refhost::Depth;
using refhost::SamplerOptions;
using refhost::World;

constexpr A_long kWidth = 3840, kHeight = 2160;

// Both layers are function-local statics, so the first call fills both, whichever depth it asks
// for, and later calls only pick one. They last until the program ends, so samplers may refer to
// them freely. The fixed seeds give the same pixels on every run.
const World &Layer(Depth depth) {
    static const World eight = [] {
        World w(kWidth, kHeight, Depth::Eight);
        std::mt19937 rng(1);
        for (A_long y = 0; y < kHeight; ++y) {
            for (A_long x = 0; x < kWidth; ++x) {
                const uint32_t v = rng();
                w.Pixel8(x, y) =
                    PF_Pixel{A_u_char(v), A_u_char(v >> 8), A_u_char(v >> 16), A_u_char(v >> 24)};
            }
        }
        return w;
    }();
    static const World sixteen = [] {
        World w(kWidth, kHeight, Depth::Sixteen);
        std::mt19937 rng(2);
        for (A_long y = 0; y < kHeight; ++y) {
            for (A_long x = 0; x < kWidth; ++x) {
                const uint32_t v = rng(), u = rng();
                // Masking the low half and shifting the high half by 17 each leave 15 bits, so
                // channels run from 0 to 32767.
                w.Pixel16(x, y) = PF_Pixel16{A_u_short(v & 0x7FFF), A_u_short(v >> 17),
                                             A_u_short(u & 0x7FFF), A_u_short(u >> 17)};
            }
        }
        return w;
    }();
    return depth == Depth::Eight ? eight : sixteen;
}

// Positions walk along rows as a render's do, with a sub-pixel drift.
std::vector<std::pair<PF_Fixed, PF_Fixed>> Positions() {
    std::vector<std::pair<PF_Fixed, PF_Fixed>> p;
    for (A_long y = 200; y < 204; ++y) {
        // Coordinates are 16.16 fixed point. At x = 1123 the drift is 1123 * 37 = 41551, about
        // 0.63 of a pixel across, and 1123 * 91 = 102193, about 1.56 rows down. The four rows of
        // 1024 give 4096 positions.
        for (A_long x = 100; x < 1124; ++x) p.emplace_back(x * 65536 + x * 37, y * 65536 + x * 91);
    }
    return p;
}

enum Path { kNearest, kBox, kBoxDirect, kBoxTable };

// Pixel and depth must agree: Pixel picks the sampler call, depth picks the layer it reads.
// Register pairs them.
template <class Pixel>
void Sample(benchmark::State &state, Depth depth, Path path, PF_Fixed xr, PF_Fixed yr) {
    const World &layer = Layer(depth);
    const SamplerOptions direct{int64_t(1) << 40, 0};
    const SamplerOptions table{0, int64_t(1) << 26};
    const AreaSampler sampler(layer.effectWorld(), path == kBoxDirect  ? direct
                                                   : path == kBoxTable ? table
                                                                       : SamplerOptions{});
    const auto positions = Positions();
    Pixel out{};
    // The discarded branch is never instantiated, which lets &out have the one pixel type that
    // each call takes.
    if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
        // One box of 80 by 80 pixels before the timed loop, so that a table made on first need is
        // not charged to the samples.
        sampler.Sample8(1000 << 16, 1000 << 16, 40 << 16, 40 << 16, true, &out);  // table built
    } else {
        sampler.Sample16(1000 << 16, 1000 << 16, 40 << 16, 40 << 16, true, &out);
    }
    for (auto _ : state) {
        for (const auto &[x, y] : positions) {
            if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
                sampler.Sample8(x, y, xr, yr, path != kNearest, &out);
            } else {
                sampler.Sample16(x, y, xr, yr, path != kNearest, &out);
            }
            // Keeps the compiler from dropping a sample whose result is overwritten by the next.
            benchmark::DoNotOptimize(out);
        }
    }
    // Counts samples, 4096 to an iteration, so the reported rate is per sample and not per pass.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
}

void Register() {
    struct Case {
        const char *name;
        Path path;
        // Half-widths in 16.16: 3 * 0x4000 = 49152 is 0.75, a box 1.5 pixels across.
        PF_Fixed xr, yr;
    } cases[] = {
        {"nearest", kNearest, 0x8000, 0x8000},
        {"bilinear", kBox, 0x8000, 0x8000},
        // A bent pixel's box at high quality where the axis is upright, as
        // on the benchmark's scene: wide along the move, half a pixel across.
        {"box_1.7x0.5_direct", kBoxDirect, 0x1B333, 0x8000},
        {"box_r0.75_direct", kBoxDirect, 3 * 0x4000, 3 * 0x4000},
        {"box_r0.75_table", kBoxTable, 3 * 0x4000, 3 * 0x4000},
        {"box_r1.5_direct", kBoxDirect, 3 * 0x8000, 3 * 0x8000},
        {"box_r1.5_table", kBoxTable, 3 * 0x8000, 3 * 0x8000},
        {"box_r3.5_table", kBox, 7 * 0x8000, 7 * 0x8000},
        {"box_r3.5_direct", kBoxDirect, 7 * 0x8000, 7 * 0x8000},
        {"box_r20_table", kBox, 20 << 16, 20 << 16},
        {"box_r128_table", kBox, 128 << 16, 128 << 16},
    };
    for (const Case &c : cases) {
        // The lambdas copy c, because cases is a local array and is gone by the time the
        // benchmarks run.
        benchmark::RegisterBenchmark(
            (std::string("sample8/") + c.name).c_str(),
            [c](benchmark::State &s) { Sample<PF_Pixel>(s, Depth::Eight, c.path, c.xr, c.yr); });
        benchmark::RegisterBenchmark((std::string("sample16/") + c.name).c_str(),
                                     [c](benchmark::State &s) {
                                         Sample<PF_Pixel16>(s, Depth::Sixteen, c.path, c.xr, c.yr);
                                     });
    }
}

// The table of a 4K layer, built by one thread or by one per core: the
// first box that needs it brings the helpers.
void TableBuild(benchmark::State &state) {
    // Fetched before the loop, so that filling the layer is not timed.
    const World &layer = Layer(Depth::Eight);
    SamplerOptions options;
    options.buildThreads = int(state.range(0));
    for (auto _ : state) {
        // A new sampler in each iteration, since one kept across them would already hold its table
        // after the first.
        const AreaSampler sampler(layer.effectWorld(), options);
        PF_Pixel out;
        sampler.Sample8(100 << 16, 100 << 16, 10 << 16, 10 << 16, true, &out);
        benchmark::DoNotOptimize(out);
    }
    // Items here are the layer's pixels, not samples: each iteration takes a single sample.
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
// Wall time, because the main thread's CPU time would miss the work done by helpers.
BENCHMARK(TableBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4K frame of bilinear samples, row by row on the pool: how the pool scales.
void PoolFrame(benchmark::State &state) {
    const World &layer = Layer(Depth::Eight);
    // Made outside the loop, so starting the threads is not part of a frame's time.
    refhost::WorkerPool pool(int(state.range(0)));
    const AreaSampler sampler(layer.effectWorld());
    World out(kWidth, kHeight, Depth::Eight);
    const PF_EffectWorld &o = out.effectWorld();
    for (auto _ : state) {
        pool.ParallelRows(kHeight, [&](A_long b, A_long e) -> PF_Err {
            for (A_long y = b; y < e; ++y) {
                // Rows are rowbytes apart, which need not equal the width in pixels. Each y
                // belongs to one range of rows, so threads write to separate memory.
                auto *row = reinterpret_cast<PF_Pixel *>(static_cast<uint8_t *>(o.data) +
                                                         ptrdiff_t(y) * o.rowbytes);
                for (A_long x = 0; x < kWidth; ++x) {
                    // The constant offsets, about 0.31 and 0.46 of a pixel, keep every sample
                    // between pixel centres. In the last column and row the box reaches past the
                    // layer's edge.
                    sampler.Sample8(x * 65536 + 20000, y * 65536 + 30000, 0x8000, 0x8000, true,
                                    &row[x]);
                }
            }
            return PF_Err_NONE;
        });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(PoolFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// An empty job of 2160 rows: the pool's own cost.
void PoolJob(benchmark::State &state) {
    refhost::WorkerPool pool(int(state.range(0)));
    for (auto _ : state) {
        // The body only marks b as used, so the time is that of handing out the rows and waiting
        // for them.
        pool.ParallelRows(kHeight, [](A_long b, A_long) {
            benchmark::DoNotOptimize(b);
            return PF_Err_NONE;
        });
    }
}
BENCHMARK(PoolJob)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    // Must come before RunSpecifiedBenchmarks, which runs only what is registered by then. The
    // BENCHMARK macros have registered theirs before main starts.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
