// Area sampling of a layer at 16.16 positions.
//
// Coordinates: layer pixel (i, j) is the unit square centred on (i, j), so a
// sample at integer coordinates hits one pixel exactly and the layer covers
// [-0.5, width - 0.5] x [-0.5, height - 0.5].
//
// Every path computes the same exact integer: the box's overlap with each
// pixel is a whole number of 1/65536 pixel steps per axis, so the weighted sum
// S = sum(wx * wy * p) and the box area A = 2rx * 2ry (in 1/65536 steps
// squared) are integers, and the result is floor(S / A + 1/2). S stays below
// A * 65536 <= 2^64, so unsigned 64-bit arithmetic holds it without loss. The
// bilinear fast path, the direct sum and the running-sum table differ only in
// how they reach S, so they agree bit for bit, on every platform.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "refhost/pixels/pixels.h"

namespace refhost {
namespace {

constexpr int64_t kOne = 65536;  // one pixel in 16.16
constexpr int64_t kHalf = 32768;
constexpr PF_Fixed kMinRadius = 0x8000;     // half a pixel
constexpr PF_Fixed kMaxRadius = 128 << 16;  // the largest box the host averages
// Work units of the table's build, shared by whichever threads need it.
constexpr A_long kTableRowsPerUnit = 32;
constexpr A_long kTableColumnsPerUnit = 256;

// floor(v / 65536) without relying on how a negative number shifts; exact for
// |v| < 2^62, far beyond any 16.16 value plus a radius.
int64_t FloorPixels(int64_t v) {
    return int64_t((uint64_t(v) + (uint64_t(1) << 62)) >> 16) - (int64_t(1) << 46);
}

PF_Fixed ClampRadius(PF_Fixed r) {
    return std::min(std::max(r, kMinRadius), kMaxRadius);
}

struct Channels {
    uint64_t a = 0, r = 0, g = 0, b = 0;
};

template <class Pixel>
struct PixelTraits;

template <>
struct PixelTraits<PF_Pixel> {
    using Channel = A_u_char;
    static constexpr uint64_t kMax = 255;
};

template <>
struct PixelTraits<PF_Pixel16> {
    using Channel = A_u_short;
    static constexpr uint64_t kMax = PF_MAX_CHAN16;
};

template <class Pixel>
struct Source {
    const uint8_t *data = nullptr;
    ptrdiff_t rowbytes = 0;
    int64_t width = 0;
    int64_t height = 0;

