// The running-sum tables of area sampling: built once per world on first
// need, by every thread that needs them meanwhile, and read at a box's four
// corners for the same exact S as the direct sums, at a cost that does not
// grow with the box.
//
// Private to the sampler (sampling.cpp).
#ifndef CURVIX_REFHOST_PIXELS_RUNNING_SUMS_H
#define CURVIX_REFHOST_PIXELS_RUNNING_SUMS_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/effect_api.h"
#include "refhost/pixels/exact_sums.h"
#include "refhost/pixels/hot_path.h"
#include "refhost/pixels/page_buffer.h"

namespace refhost::sampling {

// G(a, b), for lattice points 0 <= a <= width and 0 <= b <= height, is the sum
// of pixels (i, j) with i < a and j < b, per channel, kept modulo 2^32 in the
// narrow table and modulo 2^64 in the wide one. Read at clamped lattice
// points it is the table of the layer extended by transparent black, so boxes
// hanging off the layer need no special case.
//
// The integral of the layer over [0, u] x [0, v] is G interpolated bilinearly
// at (u, v); S is that integral at the box's four corners, combined. Grouped
// as below, every bracket is a sum over pixels the box meets: the box's whole
// pixels, its edge strips and its corner pixels. A bracket is true in 32 bits
// when it sums at most 65536 pixels of at most 65535, and also when the whole
// layer sums to less than 2^32 (8-bit layers of up to 16843009 pixels); it is
// always true in 64 bits. The rest is exact unsigned arithmetic whose total
// is S: in 64 bits where S < 2^64, that is for the narrow table, in 128 for
// the wide one.

// The bytes come as a world's do, in large pages where the system has them
// and from the mappings given back before: a table is as large as a frame,
// and its build would otherwise spend much of its time in the system's page
// faults, which do not spread over threads. The build writes every entry, so
// the bytes need no clearing.
template <class T>
struct SampleTable {
    int64_t width = 0;
    int64_t height = 0;
    int64_t stride = 0;  // T per lattice row
    int64_t bands = 0;   // column bands of the build
    PageBuffer storage;
    T *sums = nullptr;
    Lanes4<T> *bandStarts = nullptr;  // per row: the sums left of each band

    // False, and nothing held, when the system has no room for it.
    bool Allocate(int64_t points, int64_t starts) {
        const size_t sumBytes = size_t(points) * 4 * sizeof(T);
        try {
            storage = PageBuffer(sumBytes + size_t(starts) * sizeof(Lanes4<T>),
                                 PageBuffer::Contents::Any);
        } catch (const std::bad_alloc &) {
            return false;
        }
        sums = reinterpret_cast<T *>(storage.data());
        bandStarts = reinterpret_cast<Lanes4<T> *>(storage.data() + sumBytes);
        return true;
    }

    T *At(int64_t a, int64_t b) { return &sums[size_t(b * stride + a * 4)]; }
    Lanes4<T> Load(int64_t a, int64_t b) const {
        const T *p = &sums[size_t(b * stride + a * 4)];
        return Lanes4<T>{p[0], p[1], p[2], p[3]};
    }
};

template <class T, class Pixel>
REFHOST_HOT Lanes4<T> LanesOf(const Pixel &p) {
    return Lanes4<T>{p.alpha, p.red, p.green, p.blue};
}

// Work units of the table's build, shared by whichever threads need it.
inline constexpr A_long kTableRowsPerUnit = 32;
inline constexpr A_long kTableColumnsPerUnit = 64;

// The column bands a table of a world that wide is built in.
inline int64_t TableBandsOf(int64_t width) {
    return (width + kTableColumnsPerUnit - 1) / kTableColumnsPerUnit;
}

// What a table of a width x height world holds: four T a lattice point, and
// the band starts.
template <class T>
int64_t TableBytesFor(int64_t width, int64_t height) {
    return (width + 1) * (height + 1) * 4 * int64_t(sizeof(T)) +
           height * (TableBandsOf(width) + 1) * int64_t(sizeof(Lanes4<T>));
}

// A table is built in two passes of independent units, so that every thread
// that needs it can take a share. First, for each row, the sum of the row's
// pixels left of each column band; then, band by band, the running sums down
// the rows, each lattice row from the one above it while that is still in
// cache. The layer is read twice and the table written once.
template <class T, class Pixel>
void SumBandStarts(SampleTable<T> &t, const Source<Pixel> &src, int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
        const Pixel *line = src.Row(j);
        Lanes4<T> *starts = &t.bandStarts[size_t(j * (t.bands + 1))];
        starts[0] = Lanes4<T>{};
        for (int64_t band = 0; band < t.bands; ++band) {
            Lanes4<T> run = starts[band];
            const int64_t end = std::min<int64_t>((band + 1) * kTableColumnsPerUnit, t.width);
            for (int64_t i = band * kTableColumnsPerUnit; i < end; ++i) run += LanesOf<T>(line[i]);
            starts[band + 1] = run;
        }
    }
}

