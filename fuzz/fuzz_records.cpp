// Frame set-up and render on records no driver would make but a host could
// pass: resolution and pixel-aspect ratios of every kind (zero and negative
// numerators, zero denominators), any quality, any times, output origins and
// extent hints anywhere, a layer record of any size at frame set-up, empty
// and one-pixel layers at render, and an output world whose depth or flags
// need not match the layer's.
//
// Frame set-up must either leave out_data alone or write a size within the
// effect's limits and touch nothing else; render must keep to the output
// world; both must leave the host balanced and answer a result the effect
// may give.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/harness.h"

namespace {

using curvix::fuzz::FuzzInput;
namespace fz = curvix::fuzz;

constexpr int64_t kLayerPixels = 64 * 64;
constexpr A_long kLargestOutputSide = 64;

A_long Clamped(int64_t v) {
    return static_cast<A_long>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void ReadInData(FuzzInput &in, PF_InData &d) {
    in.AnyRatio(&d.downsample_x.num, &d.downsample_x.den);
    in.AnyRatio(&d.downsample_y.num, &d.downsample_y.den);
    in.AnyRatio(&d.pixel_aspect_ratio.num, &d.pixel_aspect_ratio.den);
    d.quality = in.Pick(3) != 0 ? in.Range(0, 1) : in.AnyInt32();
    if (in.Bool()) {
        d.current_time = in.AnyInt32();
        d.time_step = in.AnyInt32();
        d.time_scale = in.AnyUInt32();
    }
    if (in.Bool()) {
        d.width = in.AnyInt32();
        d.height = in.AnyInt32();
    }
}

void FuzzFrameSetup(FuzzInput &in, refhost::Host &host, const refhost::World &layer,
                    const fz::RawParams &params) {
    std::unique_ptr<refhost::CallFrame> frame = host.MakeFrame(PF_Cmd_FRAME_SETUP, &layer);
    ReadInData(in, frame->in_data);
    fz::WriteRawParams(*frame, params);
    // Frame set-up reads only the layer record's size, which the host may
    // state as anything.
    if (in.Bool()) {
        PF_LayerDef &ld = frame->paramDefs[0].u.ld;
        ld.width = in.AnyInt32();
        ld.height = in.AnyInt32();
    }
    // What the host proposes, which the effect keeps when nothing bends.
    PF_OutData &out = frame->out_data;
    if (in.Bool()) {
        out.width = in.AnyInt32();
        out.height = in.AnyInt32();
        out.origin = {in.AnyInt32(), in.AnyInt32()};
    }
    const PF_OutData before = out;
    const PF_Err err = host.Dispatch(PF_Cmd_FRAME_SETUP, *frame);
    fz::CheckResult(err, {}, "frame set-up");
    fz::CheckLeftClean(*frame, "frame set-up");
    if (err == PF_Err_NONE) fz::CheckFrameSetupAnswer(before, out);
}

void FuzzRender(FuzzInput &in, refhost::Host &host, const refhost::World &layer,
                const fz::RawParams &params) {
    fz::StoreRawParams(host, params);
    std::unique_ptr<refhost::CallFrame> frame = host.MakeFrame(PF_Cmd_RENDER, &layer);
    ReadInData(in, frame->in_data);

    // An output of its own size and place, and perhaps another depth.
    const A_long width = in.Range(1, kLargestOutputSide);
    const A_long height = in.Range(1, kLargestOutputSide);
    const PF_Point origin = in.Bool() ? PF_Point{in.Range(-40, 40), in.Range(-40, 40)}
                                      : PF_Point{in.AnyInt32(), in.AnyInt32()};
    const refhost::Depth depth =
        in.Pick(4) != 0 ? layer.depth() : static_cast<refhost::Depth>(in.Pick(3));
    std::string error;
    if (!host.AllocateOutput(*frame, width, height, origin, depth, &error))
        fz::Fail("the host refused a small output: %s", error.c_str());
    PF_EffectWorld &output = *frame->output;
    // The origin the effect is told need not be the one the hint assumes.
    if (in.Pick(4) == 0) {
        frame->in_data.output_origin_x = in.AnyInt32();
        frame->in_data.output_origin_y = in.AnyInt32();
    }
    switch (in.Pick(4)) {
        case 0:  // the whole output, as the driver gives it
            break;
        case 1: {  // part of it, or nothing of it
            PF_Rect &h = output.extent_hint;
            h.left = Clamped(int64_t{h.left} + in.Range(0, width));
            h.top = Clamped(int64_t{h.top} + in.Range(0, height));
            h.right = Clamped(int64_t{h.right} - in.Range(0, width));
            h.bottom = Clamped(int64_t{h.bottom} - in.Range(0, height));
            break;
        }
        default:  // anything at all
            output.extent_hint = {in.AnyInt32(), in.AnyInt32(), in.AnyInt32(), in.AnyInt32()};
            break;
    }
    // Flags that disagree with the world: only the pixel-format query knows
    // better, and a host without the world suite goes by the flags.
    if (in.Pick(4) == 0) output.world_flags = in.AnyInt32();
    if (in.Bool()) host.faults().omitWorldSuite = true;

    const PF_Err err = host.Dispatch(PF_Cmd_RENDER, *frame);
    fz::CheckResult(err, {}, "render");
    fz::CheckLeftClean(*frame, "render");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::TheModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    refhost::Host &host = fz::ThreadedHost();
    const bool render = in.Bool();
    const fz::LayerSpec shape = fz::ReadLayerSpec(in, kLayerPixels);
    const refhost::World layer = fz::MakeLayer(shape);
    const fz::RawParams params = fz::ReadRawParams(in);
    if (render)
        FuzzRender(in, host, layer, params);
    else
        FuzzFrameSetup(in, host, layer, params);
    fz::CheckBalanced(host, render ? "render" : "frame set-up");
    FUZZ_CHECK(host.badAreaSamples() == 0, "a sample's area does not match its radii");
    return 0;
}