    explicit Source(const PF_EffectWorld &w)
        : data(static_cast<const uint8_t *>(w.data)), rowbytes(w.rowbytes) {
        if (data != nullptr && w.width > 0 && w.height > 0) {
            width = w.width;
            height = w.height;
        }
    }
    bool Inside(int64_t i, int64_t j) const { return i >= 0 && j >= 0 && i < width && j < height; }
    const Pixel &At(int64_t i, int64_t j) const {
        return reinterpret_cast<const Pixel *>(data + ptrdiff_t(j) * rowbytes)[i];
    }
};

template <class Pixel>
void AddWeighted(Channels &s, uint64_t w, const Pixel &p) {
    s.a += w * p.alpha;
    s.r += w * p.red;
    s.g += w * p.green;
    s.b += w * p.blue;
}

// floor(s / area + 1/2), clamped to the channel's range. area is a multiple
// of 4, so adding half of it is exact.
template <class Pixel>
void Finish(const Channels &s, uint64_t area, Pixel *out) {
    using T = PixelTraits<Pixel>;
    const uint64_t half = area / 2;
    auto one = [&](uint64_t v) {
        return static_cast<typename T::Channel>(std::min<uint64_t>((v + half) / area, T::kMax));
    };
    out->alpha = one(s.a);
    out->red = one(s.r);
    out->green = one(s.g);
    out->blue = one(s.b);
}

template <class Pixel>
void Nearest(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, Pixel *out) {
    const int64_t i = FloorPixels(int64_t(x) + kHalf);
    const int64_t j = FloorPixels(int64_t(y) + kHalf);
    *out = src.Inside(i, j) ? src.At(i, j) : Pixel{};
}

// The half-pixel box: a one-pixel square whose corners sit in four pixels, so
// the overlaps are the bilinear weights. Same S and A as the general box.
template <class Pixel>
void Bilinear(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, Pixel *out) {
    const int64_t i = FloorPixels(x);
    const int64_t j = FloorPixels(y);
    const uint64_t fx = uint64_t(int64_t(x) - i * kOne);
    const uint64_t fy = uint64_t(int64_t(y) - j * kOne);
    const uint64_t wx[2] = {uint64_t(kOne) - fx, fx};
    const uint64_t wy[2] = {uint64_t(kOne) - fy, fy};
    Channels s;
    if (i >= 0 && j >= 0 && i + 1 < src.width && j + 1 < src.height) {
        const Pixel *row0 = &src.At(i, j);
        const Pixel *row1 = &src.At(i, j + 1);
        AddWeighted(s, wx[0] * wy[0], row0[0]);
        AddWeighted(s, wx[1] * wy[0], row0[1]);
        AddWeighted(s, wx[0] * wy[1], row1[0]);
        AddWeighted(s, wx[1] * wy[1], row1[1]);
    } else {
        for (int dj = 0; dj < 2; ++dj) {
            for (int di = 0; di < 2; ++di) {
                if (src.Inside(i + di, j + dj))
                    AddWeighted(s, wx[di] * wy[dj], src.At(i + di, j + dj));
            }
        }
    }
    Finish(s, uint64_t(kOne) * uint64_t(kOne), out);
}

// The box in lattice units: pixel i spans [i, i + 1) * 65536, so a box edge at
// layer position e lies at e + 0.5 pixel.
struct Box {
    int64_t left, right, top, bottom;  // 16.16 lattice positions of the edges
    uint64_t area;                     // 2rx * 2ry, in (1/65536 pixel)^2

    Box(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr)
        : left(int64_t(x) - xr + kHalf),
          right(int64_t(x) + xr + kHalf),
          top(int64_t(y) - yr + kHalf),
          bottom(int64_t(y) + yr + kHalf),
          area(uint64_t(4) * uint64_t(xr) * uint64_t(yr)) {}
};

// The pixels a box overlaps, clipped to the layer: [i0, i1] x [j0, j1].
struct Span {
    int64_t i0, i1, j0, j1;
    bool Empty() const { return i0 > i1 || j0 > j1; }
    int64_t Pixels() const { return Empty() ? 0 : (i1 - i0 + 1) * (j1 - j0 + 1); }
};

Span Covered(const Box &b, int64_t width, int64_t height) {
    return Span{std::max<int64_t>(FloorPixels(b.left), 0),
                std::min<int64_t>(FloorPixels(b.right - 1), width - 1),
                std::max<int64_t>(FloorPixels(b.top), 0),
                std::min<int64_t>(FloorPixels(b.bottom - 1), height - 1)};
}

// Overlap of [lo, hi) with pixel k's [k, k + 1) * 65536.
uint64_t Overlap(int64_t lo, int64_t hi, int64_t k) {
    return uint64_t(std::min(hi, (k + 1) * kOne) - std::max(lo, k * kOne));
}

// Every overlapped pixel, weighted. Cost grows with the box, so it serves the
// small boxes (and big ones when no table can be had).
template <class Pixel>
Channels DirectSum(const Source<Pixel> &src, const Box &b, const Span &s) {
    Channels sum;
    for (int64_t j = s.j0; j <= s.j1; ++j) {
        Channels row;
        const Pixel *line = &src.At(0, j);
        for (int64_t i = s.i0; i <= s.i1; ++i)
            AddWeighted(row, Overlap(b.left, b.right, i), line[i]);
        const uint64_t wy = Overlap(b.top, b.bottom, j);
        sum.a += wy * row.a;
        sum.r += wy * row.r;
        sum.g += wy * row.g;
        sum.b += wy * row.b;
    }
    return sum;
}

template <class Pixel>
void BoxSample(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
               Pixel *out) {
    const Box b(x, y, xr, yr);
    const Span s = Covered(b, src.width, src.height);
    Finish(s.Empty() ? Channels{} : DirectSum(src, b, s), b.area, out);
}

template <class Pixel>
PF_Err Sample(const PF_EffectWorld &world, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
              bool highQuality, Pixel *out) {
    const Source<Pixel> src(world);
    if (!highQuality) {
        Nearest(src, x, y, out);
        return PF_Err_NONE;
    }
    xr = ClampRadius(xr);
    yr = ClampRadius(yr);
    if (xr == kMinRadius && yr == kMinRadius) {
        Bilinear(src, x, y, out);
    } else {
        BoxSample(src, x, y, xr, yr, out);
    }
    return PF_Err_NONE;
}

// ---- The running-sum table ------------------------------------------------
//
// G(a, b), for lattice points 0 <= a <= width and 0 <= b <= height, is the sum
// of pixels (i, j) with i < a and j < b, per channel, kept modulo 2^32. Read at
// clamped lattice points it is the table of the layer extended by transparent
// black, so boxes hanging off the layer need no special case.
//
// The integral of the layer over [0, u] x [0, v] is G interpolated bilinearly
// at (u, v); S is that integral at the box's four corners, combined. Grouped
// as below, every bracket is a sum over at most 256 x 256 pixels of at most
// 65535, which is below 2^32, so the modular brackets are the true sums; the
// rest is exact unsigned 64-bit arithmetic whose total is S itself.

struct SampleTable {
    int64_t width = 0;
    int64_t height = 0;
    int64_t stride = 0;  // uint32 per lattice row
    std::unique_ptr<uint32_t[]> sums;