template <class T, class Pixel>
void SumBandDown(SampleTable<T> &t, const Source<Pixel> &src, int64_t band) {
    const int64_t i0 = band * kTableColumnsPerUnit;
    const int64_t i1 = std::min<int64_t>(i0 + kTableColumnsPerUnit, t.width);
    // Lattice row 0 and column 0 are zero; this band owns lattice columns
    // i0 + 1 ... i1, and the first band column 0 as well.
    const int64_t a0 = band == 0 ? 0 : i0 + 1;
    std::fill(t.At(a0, 0), t.At(i1 + 1, 0), T(0));
    for (int64_t j = 0; j < t.height; ++j) {
        const Pixel *line = src.Row(j);
        const T *above = t.At(0, j);
        T *here = t.At(0, j + 1);
        if (band == 0) std::fill(here, here + 4, T(0));
        Lanes4<T> run = t.bandStarts[size_t(j * (t.bands + 1) + band)];
        for (int64_t i = i0; i < i1; ++i) {
            run += LanesOf<T>(line[i]);
            const size_t k = size_t(4 * (i + 1));
            here[k] = above[k] + run.a;
            here[k + 1] = above[k + 1] + run.r;
            here[k + 2] = above[k + 2] + run.g;
            here[k + 3] = above[k + 3] + run.b;
        }
    }
}

// One corner coordinate: its two clamped lattice points and the fraction
// between them, in 1/65536.
struct Corner {
    int64_t p0, p1;
    uint64_t f;
};

REFHOST_HOT Corner LatticeCorner(int64_t pos, int64_t limit) {
    const int64_t k = FloorPixels(pos);
    return Corner{std::min(std::max<int64_t>(k, 0), limit),
                  std::min(std::max<int64_t>(k + 1, 0), limit), uint64_t(pos - k * kOne)};
}

// S from a table of T, in sums of U: uint32_t into uint64_t for the narrow
// table, uint64_t into uint128 for the wide one.
template <class U, class T>
REFHOST_HOT Lanes4<U> TableSum(const SampleTable<T> &t, const Box &box) {
    const Corner l = LatticeCorner(box.left, t.width);
    const Corner r = LatticeCorner(box.right, t.width);
    const Corner top = LatticeCorner(box.top, t.height);
    const Corner bot = LatticeCorner(box.bottom, t.height);

    using L = Lanes4<T>;
    const L l0t0 = t.Load(l.p0, top.p0), l1t0 = t.Load(l.p1, top.p0);
    const L r0t0 = t.Load(r.p0, top.p0), r1t0 = t.Load(r.p1, top.p0);
    const L l0t1 = t.Load(l.p0, top.p1), l1t1 = t.Load(l.p1, top.p1);
    const L r0t1 = t.Load(r.p0, top.p1), r1t1 = t.Load(r.p1, top.p1);
    const L l0b0 = t.Load(l.p0, bot.p0), l1b0 = t.Load(l.p1, bot.p0);
    const L r0b0 = t.Load(r.p0, bot.p0), r1b0 = t.Load(r.p1, bot.p0);
    const L l0b1 = t.Load(l.p0, bot.p1), l1b1 = t.Load(l.p1, bot.p1);
    const L r0b1 = t.Load(r.p0, bot.p1), r1b1 = t.Load(r.p1, bot.p1);

    // The brackets: sums over the box's whole pixels, its edge strips and its
    // corner pixels, each true to the last unit in T.
    const L inner = r0b0 - l0b0 - r0t0 + l0t0;
    const L colR = (r1b0 - r0b0) - (r1t0 - r0t0);
    const L colL = (l1b0 - l0b0) - (l1t0 - l0t0);
    const L rowB = (r0b1 - r0b0) - (l0b1 - l0b0);
    const L rowT = (r0t1 - r0t0) - (l0t1 - l0t0);
    const L pRB = r1b1 - r1b0 - r0b1 + r0b0;
    const L pLB = l1b1 - l1b0 - l0b1 + l0b0;
    const L pRT = r1t1 - r1t0 - r0t1 + r0t0;
    const L pLT = l1t1 - l1t0 - l0t1 + l0t0;

    Lanes4<U> edges = Widened<U>(colR, U(r.f));
    edges -= Widened<U>(colL, U(l.f));
    edges += Widened<U>(rowB, U(bot.f));
    edges -= Widened<U>(rowT, U(top.f));
    Lanes4<U> s = Shifted(Widened<U>(inner, U(1)), 32);
    s += Shifted(edges, 16);
    s += Widened<U>(pRB, U(r.f * bot.f));
    s -= Widened<U>(pLB, U(l.f * bot.f));
    s -= Widened<U>(pRT, U(r.f * top.f));
    s += Widened<U>(pLT, U(l.f * top.f));
    return s;
}

