// The host side of every callback and suite, and the driver of a module's
// life.
//
// The module's callbacks bring no context but effect_ref, which the host
// points at the Call of the command in progress. The basic suite, the world
// suite's pixel-format query and the ANSI helpers bring not even that; they
// find their call through the thread's current call, which Dispatch sets on
// the thread that runs MainEntry (and the iteration sets on its workers).
#include "refhost/host.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GNUC__)
#define REFHOST_COLD __attribute__((noinline, cold))
#else
#define REFHOST_COLD
#endif

namespace refhost {

namespace detail {

struct KnownWorld {
    PF_EffectWorld record;  // as the host handed it out, whatever the module does to its copy
    Depth depth;
    bool writable;  // only the output may be written
    // The layer's sampler: nothing writes the layer during a call, so its
    // running-sum table, once built, holds for every sample of the call.
    std::shared_ptr<const AreaSampler> sampler;
};

// One MainEntry call.
struct Call {
    Host *host = nullptr;
    CallFrame *frame = nullptr;
    uint64_t id = 0;
    PF_Cmd cmd = 0;
    bool highQuality = false;
    std::vector<KnownWorld> worlds;  // fixed before MainEntry runs; read by every thread

    std::atomic<int64_t> samples{0};  // counted only while a sample fault is armed

    std::mutex mutex;  // guards what follows
    std::map<std::pair<std::string, int32_t>, int> held;
    std::multimap<const PF_ParamDef *, PF_ParamIndex> checkedOut;  // record -> index
    int addParamCalls = 0;

    const KnownWorld *Find(const void *data) const {
        if (data == nullptr) return nullptr;
        for (const KnownWorld &w : worlds) {
            if (w.record.data == data) return &w;
        }
        return nullptr;
    }
};

}  // namespace detail

namespace {

using detail::Call;
using detail::KnownWorld;

thread_local Call *tlsCall = nullptr;

struct CurrentCall {
    explicit CurrentCall(Call *call) : outer(tlsCall) { tlsCall = call; }
    ~CurrentCall() { tlsCall = outer; }
    CurrentCall(const CurrentCall &) = delete;
    CurrentCall &operator=(const CurrentCall &) = delete;
    Call *outer;
};

// Samples are counted per thread and added to the host's totals once per row
// and once per command, so that threads sampling at once share no counter.
struct SampleTally {
    Host *host = nullptr;
    int64_t samples = 0;
    int64_t bad = 0;
};
thread_local SampleTally tlsTally;

constexpr int32_t kWorldSuiteVersion = kPFWorldSuiteVersion2;
constexpr size_t kReturnMsgSize = sizeof(PF_OutData{}.return_msg);
constexpr size_t kMaxModuleString = 4096;

std::string ModuleString(const char *text) {
    if (text == nullptr) return {};
    return std::string(text, strnlen(text, kMaxModuleString));
}

Call *CallOf(PF_ProgPtr effect_ref) {
    return static_cast<Call *>(effect_ref);
}

}  // namespace

struct Host::Internals {
    static void Log(Call *call, LedgerEntry entry) {
        entry.callId = call->id;
        call->host->ledger_.Append(std::move(entry));
    }

    static void FlushTally() {
        SampleTally &t = tlsTally;
        if (t.host != nullptr && (t.samples != 0 || t.bad != 0)) {
            t.host->areaSamples_.fetch_add(t.samples, std::memory_order_relaxed);
            t.host->badAreaSamples_.fetch_add(t.bad, std::memory_order_relaxed);
        }
        t = SampleTally{};
    }

    // The first sample of a thread for another host than its last. Kept out
    // of line so that the sample itself stays a handful of instructions.
    REFHOST_COLD static void SwitchTally(Host *host) {
        FlushTally();
        tlsTally.host = host;
    }

    // ---- The basic suite ----------------------------------------------------

