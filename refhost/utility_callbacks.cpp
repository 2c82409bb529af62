// The utility callbacks: area sampling, the copy between worlds of a call,
// and the ANSI helpers (sprintf, strcpy and the maths).
//
// Sampling runs once per bent pixel, so it logs nothing and counts its
// samples per thread; the helpers bring no effect_ref and find their call
// through the thread's current call.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "refhost/callbacks.h"
#include "refhost/host_state.h"
#include "refhost/pixels/hot_path.h"

namespace refhost::detail {
namespace {

// The two counts apart: side by side, a compiler adds both at once through a
// vector register and memory, which costs the sample more than two adds.
struct SampleTally {
    int64_t samples = 0;
    HostState *host = nullptr;
    int64_t bad = 0;
};
thread_local SampleTally tlsTally;

// The first sample of a thread for another host than its last. Kept out of
// line so that the sample itself stays a handful of instructions.
REFHOST_COLD void SwitchTally(HostState *host) {
    FlushSampleTally();
    tlsTally.host = host;
}

// A box wider than any before it in this call; rare after a call's first
// samples.
REFHOST_COLD void RecordWidest(Call *call, const PF_SampPB &box) {
    std::lock_guard<std::mutex> lock(call->mutex);
    if (box.area <= call->widestArea.load(std::memory_order_relaxed)) return;
    call->widestBox[0] = box.x_radius;
    call->widestBox[1] = box.y_radius;
    call->widestBox[2] = box.area;
    call->widestArea.store(box.area, std::memory_order_relaxed);
}

// The bytes left in a destination the host knows the size of; 0 if unknown.
size_t KnownCapacity(const char *buffer) {
    const Call *call = ThreadCall();
    if (call == nullptr || call->frame == nullptr || buffer == nullptr) return 0;
    const PF_OutData &out = call->frame->out_data;
    const auto inside = [buffer](const char *start, size_t size) -> size_t {
        const auto b = reinterpret_cast<uintptr_t>(buffer);
        const auto s = reinterpret_cast<uintptr_t>(start);
        return b >= s && b < s + size ? s + size - b : 0;
    };
    if (size_t n = inside(out.return_msg, sizeof out.return_msg)) return n;
    if (size_t n = inside(out.name, sizeof out.name)) return n;
    return 0;
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int Sprintf(char *buffer, const char *format, ...) noexcept {
    if (buffer == nullptr || format == nullptr) return -1;
    va_list args;
    va_start(args, format);
    int written;
    const size_t capacity = KnownCapacity(buffer);
    if (capacity > 0) {
        // C's sprintf answers what it stored, so a cut text counts what is kept.
        written = std::vsnprintf(buffer, capacity, format, args);
        if (written >= static_cast<int>(capacity)) written = static_cast<int>(capacity) - 1;
    } else {
        // A destination of the module's own: its size is the module's business.
        written = std::vsprintf(buffer, format, args);
    }
    va_end(args);
    if (Call *call = ThreadCall()) {
        try {
            LedgerEntry e{"sprintf", written >= 0 ? std::string(buffer, size_t(written)) : ""};
            e.args.push_back(static_cast<int64_t>(capacity));
            Log(call, std::move(e));
        } catch (...) {
        }
    }
    return written;
}

char *Strcpy(char *dest, const char *src) noexcept {
    if (dest == nullptr || src == nullptr) return dest;
    const size_t capacity = KnownCapacity(dest);
    if (capacity > 0) {
        const size_t n = strnlen(src, capacity - 1);
        std::memcpy(dest, src, n);
        dest[n] = '\0';
        return dest;
    }
    return std::strcpy(dest, src);
}

double Sqrt(double value) noexcept {
    if (Call *call = ThreadCall()) {
        try {
            LedgerEntry e{"sqrt"};
            e.value = value;
            Log(call, std::move(e));
        } catch (...) {
        }
    }
    return std::sqrt(value);
}

PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld *src, PF_EffectWorld *dst, PF_Rect *src_r,
            PF_Rect *dst_r) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        LedgerEntry e{"copy"};
        const KnownWorld *from = src != nullptr ? call->Find(src->data) : nullptr;
        const KnownWorld *to = dst != nullptr ? call->Find(dst->data) : nullptr;
        if (from == nullptr || to == nullptr) {
            e.note = "not a world of this call";
        } else if (!to->writable) {
            e.note = "the destination is not the output";
        } else if (from->depth != to->depth) {
            e.note = "the worlds differ in depth";
        } else if (src_r != nullptr || dst_r != nullptr) {
            e.note = "the host copies whole worlds only";
        } else {
            e.args = {from->record.width, from->record.height, to->record.width, to->record.height};
            if (call->kept) e.note = KeptNote(*call->kept);
            PF_EffectWorld target = to->record;
            CopyWorld(from->record, target, to->depth, call->kept ? &*call->kept : nullptr,
                      call->host->pool.get());
            Log(call, std::move(e));
            return PF_Err_NONE;
        }
        e.result = PF_Err_BAD_CALLBACK_PARAM;
        Log(call, std::move(e));
        return PF_Err_BAD_CALLBACK_PARAM;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

// Every sample counts, and so does a box whose area does not follow from
// its radii.
REFHOST_HOT void CountSample(SampleTally &tally, const PF_SampPB &box) {
    ++tally.samples;
    const int64_t expectedArea = ((int64_t(box.x_radius) * int64_t(box.y_radius)) >> 16) * 4;
    tally.bad += int64_t(box.area) != expectedArea;
}

// Whether this sample is the one an armed fault fails.
bool SampleFaultFires(Call *call) {
    const int64_t failAt = call->host->options.faults.failSampleAt;
    return failAt > 0 && call->samples.fetch_add(1, std::memory_order_relaxed) + 1 == failAt;
}

inline PF_Err SampleWith(const AreaSampler &sampler, PF_Fixed x, PF_Fixed y, const PF_SampPB &box,
                         bool highQuality, PF_Pixel *out) {
    return sampler.Sample8(x, y, box, out, highQuality);
}

inline PF_Err SampleWith(const AreaSampler &sampler, PF_Fixed x, PF_Fixed y, const PF_SampPB &box,
                         bool highQuality, PF_Pixel16 *out) {
    return sampler.Sample16(x, y, box, out, highQuality);
}

// A world of the call that has no sampler of its own.
template <class Pixel>
REFHOST_COLD PF_Err SampleWorld(const PF_EffectWorld &world, PF_Fixed x, PF_Fixed y,
                                const PF_SampPB &box, bool highQuality, Pixel *out) noexcept {
    if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
        AreaSample8(world, x, y, box.x_radius, box.y_radius, highQuality, out);
    } else {
        AreaSample16(world, x, y, box.x_radius, box.y_radius, highQuality, out);
    }
    return PF_Err_NONE;
}

// Neither sampler can fail: the world's depth is the call's.
template <class Pixel>
REFHOST_HOT PF_Err SampleOf(const Call *call, const KnownWorld *src, PF_Fixed x, PF_Fixed y,
                            const PF_SampPB &box, Pixel *out) {
    if (const AreaSampler *sampler = src->sampler.get()) {
        return SampleWith(*sampler, x, y, box, call->highQuality, out);
    }
    return SampleWorld(src->record, x, y, box, call->highQuality, out);
}

// Every check and count of a sample, in full: for a world the call finds by
// its pixels, and for what few samples do (a thread's first for its host, a
// box wider than any before it, a sample while a fault is armed).
template <class Pixel, Depth kDepth>
REFHOST_APART PF_Err CheckedSample(Call *call, PF_Fixed x, PF_Fixed y, const PF_SampPB *params,
                                   Pixel *dst_pixel) noexcept {
    const KnownWorld *src = call->Find(params->src->data);
    if (src == nullptr || src->depth != kDepth) return PF_Err_BAD_CALLBACK_PARAM;
    if (tlsTally.host != call->host) SwitchTally(call->host);
    CountSample(tlsTally, *params);
    if (params->area > call->widestArea.load(std::memory_order_relaxed)) {
        RecordWidest(call, *params);
    }
    if (call->sampleFaultArmed && SampleFaultFires(call)) {
        return call->host->options.faults.sampleError;
    }
    return SampleOf(call, src, x, y, *params, dst_pixel);
}

// Once per bent pixel of a render. Nearly every sample is of the layer, by
// a thread that has sampled before, with a box no wider than one before it
// and no fault armed: those are told apart with a few comparisons and go
// straight to the layer's sampler, with a jump; every other sample takes
// the full way. Both give the same answer and the same counts.
template <class Pixel, Depth kDepth>
PF_Err AreaSample(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB *params,
                  Pixel *dst_pixel) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr || params == nullptr || dst_pixel == nullptr || params->src == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    static_assert(kDepth == Depth::Eight || kDepth == Depth::Sixteen);
    SampleTally &tally = tlsTally;
    if (params->src->data != call->quickSample[kDepth == Depth::Eight ? 0 : 1] ||
        tally.host != call->host ||
        params->area > call->widestArea.load(std::memory_order_relaxed)) {
        return CheckedSample<Pixel, kDepth>(call, x, y, params, dst_pixel);
    }
    CountSample(tally, *params);
    return SampleWith(*call->layer->sampler, x, y, *params, call->highQuality, dst_pixel);
}

}  // namespace