// One table of a world, built on first need, helped by every thread that
// needs it meanwhile, or found to be unavailable (too large for the limit,
// or no memory), once and for all.
template <class T>
struct LazyTable {
    enum : int { kPending, kReady, kUnavailable };

    std::once_flag allocated;
    SampleTable<T> table;
    std::atomic<int> status{kPending};
    std::atomic<int64_t> nextUnit{0};
    std::atomic<int64_t> doneUnits{0};
    int64_t rowUnits = 0;
    int64_t columnUnits = 0;
    std::mutex mutex;
    std::condition_variable progressed;

    bool Ready() const { return status.load() == kReady; }

    template <class Pred>
    void WaitFor(Pred pred) {
        if (pred()) return;
        std::unique_lock<std::mutex> lock(mutex);
        progressed.wait(lock, pred);
    }

    void FinishUnit() {
        const int64_t done = doneUnits.fetch_add(1) + 1;
        if (done == rowUnits + columnUnits) status.store(kReady);
        if (done == rowUnits || done == rowUnits + columnUnits) {
            std::lock_guard<std::mutex> lock(mutex);
            progressed.notify_all();
        }
    }

    template <class Pixel>
    void BuildUnit(const Source<Pixel> &src, int64_t unit) {
        if (unit < rowUnits) {
            const int64_t j0 = unit * kTableRowsPerUnit;
            SumBandStarts(table, src, j0, std::min<int64_t>(j0 + kTableRowsPerUnit, table.height));
        } else {
            // Running down a band needs every row's start of that band.
            WaitFor([&] { return doneUnits.load() >= rowUnits; });
            SumBandDown(table, src, unit - rowUnits);
        }
        FinishUnit();
    }

    template <class Pixel>
    void BuildUnits(const Source<Pixel> &src) {
        for (;;) {
            const int64_t unit = nextUnit.fetch_add(1);
            if (unit >= rowUnits + columnUnits) return;
            BuildUnit(src, unit);
        }
    }

    // Whoever needs the table while it is being built helps build it, and
    // the thread that starts it brings up to buildThreads - 1 helpers: the
    // first box that needs it may come from one row of the render, and the
    // render's other threads would then wait for one thread to sum the layer.
    template <class Pixel>
    const SampleTable<T> *Get(const Source<Pixel> &src, int64_t maxPoints, int buildThreads) {
        const int now = status.load();
        if (now == kReady) return &table;
        if (now == kUnavailable) return nullptr;
        bool started = false;
        std::call_once(allocated, [&] {
            const int64_t points = (src.width + 1) * (src.height + 1);
            if (src.width == 0 || points > maxPoints) {
                status.store(kUnavailable);
                return;
            }
            const int64_t bands = TableBandsOf(src.width);
            if (!table.Allocate(points, src.height * (bands + 1))) {
                status.store(kUnavailable);
                return;
            }
            table.width = src.width;
            table.height = src.height;
            table.stride = (src.width + 1) * 4;
            table.bands = bands;
            rowUnits = (src.height + kTableRowsPerUnit - 1) / kTableRowsPerUnit;
            columnUnits = bands;
            started = true;
        });
        if (status.load() == kUnavailable) return nullptr;
        std::vector<std::thread> helpers;
#if defined(__EMSCRIPTEN_PTHREADS__)
        // A WebAssembly thread started from one of the render's threads is
        // started by the main thread, which meanwhile waits for the render:
        // there the render's own threads build the table, none other.
        buildThreads = 1;
#endif
        if (started) {
            const int64_t wanted = std::min<int64_t>(buildThreads, rowUnits + columnUnits) - 1;
            try {
                for (int64_t k = 0; k < wanted; ++k)
                    helpers.emplace_back([this, &src] { BuildUnits(src); });
            } catch (const std::exception &) {
                // Fewer helpers, or none: the units get built all the same.
            }
        }
        BuildUnits(src);
        for (std::thread &helper : helpers) helper.join();
        WaitFor([&] { return status.load() == kReady; });
        return &table;
    }
};

// The spans the narrow table answers exactly: any, when the whole layer sums
// to less than 2^32 in every channel; otherwise those of at most 65536 pixels.
inline constexpr int64_t kNarrowTableSpan = int64_t(1) << 16;

// A 16-bit world may hold channels above 32768, which a module left there;
// the sums must hold those too.
template <class Pixel>
int64_t ExactNarrowSpan(int64_t width, int64_t height) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    const uint64_t total =
        uint64_t(width) * uint64_t(height) * uint64_t(std::numeric_limits<Channel>::max());
    return total < (uint64_t(1) << 32) ? std::numeric_limits<int64_t>::max() : kNarrowTableSpan;
}

}  // namespace refhost::sampling

#endif