    static SPErr AcquireSuite(const char *name, int32_t version, const void **suite) noexcept {
        if (suite != nullptr) *suite = nullptr;
        Call *call = tlsCall;
        if (call == nullptr) return kSuiteNotFound;  // no command in progress on this thread
        try {
            LedgerEntry e{"AcquireSuite", ModuleString(name), {version}};
            if (name == nullptr || suite == nullptr) {
                e.result = PF_Err_BAD_CALLBACK_PARAM;
                e.note = "null argument";
                Log(call, std::move(e));
                return e.result;
            }
            const Faults &faults = call->host->options_.faults;
            for (const SuiteRefusal &refusal : faults.refuseSuites) {
                if (refusal.name == e.text && (refusal.version < 0 || refusal.version == version)) {
                    e.result = refusal.error;
                    e.note = refusal.error != 0 ? "refused by fault" : "null suite by fault";
                    Log(call, std::move(e));
                    return refusal.error;
                }
            }
            const void *offered = Offered(e.text, version, faults);
            if (offered == nullptr) {
                e.result = kSuiteNotFound;
                e.note = "not offered";
                Log(call, std::move(e));
                return kSuiteNotFound;
            }
            {
                std::lock_guard<std::mutex> lock(call->mutex);
                ++call->held[{e.text, version}];
            }
            {
                std::lock_guard<std::mutex> lock(call->host->balanceMutex_);
                ++call->host->held_[{e.text, version}];
            }
            *suite = offered;
            Log(call, std::move(e));
            return 0;
        } catch (...) {
            return PF_Err_OUT_OF_MEMORY;
        }
    }

    static SPErr ReleaseSuite(const char *name, int32_t version) noexcept {
        Call *call = tlsCall;
        if (call == nullptr) return kSuiteNotFound;
        try {
            LedgerEntry e{"ReleaseSuite", ModuleString(name), {version}};
            bool wasHeld = false;
            {
                std::lock_guard<std::mutex> lock(call->mutex);
                auto it = call->held.find({e.text, version});
                if (it != call->held.end() && it->second > 0) {
                    wasHeld = true;
                    if (--it->second == 0) call->held.erase(it);
                }
            }
            if (wasHeld) {
                std::lock_guard<std::mutex> lock(call->host->balanceMutex_);
                auto it = call->host->held_.find({e.text, version});
                if (it != call->host->held_.end() && --it->second == 0) call->host->held_.erase(it);
            } else {
                e.result = kSuiteNotFound;
                e.note = "not held by this call";
            }
            const SPErr result = e.result;
            Log(call, std::move(e));
            return result;
        } catch (...) {
            return PF_Err_OUT_OF_MEMORY;
        }
    }

