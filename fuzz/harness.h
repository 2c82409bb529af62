// What every fuzz target shares: the module, loaded once per process, the
// hosts that drive it, the decoding of a scenario from the fuzzer's bytes,
// and the checks that every run must pass.
//
// A failed check aborts with a message on stderr, which libFuzzer records as
// a crash together with the input that caused it.
#ifndef CURVIX_FUZZ_HARNESS_H
#define CURVIX_FUZZ_HARNESS_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/effect_api.h"
#include "refhost/host.h"

namespace curvix::fuzz {

[[noreturn]] void Fail(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#define FUZZ_CHECK(condition, ...)                                                            \
    do {                                                                                      \
        if (!(condition)) ::curvix::fuzz::Fail("check failed: " #condition ": " __VA_ARGS__); \
    } while (0)

// The effect module every target drives. Loaded on first use; a module that
// does not load ends the process at once, before any input runs.
const refhost::Module &TheModule();

// A host whose iteration runs on several workers, and one that runs on the
// calling thread only; a render must come out the same on both. Each is
// handed out reset: no faults, an empty ledger, parameters set up. A host
// for float renders allocates smaller outputs: the effect filters a float
// world's bent pixels itself, at a cost that grows with the box, and one
// input must not take seconds.
refhost::Host &ThreadedHost(refhost::Depth depth = refhost::Depth::Eight);
refhost::Host &SingleThreadHost(refhost::Depth depth = refhost::Depth::Eight);
void ResetHost(refhost::Host &host);

// The stored values of the five parameters, as the module's records carry
// them: 16.16 for Amount and the points, the plain integer for the popup and
// the checkbox. Any 32-bit value, not only what the host's UI allows.
struct RawParams {
    int32_t amount = 0;
    int32_t style = 1;
    int32_t adjustToDistance = 0;
    int32_t topX = 0, topY = 0;
    int32_t baseX = 0, baseY = 0;
};
RawParams ReadRawParams(FuzzInput &in);
// Stores them in the host, so that every record and checkout carries them.
void StoreRawParams(refhost::Host &host, const RawParams &params);
// Writes them into a frame's parameter array, as frame set-up reads it.
void WriteRawParams(refhost::CallFrame &frame, const RawParams &params);

// A layer: size from 0 x 0 and 1 x N up to a few hundred pixels, each depth,
// rows padded by any amount. Its pixels are a deterministic premultiplied
// pattern, so that a render's bytes say something about where each came from.
struct LayerSpec {
    A_long width = 0;
    A_long height = 0;
    refhost::Depth depth = refhost::Depth::Eight;
    A_long rowPadding = 0;
    uint8_t seed = 0;
};
// maxPixels bounds width x height, so that a target can keep its runs fast.
LayerSpec ReadLayerSpec(FuzzInput &in, int64_t maxPixels);
refhost::World MakeLayer(const LayerSpec &shape);

// A pixel-format tag of any kind: the three real ones, "badf", or any bits.
PF_PixelFormat ReadPixelFormat(FuzzInput &in);

// Every acquired suite released and every checkout checked in, over the
// host's whole life so far.
void CheckBalanced(const refhost::Host &host, const char *when);
// One command (a CallFrame) or one frame (a RenderResult) left the host as it
// found it: nothing written outside a world, no suite still acquired, no
// checkout still out.
template <class Call>
void CheckLeftClean(const Call &call, const char *when) {
    if (!call.guardsIntact) Fail("%s wrote outside a world", when);
    if (call.suitesLeftHeld != 0) Fail("%s left %d suites acquired", when, call.suitesLeftHeld);
    if (call.checkoutsLeftOut != 0) Fail("%s left %d checkouts out", when, call.checkoutsLeftOut);
}
// A command's result is success, one of the effect's own two codes, or a
// code that the host itself returned to the effect.
void CheckResult(PF_Err err, std::initializer_list<PF_Err> hostCodes, const char *when);
void CheckResult(PF_Err err, const std::vector<PF_Err> &hostCodes, const char *when);
// The frame answered by frame set-up: written as a whole within the effect's
// limits, or not at all.
void CheckFrameSetupAnswer(const PF_OutData &before, const PF_OutData &after);

}  // namespace curvix::fuzz

#endif