    const uint32_t *At(int64_t a, int64_t b) const { return &sums[size_t(b * stride + a * 4)]; }
    uint32_t *At(int64_t a, int64_t b) { return &sums[size_t(b * stride + a * 4)]; }
};

template <class Pixel>
void BuildTableRows(SampleTable &t, const Source<Pixel> &src, int64_t j0, int64_t j1) {
    if (j0 == 0) std::fill(t.At(0, 0), t.At(0, 0) + t.stride, 0u);
    for (int64_t j = j0; j < j1; ++j) {
        uint32_t run[4] = {0, 0, 0, 0};
        uint32_t *out = t.At(0, j + 1);
        std::fill(out, out + 4, 0u);
        const Pixel *line = &src.At(0, j);
        for (int64_t i = 0; i < t.width; ++i) {
            run[0] += line[i].alpha;
            run[1] += line[i].red;
            run[2] += line[i].green;
            run[3] += line[i].blue;
            std::copy(run, run + 4, out + 4 * (i + 1));
        }
    }
}

void BuildTableColumns(SampleTable &t, int64_t a0, int64_t a1) {
    for (int64_t b = 2; b <= t.height; ++b) {
        const uint32_t *above = t.At(a0, b - 1);
        uint32_t *here = t.At(a0, b);
        for (int64_t k = 0; k < 4 * (a1 - a0); ++k) here[k] += above[k];
    }
}

// One corner coordinate: its two clamped lattice points and the fraction
// between them, in 1/65536.
struct Corner {
    int64_t p0, p1;
    uint64_t f;
};

Corner LatticeCorner(int64_t pos, int64_t limit) {
    const int64_t k = FloorPixels(pos);
    return Corner{std::min(std::max<int64_t>(k, 0), limit),
                  std::min(std::max<int64_t>(k + 1, 0), limit), uint64_t(pos - k * kOne)};
}

Channels TableSum(const SampleTable &t, const Box &box) {
    const Corner l = LatticeCorner(box.left, t.width);
    const Corner r = LatticeCorner(box.right, t.width);
    const Corner top = LatticeCorner(box.top, t.height);
    const Corner bot = LatticeCorner(box.bottom, t.height);

    const uint32_t *l0t0 = t.At(l.p0, top.p0), *l1t0 = t.At(l.p1, top.p0);
    const uint32_t *r0t0 = t.At(r.p0, top.p0), *r1t0 = t.At(r.p1, top.p0);
    const uint32_t *l0t1 = t.At(l.p0, top.p1), *l1t1 = t.At(l.p1, top.p1);
    const uint32_t *r0t1 = t.At(r.p0, top.p1), *r1t1 = t.At(r.p1, top.p1);
    const uint32_t *l0b0 = t.At(l.p0, bot.p0), *l1b0 = t.At(l.p1, bot.p0);
    const uint32_t *r0b0 = t.At(r.p0, bot.p0), *r1b0 = t.At(r.p1, bot.p0);
    const uint32_t *l0b1 = t.At(l.p0, bot.p1), *l1b1 = t.At(l.p1, bot.p1);
    const uint32_t *r0b1 = t.At(r.p0, bot.p1), *r1b1 = t.At(r.p1, bot.p1);

    uint64_t s[4];
    for (int c = 0; c < 4; ++c) {
        const uint32_t inner = r0b0[c] - l0b0[c] - r0t0[c] + l0t0[c];
        const uint32_t colR = (r1b0[c] - r0b0[c]) - (r1t0[c] - r0t0[c]);
        const uint32_t colL = (l1b0[c] - l0b0[c]) - (l1t0[c] - l0t0[c]);
        const uint32_t rowB = (r0b1[c] - r0b0[c]) - (l0b1[c] - l0b0[c]);
        const uint32_t rowT = (r0t1[c] - r0t0[c]) - (l0t1[c] - l0t0[c]);
        const uint32_t pRB = r1b1[c] - r1b0[c] - r0b1[c] + r0b0[c];
        const uint32_t pLB = l1b1[c] - l1b0[c] - l0b1[c] + l0b0[c];
        const uint32_t pRT = r1t1[c] - r1t0[c] - r0t1[c] + r0t0[c];
        const uint32_t pLT = l1t1[c] - l1t0[c] - l0t1[c] + l0t0[c];
        const uint64_t edges = r.f * colR - l.f * colL + bot.f * rowB - top.f * rowT;
        const uint64_t corners =
            r.f * bot.f * pRB - l.f * bot.f * pLB - r.f * top.f * pRT + l.f * top.f * pLT;
        s[c] = (uint64_t(inner) << 32) + (edges << 16) + corners;
    }
    return Channels{s[0], s[1], s[2], s[3]};
}

}  // namespace

struct AreaSampler::State {
    PF_EffectWorld world{};
    SamplerOptions options;
    bool deep = false;
    int64_t rowUnits = 0;
    int64_t columnUnits = 0;