    static int32_t IsEqual(const char *a, const char *b) noexcept {
        return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
    }
    static SPErr AllocateBlock(size_t size, void **block) noexcept {
        if (block == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        *block = std::malloc(size == 0 ? 1 : size);
        return *block != nullptr ? 0 : PF_Err_OUT_OF_MEMORY;
    }
    static SPErr FreeBlock(void *block) noexcept {
        std::free(block);
        return 0;
    }
    static SPErr ReallocateBlock(void *block, size_t size, void **newBlock) noexcept {
        if (newBlock == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        void *grown = std::realloc(block, size == 0 ? 1 : size);
        if (grown == nullptr) return PF_Err_OUT_OF_MEMORY;
        *newBlock = grown;
        return 0;
    }
    static SPErr Undefined() noexcept { return PF_Err_BAD_CALLBACK_PARAM; }

    // ---- Suites ----------------------------------------------------------------

    static const void *Offered(const std::string &name, int32_t version, const Faults &faults);

    static PF_Err NewWorld(PF_ProgPtr effect_ref, A_long, A_long, PF_Boolean, PF_PixelFormat,
                           PF_EffectWorld *) noexcept {
        return Refuse(CallOf(effect_ref), "PF_NewWorld", "the host makes no worlds for effects");
    }
    static PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld *) noexcept {
        return Refuse(CallOf(effect_ref), "PF_DisposeWorld",
                      "the host made no world to dispose of");
    }

    static PF_Err Refuse(Call *call, const char *what, const char *why) noexcept {
        if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        try {
            LedgerEntry e{what};
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = why;
            Log(call, std::move(e));
        } catch (...) {
        }
        return PF_Err_BAD_CALLBACK_PARAM;
    }

    static PF_Err GetPixelFormat(const PF_EffectWorld *world,
                                 PF_PixelFormat *pixel_format) noexcept {
        Call *call = tlsCall;
        if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        try {
            LedgerEntry e{"PF_GetPixelFormat"};
            const Faults &faults = call->host->options_.faults;
            const KnownWorld *known = world != nullptr ? call->Find(world->data) : nullptr;
            if (pixel_format == nullptr || known == nullptr) {
                e.result = PF_Err_BAD_CALLBACK_PARAM;
                e.note = pixel_format == nullptr ? "null tag" : "not a world of this call";
            } else if (faults.pixelFormatWritesNothing) {
                e.note = "writes nothing by fault";
            } else {
                *pixel_format = faults.reportPixelFormat ? *faults.reportPixelFormat
                                                         : PixelFormatOf(known->depth);
                e.args.push_back(*pixel_format);
            }
            const PF_Err result = e.result;
            Log(call, std::move(e));
            return result;
        } catch (...) {
            return PF_Err_OUT_OF_MEMORY;
        }
    }

    template <class Pixel, Depth kDepth>
    static PF_Err Iterate(const char *suiteName, PF_InData *in_data, A_long progress_base,
                          A_long progress_final, PF_EffectWorld *src, const PF_Rect *area,
                          void *refcon, PF_Err (*pix_fn)(void *, A_long, A_long, Pixel *, Pixel *),
                          PF_EffectWorld *dst) noexcept;

    // ---- Interaction callbacks ------------------------------------------------

    static PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef *def) noexcept;
    static PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                                A_long time_step, A_u_long time_scale, PF_ParamDef *param) noexcept;
    static PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef *param) noexcept;

    static PF_Err Abort(PF_ProgPtr effect_ref) noexcept {
        Call *call = CallOf(effect_ref);
        if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        try {
            LedgerEntry e{"abort"};
            const RenderWatch *watch = call->host->options_.watch;
            e.result = watch != nullptr && watch->cancel.load(std::memory_order_relaxed)
                           ? kRenderCancelled
                           : call->host->options_.faults.abortResult;
            const PF_Err result = e.result;
            Log(call, std::move(e));
            return result;
        } catch (...) {
            return PF_Err_OUT_OF_MEMORY;
        }
    }

    static PF_Err Progress(PF_ProgPtr effect_ref, A_long current, A_long total) noexcept {
        Call *call = CallOf(effect_ref);
        if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        try {
            LedgerEntry e{"progress", {}, {current, total}};
            e.result = call->host->options_.faults.progressResult;
            const PF_Err result = e.result;
            Log(call, std::move(e));
            return result;
        } catch (...) {
            return PF_Err_OUT_OF_MEMORY;
        }
    }

    // ---- Utility callbacks ------------------------------------------------------

    // The bytes left in a destination the host knows the size of; 0 if unknown.
    static size_t KnownCapacity(const char *buffer) {
        const Call *call = tlsCall;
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
    static int
    Sprintf(char *buffer, const char *format, ...) noexcept {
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
        if (Call *call = tlsCall) {
            try {
                LedgerEntry e{"sprintf", written >= 0 ? std::string(buffer, size_t(written)) : ""};
                e.args.push_back(static_cast<int64_t>(capacity));
                Log(call, std::move(e));
            } catch (...) {
            }
        }
        return written;
    }

    static char *Strcpy(char *dest, const char *src) noexcept {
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

    static double Sqrt(double value) noexcept {
        if (Call *call = tlsCall) {
            try {
                LedgerEntry e{"sqrt"};
                e.value = value;
                Log(call, std::move(e));
            } catch (...) {
            }
        }
        return std::sqrt(value);
    }

    static PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld *src, PF_EffectWorld *dst,
                       PF_Rect *src_r, PF_Rect *dst_r) noexcept {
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
                e.args = {from->record.width, from->record.height, to->record.width,
                          to->record.height};
                PF_EffectWorld target = to->record;
                CopyWorld(from->record, target, to->depth);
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

    template <class Pixel, Depth kDepth>
    static PF_Err AreaSample(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB *params,
                             Pixel *dst_pixel) noexcept {
        Call *call = CallOf(effect_ref);
        if (call == nullptr || params == nullptr || dst_pixel == nullptr ||
            params->src == nullptr) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        const KnownWorld *src = call->Find(params->src->data);
        if (src == nullptr || src->depth != kDepth) return PF_Err_BAD_CALLBACK_PARAM;

        if (tlsTally.host != call->host) SwitchTally(call->host);
        SampleTally &tally = tlsTally;
        ++tally.samples;
        const int64_t expectedArea =
            ((int64_t(params->x_radius) * int64_t(params->y_radius)) >> 16) * 4;
        if (int64_t(params->area) != expectedArea) ++tally.bad;

        const Faults &faults = call->host->options_.faults;
        if (faults.failSampleAt > 0 &&
            call->samples.fetch_add(1, std::memory_order_relaxed) + 1 == faults.failSampleAt) {
            return faults.sampleError;
        }
        if constexpr (kDepth == Depth::Eight) {
            if (src->sampler) {
                src->sampler->Sample8(x, y, params->x_radius, params->y_radius, call->highQuality,
                                      dst_pixel);
            } else {
                AreaSample8(src->record, x, y, params->x_radius, params->y_radius,
                            call->highQuality, dst_pixel);
            }
        } else {
            if (src->sampler) {
                src->sampler->Sample16(x, y, params->x_radius, params->y_radius, call->highQuality,
                                       dst_pixel);
            } else {
                AreaSample16(src->record, x, y, params->x_radius, params->y_radius,
                             call->highQuality, dst_pixel);
            }
        }
        return PF_Err_NONE;
    }

    static PF_Err Iterate8(PF_InData *in_data, A_long progress_base, A_long progress_final,
                           PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                           PF_IteratePixel8Func pix_fn, PF_EffectWorld *dst) noexcept {
        return Iterate<PF_Pixel, Depth::Eight>(kPFIterate8Suite, in_data, progress_base,
                                               progress_final, src, area, refcon, pix_fn, dst);
    }
    static PF_Err Iterate16(PF_InData *in_data, A_long progress_base, A_long progress_final,
                            PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                            PF_IteratePixel16Func pix_fn, PF_EffectWorld *dst) noexcept {
        return Iterate<PF_Pixel16, Depth::Sixteen>(kPFIterate16Suite, in_data, progress_base,
                                                   progress_final, src, area, refcon, pix_fn, dst);
    }
    static PF_Err IterateFloat(PF_InData *in_data, A_long progress_base, A_long progress_final,
                               PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                               PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld *dst) noexcept {
        return Iterate<PF_PixelFloat, Depth::Float>(kPFIterateFloatSuite, in_data, progress_base,
                                                    progress_final, src, area, refcon, pix_fn, dst);
    }
};

namespace {

using I = Host::Internals;

const PF_WorldSuite2 kWorldSuite = {I::NewWorld, I::DisposeWorld, I::GetPixelFormat};
const PF_Iterate8Suite1 kIterate8Suite = {I::Iterate8, nullptr, nullptr, nullptr, nullptr};
const PF_iterate16Suite1 kIterate16Suite = {I::Iterate16, nullptr, nullptr};
const PF_iterateFloatSuite1 kIterateFloatSuite = {I::IterateFloat, nullptr, nullptr};

template <class Pixel>
Pixel *PixelAt(const PF_EffectWorld &world, A_long x, A_long y) {
    return reinterpret_cast<Pixel *>(static_cast<uint8_t *>(world.data) +
                                     ptrdiff_t(y) * world.rowbytes) +
           x;
}

}  // namespace

const void *Host::Internals::Offered(const std::string &name, int32_t version,
                                     const Faults &faults) {
    if (name == kPFWorldSuite && version == kWorldSuiteVersion && !faults.omitWorldSuite) {
        return &kWorldSuite;
    }
    if (version != kPFIterateSuiteVersion1) return nullptr;
    if (name == kPFIterate8Suite) return &kIterate8Suite;
    if (name == kPFIterate16Suite) return &kIterate16Suite;
    if (name == kPFIterateFloatSuite) return &kIterateFloatSuite;
    return nullptr;
}

template <class Pixel, Depth kDepth>
PF_Err Host::Internals::Iterate(const char *suiteName, PF_InData *in_data, A_long progress_base,
                                A_long progress_final, PF_EffectWorld *src, const PF_Rect *area,
                                void *refcon,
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
        Log(call, std::move(e));

        const PF_EffectWorld out = to->record;
        PF_Rect r = {0, 0, out.width, out.height};
        if (area != nullptr) {
            r.left = std::max(r.left, area->left);
            r.top = std::max(r.top, area->top);
            r.right = std::min(r.right, area->right);
            r.bottom = std::min(r.bottom, area->bottom);
        }
        if (r.left >= r.right || r.top >= r.bottom) return PF_Err_NONE;

        const Faults &faults = call->host->options_.faults;
        const int64_t failAfter = faults.failIterateAfterPixels;
        const PF_Err failWith = faults.iterateError;
        std::atomic<int64_t> pixels{0};
        const PF_EffectWorld *in = from != nullptr ? &from->record : nullptr;
        RenderWatch *const watch = call->host->options_.watch;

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
                for (A_long x = r.left; x < r.right; ++x) {
                    if (failAfter >= 0 &&
                        pixels.fetch_add(1, std::memory_order_relaxed) >= failAfter) {
                        err = failWith;
                        break;
                    }
                    // Outside the source the function sees transparent black.
                    Pixel outside{};
                    Pixel *source = nullptr;
                    if (in != nullptr) {
                        source = (x < in->width && y < in->height) ? PixelAt<Pixel>(*in, x, y)
                                                                   : &outside;
                    }
                    err = pix_fn(refcon, x, y, source, target + x);
                    if (err != PF_Err_NONE) break;
                }
            }
            FlushTally();
            return err;
        };
        return call->host->pool_->ParallelRows(r.bottom - r.top, row);
    } catch (const std::bad_alloc &) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

