// The frame most render examples start from: a 100 x 100 layer at full
// resolution with square pixels, Top (50, 25), Base (50, 75), Amount 100,
// Adjust To Distance off. Points are given in layer pixels.
#ifndef CURVIX_TESTS_RENDER_EXAMPLE_FRAME_H
#define CURVIX_TESTS_RENDER_EXAMPLE_FRAME_H

#include <optional>

#include "entry/render_context.h"
#include "geometry/bend_model.h"
#include "host/effect_api.h"
#include "params/bend_params.h"
#include "render/kernel_context.h"
#include "tests/support/pixel_numbers.h"

namespace curvix::test {

struct Frame {
    BendStyle style = Bend;
    double amount = 100.0;
    bool adjustToDistance = false;
    double topX = 50, topY = 25, baseX = 50, baseY = 75;
    A_long width = 100, height = 100;
    A_u_long downsample = 1;  // the same on both axes
    A_long originX = 0, originY = 0;
    bool highQuality = false;
};

// The host records a kernel context is computed from. Owns nothing of the
// host but a basic suite that is never asked for anything.
struct FrameRecords {
    SPBasicSuite basic{};
    PF_InData inData{};
    PF_EffectWorld input{};
    RenderContext render{&basic};

    explicit FrameRecords(const Frame &f) {
        inData.pica_basicP = &basic;
        inData.pixel_aspect_ratio = {1, 1};
        inData.downsample_x = {1, f.downsample};
        inData.downsample_y = {1, f.downsample};
        inData.output_origin_x = f.originX;
        inData.output_origin_y = f.originY;
        inData.quality = f.highQuality ? PF_Quality_HI : PF_Quality_LO;
        input.width = f.width;
        input.height = f.height;
        render.inData = &inData;
        render.input = &input;
        render.highQuality = f.highQuality;
    }
    FrameRecords(const FrameRecords &) = delete;
    FrameRecords &operator=(const FrameRecords &) = delete;
};

inline std::optional<BendGeometry> GeometryOf(const Frame &f, const PF_InData &inData) {
    BendParams params;
    params.amount = f.amount;
    params.style = f.style;
    params.adjustToDistance = f.adjustToDistance;
    params.top = {Fixed(f.topX), Fixed(f.topY)};
    params.base = {Fixed(f.baseX), Fixed(f.baseY)};
    const WorkingScales scales = WorkingScale(inData);
    return ComputeBendGeometry(params, scales.scaleX, scales.scaleY, f.width, f.height, TestSqrt);
}

// The context a render of the frame hands its kernels, style set up.
inline KernelContext StyledContext(const Frame &f, FrameRecords &records) {
    const std::optional<BendGeometry> geometry = GeometryOf(f, records.inData);
    KernelContext k = ComputeKernelContext(*geometry, records.render);
    SetUpStyleSampling(k, f.style);
    return k;
}

}  // namespace curvix::test

#endif
