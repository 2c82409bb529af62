/*
 * Loads the effect's module, keeps hosts to run it on, turns fuzz bytes into layers and
 * parameters, and checks what a call left behind. Hosts are cached but reset on each request, so a
 * target sets its faults and parameters after asking for one. Only the Read functions consume
 * input; MakeLayer and the functions that store or write parameters work from the records they
 * return, which lets two hosts be given the same frame. A check that does not hold ends the
 * process through Fail.
 */
#include "fuzz/harness.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "geometry/output_extent.h"

namespace curvix::fuzz {
namespace {

// Several workers, but a fixed number, so that a failure found on one
// machine replays on another.
constexpr int kWorkers = 4;
// Frame set-up may ask for up to 30000 x 30000; a fuzzing host gives far
// less, so that one input never takes seconds. Bigger answers are refused by
// the host, which is a result like any other.
constexpr int64_t kFuzzPixelBudget = int64_t(1) << 18;
// A sixteenth of the other budget: 16384 pixels, such as 128 x 128, against 262144, or 512 x 512.
constexpr int64_t kFuzzFloatPixelBudget = int64_t(1) << 14;

// One host for each thread count and budget. Eight and sixteen bits share a host, because the
// depth decides nothing here but the pixel budget. Asking again for the same host wipes the faults
// set on it.
refhost::Host &CachedHost(int threads, refhost::Depth depth) {
    static std::map<std::pair<int, bool>, std::unique_ptr<refhost::Host>> hosts;
    const bool isFloat = depth == refhost::Depth::Float;
    std::unique_ptr<refhost::Host> &host = hosts[{threads, isFloat}];
    if (!host) {
        refhost::HostOptions options;
        options.threads = threads;
        options.pixelBudget = isFloat ? kFuzzFloatPixelBudget : kFuzzPixelBudget;
        host = std::make_unique<refhost::Host>(TheModule(), options);
    }
    ResetHost(*host);
    return *host;
}

// A value of the layer's pattern, 0 ... 255.
uint8_t PatternByte(const LayerSpec &shape, A_long x, A_long y, int channel) {
    // A pure function of seed, position and channel, so a pixel's bytes can be asked for in any
    // order, or again, with the same answer. The arithmetic is unsigned, so that overflow wraps.
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^
                 (uint32_t(shape.seed) << 8 | uint32_t(channel)) * 0xC2B2AE3Du;
    // Multiplying carries differences only towards the high bits, and just the low byte is
    // returned, so the shifts bring the high bits back down.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<uint8_t>(h);
}

// Success and the effect's own two codes pass whatever the list holds; with a count of zero
// nothing else does.
bool Allowed(PF_Err err, const PF_Err *codes, size_t count) {
    if (err == PF_Err_NONE || err == PF_Err_OUT_OF_MEMORY || err == PF_Err_BAD_CALLBACK_PARAM)
        return true;
    return std::find(codes, codes + count, err) != codes + count;
}

}  // namespace

void Fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("\n*** curvix fuzz: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputs("\n", stderr);
    va_end(args);
    // An abort is what libFuzzer takes for a crash, so it keeps the input that led here.
    std::abort();
}

const refhost::Module &TheModule() {
    // Loaded once, on first use; a failed load aborts inside the lambda, so the pointer is not
    // null below. The targets call this from LLVMFuzzerInitialize, before any host exists, and
    // since statics are destroyed in reverse order the hosts go before their module.
    static const std::unique_ptr<refhost::Module> module = [] {
        std::string error;
        auto loaded = refhost::Module::Load(CURVIX_MODULE_PATH, &error);
        if (!loaded) Fail("cannot load %s: %s", CURVIX_MODULE_PATH, error.c_str());
        return loaded;
    }();
    return *module;
}

refhost::Host &ThreadedHost(refhost::Depth depth) {
    return CachedHost(kWorkers, depth);
}

refhost::Host &SingleThreadHost(refhost::Depth depth) {
    return CachedHost(1, depth);
}

void ResetHost(refhost::Host &host) {
    // Faults go first: a failAddParamAt left from an earlier input would make the set-up below
    // fail on a host that is meant to be healthy.
    host.faults() = refhost::Faults{};
    host.ledger().Clear();
    const PF_Err err = host.ParamsSetup();
    if (err != PF_Err_NONE) Fail("parameter set-up of a healthy host failed with %d", err);
}

// The order of the reads is the input's format: moving one makes a saved input replay as another
// case. The amount's first branch moves in quarters, as 16384 is 0.25 in 16.16: a drawn 3 is
// stored as 49152, or 0.75.
RawParams ReadRawParams(FuzzInput &in) {
    RawParams p;
    // Mostly the slider's own range, so that renders bend in every way; the
    // rest of the time any 16.16 value at all.
    p.amount = in.Bool() ? in.Range(-250 * 4, 250 * 4) * 16384 : in.AnyFixed();
    // Once the input has run out, Pick answers 0 and AnyInt32 gives 0, a style outside 1 ... 4.
    p.style = in.Pick(4) != 0 ? in.Range(1, 4) : in.AnyInt32();
    p.adjustToDistance = in.Bool() ? in.Range(0, 1) : in.AnyInt32();
    p.topX = in.AnyFixed();
    p.topY = in.AnyFixed();
    p.baseX = in.AnyFixed();
    p.baseY = in.AnyFixed();
    return p;
}

// For values that Render or MakeFrame is to pick up later; WriteRawParams changes a frame that is
// already made.
void StoreRawParams(refhost::Host &host, const RawParams &p) {
    refhost::ParamStore &store = host.params();
    store.SetStored(Amount, p.amount);
    store.SetStored(Style, p.style);
    store.SetStored(AdjustToDistance, p.adjustToDistance);
    store.SetStored(Top, p.topX, p.topY);
    store.SetStored(Base, p.baseX, p.baseY);
}

void WriteRawParams(refhost::CallFrame &frame, const RawParams &p) {
    // The writes below index the vector unchecked, so a short one must stop here. Entry 0 is the
    // layer and is left as it is.
    if (frame.paramDefs.size() < size_t(NumParams)) Fail("the frame has no room for the params");
    PF_ParamDef *defs = frame.paramDefs.data();
    // Each definition holds a union, so the member written has to fit the parameter's type: fd for
    // a slider, pd for a popup, bd for a checkbox, td for a point.
    defs[Amount].u.fd.value = p.amount;
    defs[Style].u.pd.value = p.style;
    defs[AdjustToDistance].u.bd.value = p.adjustToDistance;
    defs[Top].u.td.x_value = p.topX;
    defs[Top].u.td.y_value = p.topY;
    defs[Base].u.td.x_value = p.baseX;
    defs[Base].u.td.y_value = p.baseY;
}

LayerSpec ReadLayerSpec(FuzzInput &in, int64_t maxPixels) {
    LayerSpec s;
    switch (in.Pick(4)) {
        case 0:  // degenerate: 0 x 0, 0 x N, 1 x N, N x 1
            s.width = in.Range(0, 1);
            s.height = in.Range(0, 300);
            if (in.Bool()) std::swap(s.width, s.height);
            break;
        case 1:  // tiny
            s.width = in.Range(1, 8);
            s.height = in.Range(1, 8);
            break;
        default:
            s.width = in.Range(1, 300);
            s.height = in.Range(1, 300);
            break;
    }
    // Halving the longer side keeps the shape roughly square: for a limit of 2304, 300 x 300
    // shrinks through 75 x 75 and 37 x 75 to 37 x 37. With a limit of at least 1 no side is halved
    // to zero. The product is taken in 64 bits.
    while (int64_t(s.width) * s.height > maxPixels) {
        if (s.width >= s.height)
            s.width /= 2;
        else
            s.height /= 2;
    }
    s.depth = static_cast<refhost::Depth>(in.Pick(3));
    // Rows padded by any multiple of 4 bytes, none included.
    s.rowPadding = 4 * in.Range(0, 17);
    s.seed = in.U8();
    return s;
}

// A layer with an empty side skips the loops and comes back without pixels.
refhost::World MakeLayer(const LayerSpec &shape) {
    refhost::World world(shape.width, shape.height, shape.depth, shape.rowPadding);
    for (A_long y = 0; y < shape.height; ++y) {
        for (A_long x = 0; x < shape.width; ++x) {
            // Premultiplied: no colour above its alpha. Some pixels are
            // fully transparent, some opaque.
            uint8_t a = PatternByte(shape, x, y, 0);
            if (a < 32) a = 0;
            if (a > 224) a = 255;
            const auto colour = [&](int c) -> uint8_t {
                // The remainder keeps a colour within 0 ... a: at alpha 100 a byte of 205 becomes
                // 205 % 101 = 3. The sum is an int, so alpha 255 divides by 256 and leaves the
                // byte unchanged.
                return a == 0 ? 0 : static_cast<uint8_t>(PatternByte(shape, x, y, c) % (a + 1));
            };
            switch (shape.depth) {
                case refhost::Depth::Eight:
                    world.Pixel8(x, y) = PF_Pixel{a, colour(1), colour(2), colour(3)};
                    break;
                case refhost::Depth::Sixteen: {
                    const auto deep = [](uint8_t v) {
                        // Adding 127 rounds to the nearest step, and 255 lands exactly on
                        // PF_MAX_CHAN16. Larger bytes never give smaller results, so the colours
                        // stay within their alpha.
                        return static_cast<A_u_short>((v * PF_MAX_CHAN16 + 127) / 255);
                    };
                    world.Pixel16(x, y) =
                        PF_Pixel16{deep(a), deep(colour(1)), deep(colour(2)), deep(colour(3))};
                    break;
                }
                case refhost::Depth::Float:
                    world.PixelFloat(x, y) = PF_PixelFloat{a / 255.0f, colour(1) / 255.0f,
                                                           colour(2) / 255.0f, colour(3) / 255.0f};
                    break;
            }
        }
    }
    return world;
}

PF_PixelFormat ReadPixelFormat(FuzzInput &in) {
    switch (in.Pick(6)) {
        case 0: return PF_PixelFormat_ARGB32;
        case 1: return PF_PixelFormat_ARGB64;
        case 2: return PF_PixelFormat_ARGB128;
        case 3: return PF_PixelFormat_INVALID;
        default: return in.AnyInt32();
    }
}

// The counts cover the whole host, so call this after each step to have the message name the step
// that leaked.
void CheckBalanced(const refhost::Host &host, const char *when) {
    if (host.suitesHeld() != 0) Fail("%s: %d suites still acquired", when, host.suitesHeld());
    if (host.checkoutsOutstanding() != 0)
        Fail("%s: %d checkouts never checked in", when, host.checkoutsOutstanding());
}

// A plain {} at the call picks this overload: no host code is then acceptable.
void CheckResult(PF_Err err, std::initializer_list<PF_Err> hostCodes, const char *when) {
    if (!Allowed(err, hostCodes.begin(), hostCodes.size()))
        Fail("%s: result %d is neither 0, 4, 516 nor a code the host returned", when, err);
}

void CheckResult(PF_Err err, const std::vector<PF_Err> &hostCodes, const char *when) {
    if (!Allowed(err, hostCodes.data(), hostCodes.size()))
        Fail("%s: result %d is neither 0, 4, 516 nor a code the host returned", when, err);
}

void CheckFrameSetupAnswer(const PF_OutData &before, const PF_OutData &after) {
    // Undoing the three permitted fields in a copy lets one comparison cover all the others.
    // `before` must be taken just ahead of the dispatch.
    PF_OutData rest = after;
    rest.width = before.width;
    rest.height = before.height;
    rest.origin = before.origin;
    if (std::memcmp(&rest, &before, sizeof rest) != 0)
        Fail("frame set-up wrote out_data fields other than the size and the origin");
    const bool sizeWritten = after.width != before.width || after.height != before.height;
    const bool originWritten =
        after.origin.h != before.origin.h || after.origin.v != before.origin.v;
    // An untouched proposal is not held to the limits, since a target may have filled it with any
    // values. Once one field differs, both sides and both origins are checked.
    if (!sizeWritten && !originWritten) return;
    if (after.width < kMinOutputSize || after.width > kMaxOutputSize ||
        after.height < kMinOutputSize || after.height > kMaxOutputSize)
        Fail("frame set-up asked for %d x %d, outside %d ... %d", after.width, after.height,
             kMinOutputSize, kMaxOutputSize);
    // The box's minimum is never below kLowestLayerBound, and the lower bound
    // keeps one pixel more below it.
    const A_long highestOrigin = 1 - static_cast<A_long>(kLowestLayerBound);
    // A lowest bound of -100, for instance, would allow origins up to 1 + 100 = 101.
    if (after.origin.h > highestOrigin || after.origin.v > highestOrigin)
        Fail("frame set-up put the layer at (%d, %d), beyond %d", after.origin.h, after.origin.v,
             highestOrigin);
}

}  // namespace curvix::fuzz