bool Host::SameDefinitions(const ParamStore &a, const ParamStore &b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.definition(i).type != b.definition(i).type) return false;
    }
    return true;
}

PF_Err Host::Internals::AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index,
                                 PF_ParamDef *def) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        Host &host = *call->host;
        LedgerEntry e{"add_param"};
        if (def != nullptr) {
            e.text = std::string(def->name, strnlen(def->name, sizeof def->name));
            e.args = {index, def->uu.id, def->param_type};
        } else {
            e.args = {index};
        }
        const int nth = ++call->addParamCalls;
        const Faults &faults = host.options_.faults;
        std::string why;
        if (call->cmd != PF_Cmd_PARAMS_SETUP) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "outside parameter set-up";
        } else if (faults.failAddParamAt > 0 && nth == faults.failAddParamAt) {
            e.result = faults.addParamError;
            e.note = "refused by fault";
        } else if (def == nullptr) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "null definition";
        } else if (index != -1 && index != host.params_.size()) {
            e.result = PF_Err_INVALID_INDEX;
            e.note = "parameters are added at the end (index -1)";
        } else if (def->param_type != PF_Param_FIX_SLIDER && def->param_type != PF_Param_POPUP &&
                   def->param_type != PF_Param_CHECKBOX && def->param_type != PF_Param_POINT) {
            e.result = PF_Err_UNRECOGNIZED_PARAM_TYPE;
            e.note = "the host offers no parameter of this type";
        } else if (!host.params_.Add(*def, &why)) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = why;
        }
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

