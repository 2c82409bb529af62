// "PF Iterate8 Suite", "PF iterate16 Suite" and "PF iterateFloat Suite": the
// host calls the module's pixel function for every pixel of an area of the
// output, its rows split over the host's workers.
#include <algorithm>
#include <atomic>
#include <new>

#include "refhost/callbacks.h"
#include "refhost/host_state.h"
#include "refhost/pixels/hot_path.h"

namespace refhost::detail {
namespace {

template <class Pixel>
Pixel *PixelAt(const PF_EffectWorld &world, A_long x, A_long y) {
    return reinterpret_cast<Pixel *>(static_cast<uint8_t *>(world.data) +
                                     ptrdiff_t(y) * world.rowbytes) +
           x;
}

template <class Pixel>
using PixelFunction = PF_Err (*)(void *, A_long, A_long, Pixel *, Pixel *);

// The row loops stay apart from the iteration. Where exceptions are
// dispatched through JavaScript (WebAssembly's -fexceptions), a call made
// inside a scope that must clean up on unwinding, as the row's CurrentCall
// does, passes through a JavaScript trampoline; in a loop of its own, with
// nothing to clean up, each pixel's call is a plain one. Elsewhere this costs
// one call a row.

// One row of the area. The pixel function may write anywhere, so what the
// loop needs arrives as arguments, which the compiler keeps in registers
// across the calls instead of reloading them for every pixel.
template <class Pixel>
REFHOST_APART PF_Err PlainRow(PixelFunction<Pixel> fn, void *refcon, A_long left, A_long right,
                              A_long y, Pixel *target) {
    for (A_long x = left; x < right; ++x) {
        const PF_Err err = fn(refcon, x, y, nullptr, target + x);
        if (err != PF_Err_NONE) return err;
    }
    return PF_Err_NONE;
}

// The same with a source world: outside it the function sees transparent
// black.
template <class Pixel>
REFHOST_APART PF_Err SourcedRow(PixelFunction<Pixel> fn, void *refcon, A_long left, A_long right,
                                A_long y, Pixel *target, const PF_EffectWorld &in) {
    for (A_long x = left; x < right; ++x) {
        Pixel outside{};
        Pixel *source = (x < in.width && y < in.height) ? PixelAt<Pixel>(in, x, y) : &outside;
        const PF_Err err = fn(refcon, x, y, source, target + x);
        if (err != PF_Err_NONE) return err;
    }
    return PF_Err_NONE;
}

// The same while a fault is armed: every pixel of the call counts, on all
// threads together, and the one past the limit gets the fault's error
// instead of a call.
template <class Pixel>
REFHOST_APART PF_Err CountedRow(PixelFunction<Pixel> fn, void *refcon, A_long left, A_long right,
                                A_long y, Pixel *target, const PF_EffectWorld *in,
                                std::atomic<int64_t> &pixels, int64_t failAfter, PF_Err failWith) {
    for (A_long x = left; x < right; ++x) {
        if (pixels.fetch_add(1, std::memory_order_relaxed) >= failAfter) return failWith;
        Pixel outside{};
        Pixel *source = nullptr;
        if (in != nullptr) {
            source = (x < in->width && y < in->height) ? PixelAt<Pixel>(*in, x, y) : &outside;
        }
        const PF_Err err = fn(refcon, x, y, source, target + x);
        if (err != PF_Err_NONE) return err;
    }
    return PF_Err_NONE;
}

template <class Pixel, Depth kDepth>
PF_Err Iterate(const char *suiteName, PF_InData *in_data, A_long progress_base,
               A_long progress_final, PF_EffectWorld *src, const PF_Rect *area, void *refcon,
               PF_Err (*pix_fn)(void *, A_long, A_long, Pixel *, Pixel *),
               PF_EffectWorld *dst) noexcept {
    Call *call = in_data != nullptr ? CallOf(in_data->effect_ref) : nullptr;
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        LedgerEntry e{"iterate", suiteName};
        if (area != nullptr) e.args = {area->left, area->top, area->right, area->bottom};
        e.args.push_back(progress_base);
        e.args.push_back(progress_final);

        const KnownWorld *to = dst != nullptr ? call->Find(dst->data) : nullptr;
        const KnownWorld *from = src != nullptr ? call->Find(src->data) : nullptr;
        const char *refusal = nullptr;
        if (pix_fn == nullptr) {
            refusal = "no pixel function";
        } else if (to == nullptr) {
            refusal = "the destination is not a world of this call";
        } else if (!to->writable) {
            refusal = "the destination is not the output";
        } else if (to->depth != kDepth) {
            refusal = "the destination's depth does not match the suite";
        } else if (src != nullptr && (from == nullptr || from->depth != kDepth)) {
            refusal = "the source is not a world of this call at the suite's depth";
        }
        if (refusal != nullptr) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = refusal;
            Log(call, std::move(e));
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        if (call->kept) e.note = KeptNote(*call->kept);
        Log(call, std::move(e));

        // The area held to the output, and to what the front reads of it:
        // rows and parts of rows nobody reads are not iterated at all.
        const PF_EffectWorld out = to->record;
        PF_Rect r = {0, 0, out.width, out.height};
        const auto narrow = [&r](const PF_Rect &bounds) {
            r.left = std::max(r.left, bounds.left);
            r.top = std::max(r.top, bounds.top);
            r.right = std::min(r.right, bounds.right);
            r.bottom = std::min(r.bottom, bounds.bottom);
        };
        if (area != nullptr) narrow(*area);
        if (call->kept) narrow(*call->kept);
        if (r.left >= r.right || r.top >= r.bottom) return PF_Err_NONE;

        const Faults &faults = call->host->options.faults;
        const int64_t failAfter = faults.failIterateAfterPixels;
        const PF_Err failWith = faults.iterateError;
        std::atomic<int64_t> pixels{0};
        const PF_EffectWorld *in = from != nullptr ? &from->record : nullptr;

        RenderWatch *const watch = call->host->options.watch;

        // Per row: the user's cancel, the stop between rows, and the samples
        // counted so far handed to the host's totals, which its fronts read
        // while a frame renders. Per pixel: only the call, unless a fault is
        // armed.
        auto row = [&](A_long begin, A_long end) -> PF_Err {
            CurrentCall current(call);
            PF_Err err = PF_Err_NONE;
            for (A_long y = r.top + begin; y < r.top + end && err == PF_Err_NONE; ++y) {
                // A user who cancels is answered within a row, as the host does.
                if (watch != nullptr) {
                    if (watch->cancel.load(std::memory_order_relaxed)) {
                        err = kRenderCancelled;
                        break;
                    }
                    watch->rows.fetch_add(1, std::memory_order_relaxed);
                }
                Pixel *target = PixelAt<Pixel>(out, 0, y);
                if (failAfter >= 0) {
                    err = CountedRow(pix_fn, refcon, r.left, r.right, y, target, in, pixels,
                                     failAfter, failWith);
                } else if (in != nullptr) {
                    err = SourcedRow(pix_fn, refcon, r.left, r.right, y, target, *in);
                } else {
                    err = PlainRow(pix_fn, refcon, r.left, r.right, y, target);
                }
            }
            FlushSampleTally();
            return err;
        };
        return call->host->pool->ParallelRows(r.bottom - r.top, row);
    } catch (const std::bad_alloc &) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

PF_Err Iterate8(PF_InData *in_data, A_long progress_base, A_long progress_final,
                PF_EffectWorld *src, const PF_Rect *area, void *refcon, PF_IteratePixel8Func pix_fn,
                PF_EffectWorld *dst) noexcept {
    return Iterate<PF_Pixel, Depth::Eight>(kPFIterate8Suite, in_data, progress_base, progress_final,
                                           src, area, refcon, pix_fn, dst);
}

PF_Err Iterate16(PF_InData *in_data, A_long progress_base, A_long progress_final,
                 PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                 PF_IteratePixel16Func pix_fn, PF_EffectWorld *dst) noexcept {
    return Iterate<PF_Pixel16, Depth::Sixteen>(kPFIterate16Suite, in_data, progress_base,
                                               progress_final, src, area, refcon, pix_fn, dst);
}

PF_Err IterateFloat(PF_InData *in_data, A_long progress_base, A_long progress_final,
                    PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                    PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld *dst) noexcept {
    return Iterate<PF_PixelFloat, Depth::Float>(kPFIterateFloatSuite, in_data, progress_base,
                                                progress_final, src, area, refcon, pix_fn, dst);
}

const PF_Iterate8Suite1 kIterate8Suite = {Iterate8, nullptr, nullptr, nullptr, nullptr};
const PF_iterate16Suite1 kIterate16Suite = {Iterate16, nullptr, nullptr};
const PF_iterateFloatSuite1 kIterateFloatSuite = {IterateFloat, nullptr, nullptr};

}  // namespace

const void *IterateSuite(const std::string &name) {
    if (name == kPFIterate8Suite) return &kIterate8Suite;
    if (name == kPFIterate16Suite) return &kIterate16Suite;
    if (name == kPFIterateFloatSuite) return &kIterateFloatSuite;
    return nullptr;
}

}  // namespace refhost::detail
