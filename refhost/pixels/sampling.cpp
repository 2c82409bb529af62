// Area sampling of a layer at 16.16 positions: the one choice between the
// host's sampling rules, and the sampler that answers a render's samples.
//
// Every path computes the same exact integer (exact_sums.h): the bilinear
// fast path, the direct sums in integers or, with SSE2, in doubles
// (sse2_sums.h), and the running-sum tables (running_sums.h) differ only in
// how they reach S, so they agree bit for bit, on every platform.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>

#include "refhost/pixels/exact_sums.h"
#include "refhost/pixels/hot_path.h"
#include "refhost/pixels/pixels.h"
#include "refhost/pixels/running_sums.h"
#include "refhost/pixels/sse2_sums.h"

namespace refhost {

using namespace sampling;

namespace {

// The half-pixel box and the direct sum of a small box, in doubles where the
// platform has SSE2 and in integers elsewhere: the same S either way.
template <class Pixel>
REFHOST_HOT void HalfPixelBox(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, Pixel *out) {
#if defined(__SSE2__)
    BilinearWide(src, x, y, out);
#else
    Bilinear(src, x, y, out);
#endif
}

// False when the box is too big for the sum in doubles, or the platform has
// none, and nothing written.
template <class Pixel>
REFHOST_HOT bool SmallBoxInDoubles(const Source<Pixel> &src, const Box &b, const Span &s,
                                   Pixel *out) {
#if defined(__SSE2__)
    return DirectSumWide(src, b, s, out);
#else
    (void)src, (void)b, (void)s, (void)out;
    return false;
#endif
}

// Where the tables of a sampler are, if it has any. The narrow table answers
// spans of up to narrowSpan pixels, the wide one the rest.
struct NoTables {
    static constexpr int64_t narrowSpan = 0;
    const SampleTable<uint32_t> *Narrow() const { return nullptr; }
    const SampleTable<uint64_t> *Wide() const { return nullptr; }
};

// A box that meets more pixels than directPixels or than 64-bit sums hold,
// or too large for the sum in doubles: from a table when the sampler has
// one, else pixel by pixel.
template <class Pixel, class Tables>
REFHOST_APART void LargerBox(const Source<Pixel> &src, const Box &b, const Span &s, Pixel *out,
                             int64_t directPixels, int64_t narrowSpan, Tables &tables) {
    const int64_t pixels = s.Pixels();
    if (pixels > directPixels) {
        if (pixels <= narrowSpan) {
            if (const SampleTable<uint32_t> *t = tables.Narrow()) {
                Finish(TableSum<uint64_t>(*t, b), b.area, out);
                return;
            }
        } else if (const SampleTable<uint64_t> *t = tables.Wide()) {
            Finish(TableSum<uint128>(*t, b), b.area, out);
            return;
        }
    }
    if (pixels > kDirectSum64Pixels) {
        Finish(DirectSumLarge(src, b, s), b.area, out);
    } else if (!SmallBoxInDoubles(src, b, s, out)) {
        Finish(DirectSum(src, b, s), b.area, out);
    }
}

// The commonest boxes of a render, tried first: the half-pixel box, and a
// small one inside the layer or one wholly beside it; a caller that has
// tried them already says so.
template <class Pixel>
REFHOST_HOT bool CommonBox(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr,
                           PF_Fixed yr, int64_t directPixels, Pixel *out) {
    xr = RaisedRadius(xr);
    yr = RaisedRadius(yr);
    // The half-pixel box, wherever it lies, costs least as bilinear
    // interpolation.
    if (xr == kMinRadius && yr == kMinRadius) {
        HalfPixelBox(src, x, y, out);
        return true;
    }
#if defined(__SSE2__)
    return InnerSmallBox(src, x, y, xr, yr, directPixels, out);
#else
    (void)directPixels;
    return false;
#endif
}

// The one choice between the host's sampling rules. Not high quality: the
// nearest pixel. High quality: the half-pixel box is bilinear interpolation;
// a larger box is summed pixel by pixel up to directPixels covered pixels, and
// beyond that from a running-sum table when the sampler has one: the narrow
// one for spans it holds exactly, else the wide one. Without a table, the
// direct sum serves every box, in 128 bits where 64 would not hold S. Every
// path forms the same S, so which one answers never changes a pixel.
template <bool kCommonBoxTried = false, class Pixel, class Tables>
REFHOST_HOT void SampleByRule(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr,
                              PF_Fixed yr, bool highQuality, Pixel *out, int64_t directPixels,
                              int64_t narrowSpan, Tables &&tables) {
    if (!highQuality) {
        Nearest(src, x, y, out);
        return;
    }
    if (!kCommonBoxTried && CommonBox(src, x, y, xr, yr, directPixels, out)) return;
    xr = RaisedRadius(xr);
    yr = RaisedRadius(yr);
    if (xr == kMinRadius && yr == kMinRadius) {
        HalfPixelBox(src, x, y, out);
        return;
    }
    const Box b(x, y, xr, yr);
    const Span s = Covered(b, src.width, src.height);
    if (s.Empty()) {
        *out = Pixel{};  // S = 0, and half the area rounds down
        return;
    }
    // The boxes of a high-quality render: few pixels, summed here; the rest
    // apart, so that what they need costs these nothing.
    const int64_t pixels = s.Pixels();
    if (pixels <= directPixels && pixels <= kDirectSum64Pixels &&
        SmallBoxInDoubles(src, b, s, out)) {
        return;
    }
    LargerBox(src, b, s, out, directPixels, narrowSpan, tables);
}

// The spans a sampler's narrow table answers, as its options hold it to.
int64_t NarrowSpanOf(int64_t width, int64_t height, bool deep, const SamplerOptions &options) {
    const int64_t exact = deep ? ExactNarrowSpan<PF_Pixel16>(width, height)
                               : ExactNarrowSpan<PF_Pixel>(width, height);
    return options.narrowTablePixels < 0 ? exact : std::min(options.narrowTablePixels, exact);
}

}  // namespace

struct AreaSampler::State {
    PF_EffectWorld world{};
    SamplerOptions options;
    bool deep = false;
    int64_t narrowSpan = 0;
    int buildThreads = 1;