    std::once_flag allocated;
    SampleTable table;
    enum : int { kPending, kReady, kUnavailable };
    std::atomic<int> status{kPending};
    std::atomic<int64_t> nextUnit{0};
    std::atomic<int64_t> doneUnits{0};
    std::mutex mutex;
    std::condition_variable progressed;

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
    void BuildUnit(int64_t unit) {
        if (unit < rowUnits) {
            const int64_t j0 = unit * kTableRowsPerUnit;
            BuildTableRows(table, Source<Pixel>(world), j0,
                           std::min<int64_t>(j0 + kTableRowsPerUnit, table.height));
        } else {
            // Running down the columns needs every row's running sum first.
            WaitFor([&] { return doneUnits.load() >= rowUnits; });
            const int64_t a0 = (unit - rowUnits) * kTableColumnsPerUnit;
            BuildTableColumns(table, a0,
                              std::min<int64_t>(a0 + kTableColumnsPerUnit, table.width + 1));
        }
        FinishUnit();
    }

    // Whoever needs the table while it is being built helps build it, so a
    // render on many threads does not wait for one thread to sum the layer.
    template <class Pixel>
    const SampleTable *Table() {
        const int now = status.load();
        if (now == kReady) return &table;
        if (now == kUnavailable) return nullptr;
        std::call_once(allocated, [&] {
            const Source<Pixel> src(world);
            const int64_t points = (src.width + 1) * (src.height + 1);
            if (src.width == 0 || points > options.maxTablePoints) {
                status.store(kUnavailable);
                return;
            }
            table.sums.reset(new (std::nothrow) uint32_t[size_t(points) * 4]);
            if (!table.sums) {
                status.store(kUnavailable);
                return;
            }
            table.width = src.width;
            table.height = src.height;
            table.stride = (src.width + 1) * 4;
            rowUnits = (src.height + kTableRowsPerUnit - 1) / kTableRowsPerUnit;
            columnUnits = (src.width + 1 + kTableColumnsPerUnit - 1) / kTableColumnsPerUnit;
        });
        if (status.load() == kUnavailable) return nullptr;
        for (;;) {
            const int64_t unit = nextUnit.fetch_add(1);
            if (unit >= rowUnits + columnUnits) break;
            BuildUnit<Pixel>(unit);
        }
        WaitFor([&] { return status.load() == kReady; });
        return &table;
    }