PF_Err Host::Internals::CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                                      A_long time_step, A_u_long time_scale,
                                      PF_ParamDef *param) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        Host &host = *call->host;
        const CallFrame &frame = *call->frame;
        const ParamStore &store = frame.store != nullptr ? *frame.store : host.params_;
        LedgerEntry e{"checkout_param", {}, {index, what_time, time_step, time_scale}};
        const Faults &faults = host.options_.faults;
        if (param == nullptr) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "null record";
        } else if (index < 0 || index >= store.size()) {
            e.result = PF_Err_INVALID_INDEX;
            e.note = "no such parameter";
        } else if (time_scale == 0) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "time scale 0";
        } else {
            if (faults.checkoutError != PF_Err_NONE &&
                (faults.checkoutErrorIndex < 0 || faults.checkoutErrorIndex == index)) {
                // A failed checkout holds no value: a pattern no reader can mistake for one.
                std::memset(static_cast<void *>(param), 0xA5, sizeof *param);
                e.result = faults.checkoutError;
                e.note = "refused by fault";
            } else if (index == 0) {
                *param = frame.paramDefs.empty() ? PF_ParamDef{} : frame.paramDefs[0];
            } else {
                store.FillRecord(index, double(what_time) / double(time_scale), frame.fullWidth,
                                 frame.fullHeight, frame.downsample, param);
            }
            // Failed or not, the record is the module's to check in again.
            std::lock_guard<std::mutex> lock(call->mutex);
            call->checkedOut.emplace(param, index);
        }
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

PF_Err Host::Internals::CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef *param) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        LedgerEntry e{"checkin_param"};
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            auto it = param != nullptr ? call->checkedOut.find(param) : call->checkedOut.end();
            if (it != call->checkedOut.end()) {
                e.args.push_back(it->second);
                call->checkedOut.erase(it);
                found = true;
            }
        }
        if (!found) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "not checked out";
        }
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

// ---- The driver -------------------------------------------------------------