    LazyTable<uint32_t> narrow;
    LazyTable<uint64_t> wide;

    template <class Pixel>
    struct Tables {
        State *state;
        const Source<Pixel> &src;
        const SampleTable<uint32_t> *Narrow() const {
            return state->narrow.Get(src, state->options.maxTablePoints, state->buildThreads);
        }
        const SampleTable<uint64_t> *Wide() const {
            return state->wide.Get(src, state->options.maxTablePoints, state->buildThreads);
        }
    };

    // The world as the sampler reads it, worked out once: every sample of a
    // render reads it.
    Source<PF_Pixel> source8;
    Source<PF_Pixel16> source16;

    template <class Pixel>
    const Source<Pixel> &SourceOf() const {
        if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
            return source8;
        } else {
            return source16;
        }
    }

    // The nearest pixel is a handful of instructions, the commonest box a
    // few dozen; each apart from what comes after it, so that what that
    // keeps in registers costs them nothing, and each reached with a jump.
    template <class Pixel>
    REFHOST_HOT PF_Err Sample(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality,
                              Pixel *out) noexcept {
        if (!highQuality) {
            Nearest(SourceOf<Pixel>(), x, y, out);
            return PF_Err_NONE;
        }
        return SampleBox(x, y, xr, yr, out);
    }

    template <class Pixel>
    REFHOST_APART PF_Err SampleBox(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                                   Pixel *out) noexcept {
        if (CommonBox(SourceOf<Pixel>(), x, y, xr, yr, options.directPixels, out)) {
            return PF_Err_NONE;
        }
        return SampleHigh(x, y, xr, yr, out);
    }

    template <class Pixel>
    REFHOST_APART PF_Err SampleHigh(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                                    Pixel *out) noexcept {
        const Source<Pixel> &src = SourceOf<Pixel>();
        SampleByRule<true>(src, x, y, xr, yr, true, out, options.directPixels, narrowSpan,
                           Tables<Pixel>{this, src});
        return PF_Err_NONE;
    }
};

AreaSampler::AreaSampler(const PF_EffectWorld &src, SamplerOptions options)
    : state_(std::make_unique<State>()) {
    state_->world = src;
    state_->source8 = Source<PF_Pixel>(src);
    state_->source16 = Source<PF_Pixel16>(src);
    state_->options = options;
    state_->deep = (src.world_flags & PF_WorldFlag_DEEP) != 0;
    state_->narrowSpan = NarrowSpanOf(src.width, src.height, state_->deep, options);
    state_->buildThreads = options.buildThreads > 0
                               ? options.buildThreads
                               : std::max(1, int(std::thread::hardware_concurrency()));
}

AreaSampler::~AreaSampler() = default;

const PF_EffectWorld &AreaSampler::source() const {
    return state_->world;
}

bool AreaSampler::TableBuilt() const {
    return state_->narrow.Ready() || state_->wide.Ready();
}

int64_t AreaSampler::TableBytes() const {
    int64_t bytes = 0;
    if (state_->narrow.Ready()) {
        bytes += TableBytesFor<uint32_t>(state_->narrow.table.width, state_->narrow.table.height);
    }
    if (state_->wide.Ready()) {
        bytes += TableBytesFor<uint64_t>(state_->wide.table.width, state_->wide.table.height);
    }
    return bytes;
}

int64_t AreaSampler::MostTableBytes(A_long width, A_long height, Depth depth,
                                    const SamplerOptions &options) {
    if (depth == Depth::Float || width < 1 || height < 1) return 0;
    if ((int64_t(width) + 1) * (int64_t(height) + 1) > options.maxTablePoints) return 0;
    int64_t bytes = TableBytesFor<uint32_t>(width, height);
    // Spans beyond the narrow table's come from the wide one, built beside it.
    const int64_t widest = int64_t(width) * int64_t(height);
    if (NarrowSpanOf(width, height, depth == Depth::Sixteen, options) < widest) {
        bytes += TableBytesFor<uint64_t>(width, height);
    }
    return bytes;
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

PF_Err AreaSampler::Sample8(PF_Fixed x, PF_Fixed y, const PF_SampPB &box, PF_Pixel *out,
                            bool highQuality) const noexcept {
    if (state_->deep) return PF_Err_BAD_CALLBACK_PARAM;
    return state_->Sample(x, y, box.x_radius, box.y_radius, highQuality, out);
}

PF_Err AreaSampler::Sample16(PF_Fixed x, PF_Fixed y, const PF_SampPB &box, PF_Pixel16 *out,
                             bool highQuality) const noexcept {
    if (!state_->deep) return PF_Err_BAD_CALLBACK_PARAM;
    return state_->Sample(x, y, box.x_radius, box.y_radius, highQuality, out);
}

namespace {

// A world without a table sums every box pixel by pixel.
template <class Pixel>
PF_Err Sample(const PF_EffectWorld &world, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
              bool highQuality, Pixel *out) {
    SampleByRule(Source<Pixel>(world), x, y, xr, yr, highQuality, out,
                 std::numeric_limits<int64_t>::max(), NoTables::narrowSpan, NoTables{});
    return PF_Err_NONE;
}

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