    template <class Pixel>
    PF_Err Sample(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality, Pixel *out) {
        const Source<Pixel> src(world);
        if (!highQuality) {
            Nearest(src, x, y, out);
            return PF_Err_NONE;
        }
        xr = ClampRadius(xr);
        yr = ClampRadius(yr);
        if (xr == kMinRadius && yr == kMinRadius) {
            Bilinear(src, x, y, out);
            return PF_Err_NONE;
        }
        const Box b(x, y, xr, yr);
        const Span s = Covered(b, src.width, src.height);
        if (s.Empty()) {
            Finish(Channels{}, b.area, out);
        } else if (s.Pixels() <= options.directPixels) {
            Finish(DirectSum(src, b, s), b.area, out);
        } else if (const SampleTable *t = Table<Pixel>()) {
            Finish(TableSum(*t, b), b.area, out);
        } else {
            Finish(DirectSum(src, b, s), b.area, out);
        }
        return PF_Err_NONE;
    }
};

AreaSampler::AreaSampler(const PF_EffectWorld &src, SamplerOptions options)
    : state_(std::make_unique<State>()) {
    state_->world = src;
    state_->options = options;
    state_->deep = (src.world_flags & PF_WorldFlag_DEEP) != 0;
}

AreaSampler::~AreaSampler() = default;

const PF_EffectWorld &AreaSampler::source() const {
    return state_->world;
}

bool AreaSampler::TableBuilt() const {
    return state_->status.load() == State::kReady;
}

PF_Err AreaSampler::Sample8(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality,
                            PF_Pixel *out) const {
    if (state_->deep) return PF_Err_BAD_CALLBACK_PARAM;
    return state_->Sample(x, y, xr, yr, highQuality, out);
}

PF_Err AreaSampler::Sample16(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality,
                             PF_Pixel16 *out) const {
    if (!state_->deep) return PF_Err_BAD_CALLBACK_PARAM;
    return state_->Sample(x, y, xr, yr, highQuality, out);
}

namespace {

bool DeepFlag(const PF_EffectWorld &w) {
    return (w.world_flags & PF_WorldFlag_DEEP) != 0;
}

}  // namespace

PF_Err AreaSample8(const PF_EffectWorld &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                   bool highQuality, PF_Pixel *out) {
    if (DeepFlag(src)) return PF_Err_BAD_CALLBACK_PARAM;
    return Sample(src, x, y, xr, yr, highQuality, out);
}

PF_Err AreaSample16(const PF_EffectWorld &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                    bool highQuality, PF_Pixel16 *out) {
    if (!DeepFlag(src)) return PF_Err_BAD_CALLBACK_PARAM;
    return Sample(src, x, y, xr, yr, highQuality, out);
}

}  // namespace refhost