Host::Host(const Module &module, HostOptions options)
    : module_(module),
      options_(std::move(options)),
      pool_(std::make_unique<WorkerPool>(options_.threads)) {
    basicSuite_ = {I::AcquireSuite, I::ReleaseSuite,    I::IsEqual,  I::AllocateBlock,
                   I::FreeBlock,    I::ReallocateBlock, I::Undefined};

    utils_.area_sample = I::AreaSample<PF_Pixel, Depth::Eight>;
    utils_.area_sample16 = I::AreaSample<PF_Pixel16, Depth::Sixteen>;
    utils_.copy = I::Copy;
    PF_ANSICallbacks &ansi = utils_.ansi;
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
    ansi.sqrt = I::Sqrt;
    ansi.tan = [](double v) { return std::tan(v); };
    ansi.sprintf = I::Sprintf;
    ansi.strcpy = I::Strcpy;
    ansi.asin = [](double v) { return std::asin(v); };
    ansi.acos = [](double v) { return std::acos(v); };
}

Host::~Host() = default;

int Host::suitesHeld() const {
    std::lock_guard<std::mutex> lock(balanceMutex_);
    int n = 0;
    for (const auto &entry : held_) n += entry.second;
    return n;
}

int Host::checkoutsOutstanding() const {
    std::lock_guard<std::mutex> lock(balanceMutex_);
    return checkoutsLeftOut_;
}

std::unique_ptr<CallFrame> Host::MakeFrame(PF_Cmd cmd, const World *layer,
                                           const RenderRequest &request) {
    auto frame = std::make_unique<CallFrame>();
    frame->timeSeconds = request.timeSeconds;
    frame->downsample = std::max(1, request.downsample);
    if (layer != nullptr) {
        frame->fullWidth = layer->width();
        frame->fullHeight = layer->height();
        if (frame->downsample > 1) {
            frame->ownedLayer = Downsample(*layer, frame->downsample);
            frame->layer = &*frame->ownedLayer;
        } else {
            frame->layer = layer;
        }
    }
    FillRecords(*frame, cmd, request);
    if (cmd == PF_Cmd_RENDER && frame->layer != nullptr) {
        std::string ignored;
        AllocateOutput(*frame, frame->layer->width(), frame->layer->height(), PF_Point{0, 0},
                       frame->layer->depth(), &ignored);
    }
    return frame;
}

void Host::FillRecords(CallFrame &frame, PF_Cmd cmd, const RenderRequest &request) {
    const A_long width = frame.layer != nullptr ? frame.layer->width() : 0;
    const A_long height = frame.layer != nullptr ? frame.layer->height() : 0;

    PF_InData &in = frame.in_data;
    in = PF_InData{};
    in.inter.checkout_param = I::CheckoutParam;
    in.inter.checkin_param = I::CheckinParam;
    in.inter.add_param = I::AddParam;
    in.inter.abort = I::Abort;
    in.inter.progress = I::Progress;
    in.utils = &utils_;
    in.quality = request.quality;
    const ParamStore &store = request.params != nullptr ? *request.params : params_;
    frame.store = &store;
    in.num_params = store.size();
    in.current_time = TimeValue(request.timeSeconds, request.timeScale);
    in.time_step = request.timeStep;
    in.local_time_step = request.timeStep;
    in.time_scale = request.timeScale;
    in.width = width;
    in.height = height;
    in.extent_hint = {0, 0, width, height};
    in.downsample_x = {1, static_cast<A_u_long>(frame.downsample)};
    in.downsample_y = {1, static_cast<A_u_long>(frame.downsample)};
    in.pixel_aspect_ratio = request.pixelAspect;
    in.pica_basicP = &basicSuite_;

    frame.out_data = PF_OutData{};
    if (cmd == PF_Cmd_FRAME_SETUP) {
        frame.out_data.width = width;
        frame.out_data.height = height;
    }

    frame.paramDefs.assign(static_cast<size_t>(store.size()), PF_ParamDef{});
    PF_ParamDef &layerDef = frame.paramDefs[0];
    layerDef.param_type = PF_Param_LAYER;
    if (frame.layer != nullptr) layerDef.u.ld = frame.layer->effectWorld();
    for (int i = 1; i < store.size(); ++i) {
        store.FillRecord(i, request.timeSeconds, frame.fullWidth, frame.fullHeight,
                         frame.downsample, &frame.paramDefs[size_t(i)]);
    }
    frame.params.clear();
    for (PF_ParamDef &def : frame.paramDefs) frame.params.push_back(&def);
    frame.params.push_back(nullptr);
}