void FlushSampleTally() {
    SampleTally &t = tlsTally;
    if (t.host != nullptr && (t.samples != 0 || t.bad != 0)) {
        t.host->areaSamples.fetch_add(t.samples, std::memory_order_relaxed);
        t.host->badAreaSamples.fetch_add(t.bad, std::memory_order_relaxed);
    }
    t = SampleTally{};
}

void FillUtilityCallbacks(PF_UtilCallbacks *utils) {
    utils->area_sample = AreaSample<PF_Pixel, Depth::Eight>;
    utils->area_sample16 = AreaSample<PF_Pixel16, Depth::Sixteen>;
    utils->copy = Copy;
    PF_ANSICallbacks &ansi = utils->ansi;
    ansi.atan = [](double v) { return std::atan(v); };
    ansi.atan2 = [](double y, double x) { return std::atan2(y, x); };
    ansi.ceil = [](double v) { return std::ceil(v); };
    ansi.cos = [](double v) { return std::cos(v); };
    ansi.exp = [](double v) { return std::exp(v); };
    ansi.fabs = [](double v) { return std::fabs(v); };
    ansi.floor = [](double v) { return std::floor(v); };
    ansi.fmod = [](double x, double y) { return std::fmod(x, y); };
    ansi.hypot = [](double x, double y) { return std::hypot(x, y); };
    ansi.log = [](double v) { return std::log(v); };
    ansi.log10 = [](double v) { return std::log10(v); };
    ansi.pow = [](double x, double y) { return std::pow(x, y); };
    ansi.sin = [](double v) { return std::sin(v); };
    ansi.sqrt = Sqrt;
    ansi.tan = [](double v) { return std::tan(v); };
    ansi.sprintf = Sprintf;
    ansi.strcpy = Strcpy;
    ansi.asin = [](double v) { return std::asin(v); };
    ansi.acos = [](double v) { return std::acos(v); };
}

}  // namespace refhost::detail
