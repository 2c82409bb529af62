// The effect's whole life on a well-behaved host: about, global set-up,
// parameter set-up, then one frame (frame set-up, output allocation, render)
// of a layer of any size and depth, with parameter values anywhere in their
// stored range and the render's resolution, pixel aspect and quality of any
// kind the host's driver accepts.
//
// Besides the sanitizers, every run checks that the guard bytes of every
// world are intact, that nothing stays acquired or checked out, that the
// result is one the effect may give, that every sampling box handed to the
// host is consistent, and that a small render comes out byte for byte the
// same on one thread as on several.
#include <cstdint>
#include <string>

#include "fuzz/harness.h"

namespace {

using curvix::fuzz::FuzzInput;
namespace fz = curvix::fuzz;

// Renders at most this big are repeated on one thread. The comparison costs
// a second render, so only small ones pay for it.
constexpr int64_t kComparedPixels = 96 * 96;
// The layer's pixels; the output may be bigger (frame set-up decides).
constexpr int64_t kLayerPixels = 160 * 160;

refhost::RenderRequest ReadRequest(FuzzInput &in, refhost::Depth depth) {
    refhost::RenderRequest r;
    r.depth = depth;
    r.downsample = in.Pick(4) != 0 ? 1 : in.Range(1, 9);
    // The host's driver accepts only positive pixel aspects; the records
    // target covers the rest.
    if (in.Bool()) {
        r.pixelAspect = {in.Range(1, 40), static_cast<A_u_long>(in.Range(1, 40))};
    }
    r.quality = in.Pick(3) != 0 ? in.Range(0, 1) : in.AnyInt32();
    return r;
}

std::vector<uint8_t> Pixels(const refhost::RenderResult &r) {
    return r.output ? r.output->PackedPixels() : std::vector<uint8_t>{};
}

void CheckRender(refhost::Host &host, const refhost::RenderResult &r) {
    fz::CheckLeftClean(r, "render");
    fz::CheckBalanced(host, "render");
    if (host.badAreaSamples() != 0)
        fz::Fail("%lld samples had an area that does not match their radii",
                 static_cast<long long>(host.badAreaSamples()));
    // A refusal by the host's own driver (an output beyond its budget) is
    // the host's answer, not the effect's.
    const bool hostRefusedOutput = !r.rendered && r.frameSetupErr == PF_Err_NONE;
    if (!hostRefusedOutput) fz::CheckResult(r.err, {}, "render");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::TheModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const fz::LayerSpec shape = fz::ReadLayerSpec(in, kLayerPixels);
    refhost::Host &host = fz::ThreadedHost(shape.depth);

    std::string about;
    FUZZ_CHECK(host.About(&about) == PF_Err_NONE, "about failed");
    FUZZ_CHECK(!about.empty(), "about wrote no text");
    FUZZ_CHECK(host.GlobalSetup() == PF_Err_NONE, "global set-up failed");
    fz::CheckBalanced(host, "the first commands");

    if (shape.width < 1 || shape.height < 1) return 0;  // the driver renders no empty layer
    const refhost::World layer = fz::MakeLayer(shape);
    const fz::RawParams params = fz::ReadRawParams(in);
    const refhost::RenderRequest request = ReadRequest(in, shape.depth);

    fz::StoreRawParams(host, params);
    const refhost::RenderResult threaded = host.Render(layer, request);
    CheckRender(host, threaded);

    if (threaded.output &&
        int64_t(threaded.output->width()) * threaded.output->height() <= kComparedPixels) {
        refhost::Host &single = fz::SingleThreadHost(shape.depth);
        fz::StoreRawParams(single, params);
        const refhost::RenderResult alone = single.Render(layer, request);
        CheckRender(single, alone);
        FUZZ_CHECK(alone.err == threaded.err, "%d on one thread, %d on several", alone.err,
                   threaded.err);
        FUZZ_CHECK(alone.originH == threaded.originH && alone.originV == threaded.originV,
                   "the origin depends on the thread count");
        FUZZ_CHECK(Pixels(alone) == Pixels(threaded),
                   "the render's bytes differ between one thread and several");
    }
    return 0;
}