A_long Host::TimeValue(double seconds, A_u_long scale) {
    const double ticks = std::nearbyint(seconds * double(scale));
    if (!(ticks > -2147483648.0)) return INT32_MIN;
    if (ticks > 2147483647.0) return INT32_MAX;
    return static_cast<A_long>(ticks);
}

bool Host::AllocateOutput(CallFrame &frame, A_long width, A_long height, PF_Point origin,
                          Depth depth, std::string *error) {
    const auto fail = [error](const std::string &message) {
        if (error != nullptr) *error = message;
        return false;
    };
    if (width < 1 || height < 1) {
        return fail("the output of " + std::to_string(width) + " x " + std::to_string(height) +
                    " has no pixels");
    }
    if (int64_t(width) * int64_t(height) > options_.pixelBudget) {
        return fail("the output of " + std::to_string(width) + " x " + std::to_string(height) +
                    " exceeds the host's budget of " + std::to_string(options_.pixelBudget) +
                    " pixels");
    }
    try {
        frame.outputWorld.emplace(width, height, depth, *pool_);
    } catch (const std::bad_alloc &) {
        frame.outputWorld.reset();
        frame.output = nullptr;
        return fail("no memory for an output of " + std::to_string(width) + " x " +
                    std::to_string(height));
    }
    PF_EffectWorld &world = frame.outputWorld->effectWorld();
    // The whole output, in the layer's coordinates. A module may ask for any
    // origin, so the sums are formed wide and held to what the record holds.
    const auto clamped = [](int64_t value) {
        return static_cast<A_long>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    world.extent_hint = {clamped(-int64_t(origin.h)), clamped(-int64_t(origin.v)),
                         clamped(int64_t(width) - origin.h), clamped(int64_t(height) - origin.v)};
    frame.output = &world;
    frame.in_data.output_origin_x = origin.h;
    frame.in_data.output_origin_y = origin.v;
    frame.out_data.width = width;
    frame.out_data.height = height;
    frame.out_data.origin = origin;
    return true;
}

PF_Err Host::Dispatch(PF_Cmd cmd, CallFrame &frame) {
    Call call;
    call.host = this;
    call.frame = &frame;
    call.id = nextCallId_.fetch_add(1);
    call.cmd = cmd;
    call.highQuality = frame.in_data.quality == PF_Quality_HI;
    if (frame.layer != nullptr) {
        call.worlds.push_back({frame.layer->effectWorld(), frame.layer->depth(), false,
                               std::make_shared<const AreaSampler>(frame.layer->effectWorld())});
    }
    if (frame.outputWorld) {
        call.worlds.push_back(
            {frame.outputWorld->effectWorld(), frame.outputWorld->depth(), true, nullptr});
    }
    frame.in_data.effect_ref = &call;

    LedgerEntry opened("MainEntry", {}, {cmd});
    opened.callId = call.id;
    ledger_.Append(std::move(opened));
    PF_Err err;
    {
        CurrentCall current(&call);
        err = module_.entry()(cmd, &frame.in_data, &frame.out_data, frame.params.data(),
                              frame.output, nullptr);
        I::FlushTally();
    }
    LedgerEntry closed("MainEntry returned", {}, {cmd});
    closed.result = err;
    closed.callId = call.id;
    ledger_.Append(std::move(closed));

    frame.guardsIntact = (frame.layer == nullptr || frame.layer->GuardsIntact()) &&
                         (!frame.outputWorld || frame.outputWorld->GuardsIntact());
    frame.checkoutsLeftOut = static_cast<int>(call.checkedOut.size());
    frame.suitesLeftHeld = 0;
    for (const auto &entry : call.held) frame.suitesLeftHeld += entry.second;
    {
        std::lock_guard<std::mutex> lock(balanceMutex_);
        checkoutsLeftOut_ += frame.checkoutsLeftOut;
    }
    // The call dies here; nothing may reach it through the frame afterwards.
    frame.in_data.effect_ref = nullptr;
    return err;
}

PF_Err Host::About(std::string *text) {
    auto frame = MakeFrame(PF_Cmd_ABOUT);
    const PF_Err err = Dispatch(PF_Cmd_ABOUT, *frame);
    if (text != nullptr) {
        const char *msg = frame->out_data.return_msg;
        *text = std::string(msg, strnlen(msg, kReturnMsgSize));
    }
    return err;
}

PF_Err Host::GlobalSetup() {
    auto frame = MakeFrame(PF_Cmd_GLOBAL_SETUP);
    const PF_Err err = Dispatch(PF_Cmd_GLOBAL_SETUP, *frame);
    version_ = frame->out_data.my_version;
    outFlags_ = frame->out_data.out_flags;
    outFlags2_ = frame->out_data.out_flags2;
    return err;
}

PF_Err Host::ParamsSetup() {
    params_.Clear();
    paramsReady_ = false;
    lastError_.clear();
    auto frame = MakeFrame(PF_Cmd_PARAMS_SETUP);
    const PF_Err err = Dispatch(PF_Cmd_PARAMS_SETUP, *frame);
    if (err != PF_Err_NONE) return err;
    if (frame->out_data.num_params != params_.size()) {
        lastError_ = "the module announced " + std::to_string(frame->out_data.num_params) +
                     " parameters but added " + std::to_string(params_.size() - 1) +
                     " after the layer";
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    paramsReady_ = true;
    return PF_Err_NONE;
}

RenderResult Host::Render(const World &layer, const RenderRequest &request) {
    RenderResult result;
    const auto refuse = [&result](PF_Err err, const std::string &message) {
        result.err = err;
        result.error = message;
        return std::move(result);
    };
    if (!paramsReady_) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM,
                      "the parameters are not set up; run parameter set-up first");
    }
    if (request.downsample < 1) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM,
                      "downsample " + std::to_string(request.downsample) + " is not 1 or more");
    }
    if (layer.width() < 1 || layer.height() < 1) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM, "the layer has no pixels");
    }
    if (layer.depth() != request.depth) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM, "the layer's depth differs from the request's");
    }
    if (request.timeScale == 0 || request.pixelAspect.num <= 0 || request.pixelAspect.den == 0) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM, "time scale and pixel aspect must be positive");
    }
    if (request.params != nullptr && !SameDefinitions(*request.params, params_)) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM,
                      "the request's parameters are not those the module set up");
    }
    const double ticks = request.timeSeconds * double(request.timeScale);
    if (!(std::fabs(ticks) <= 2147483647.0)) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM, "the time does not fit the host's time values");
    }

    try {
        auto setup = MakeFrame(PF_Cmd_FRAME_SETUP, &layer, request);
        result.frameSetupErr = Dispatch(PF_Cmd_FRAME_SETUP, *setup);
        result.guardsIntact = setup->guardsIntact;
        result.checkoutsLeftOut = setup->checkoutsLeftOut;
        result.suitesLeftHeld = setup->suitesLeftHeld;
        if (result.frameSetupErr != PF_Err_NONE) {
            result.err = result.frameSetupErr;
            result.error = "frame set-up failed with error " + std::to_string(result.err);
            return result;
        }

        // The layer the module saw at frame set-up is the one it renders.
        auto render = std::make_unique<CallFrame>();
        render->timeSeconds = setup->timeSeconds;
        render->downsample = setup->downsample;
        render->fullWidth = setup->fullWidth;
        render->fullHeight = setup->fullHeight;
        if (setup->ownedLayer) {
            render->ownedLayer = std::move(setup->ownedLayer);
            render->layer = &*render->ownedLayer;
        } else {
            render->layer = &layer;
        }
        FillRecords(*render, PF_Cmd_RENDER, request);
        const PF_OutData &answer = setup->out_data;
        if (!AllocateOutput(*render, answer.width, answer.height, answer.origin, request.depth,
                            &result.error)) {
            result.err = PF_Err_OUT_OF_MEMORY;
            result.error = "frame set-up asked for more than the host gives: " + result.error;
            return result;
        }
        result.originH = answer.origin.h;
        result.originV = answer.origin.v;

        result.renderErr = Dispatch(PF_Cmd_RENDER, *render);
        result.rendered = true;
        result.guardsIntact = result.guardsIntact && render->guardsIntact;
        result.checkoutsLeftOut += render->checkoutsLeftOut;
        result.suitesLeftHeld += render->suitesLeftHeld;
        result.output = std::move(render->outputWorld);
        if (result.renderErr != PF_Err_NONE) {
            result.err = result.renderErr;
            result.error = "render failed with error " + std::to_string(result.err);
        }
        return result;
    } catch (const std::bad_alloc &) {
        result.err = PF_Err_OUT_OF_MEMORY;
        result.error = "the host ran out of memory";
        return result;
    }
}

}  // namespace refhost
