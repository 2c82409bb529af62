/*
 * Turns a render's geometry into the constants its kernels read for each pixel, in two steps. The
 * first call fills in what is common to the styles, and the second scales the profile step and
 * gains in place and picks the starting box. The second must therefore run once per context, after
 * the first and before the iteration.
 */
#include "render/kernel_context.h"

#include <cmath>
#include <cstring>

namespace curvix {
namespace {

// A style's scaling of the profile step. Only Sharp recomputes its gains
// from the scaled step; Wavelin doubles them.
inline constexpr double kBendStepFactor = 0.71;
inline constexpr double kWavelinStepFactor = 0.5;
inline constexpr double kSharpStepFactor = 1.41;
inline constexpr double kWavelinGainFactor = 2.0;

void SetBox(PF_SampPB &sampling, const SampleBox &box) {
    sampling.x_radius = box.xRadius;
    sampling.y_radius = box.yRadius;
    sampling.area = box.area;
}

}  // namespace

KernelContext ComputeKernelContext(const BendGeometry &geometry, const RenderContext &context) {
    KernelContext k{};
    k.baseX = geometry.baseX;
    k.baseY = geometry.baseY;
    k.shiftX = geometry.shiftX;
    k.shiftY = geometry.shiftY;
    k.axisX = geometry.axisX;
    k.axisY = geometry.axisY;
    k.scaleX = geometry.scaleX;
    k.scaleY = geometry.scaleY;
    k.profileStep = 1.0 / geometry.axisLength;
    k.fixedPerUnitX = kFixedOne / geometry.scaleX;
    k.fixedPerUnitY = kFixedOne / geometry.scaleY;
    // The shift may be negative, and SampleRadius counts a negative gain as 0, so the magnitude is
    // taken here.
    k.radiusGainX = std::fabs(k.fixedPerUnitX * k.shiftX);
    k.radiusGainY = std::fabs(k.fixedPerUnitY * k.shiftY);
    k.highQuality = context.highQuality;
    k.originX = context.inData->output_origin_x;
    k.originY = context.inData->output_origin_y;
    k.inData = context.inData;
    k.floatSums = nullptr;
    std::memset(&k.sampling, 0, sizeof k.sampling);
    // Has to follow the memset, which would clear it.
    k.sampling.src = context.input;
    return k;
}

bool SetUpStyleSampling(KernelContext &context, BendStyle style) {
    switch (style) {
        case Bend:
            context.profileStep *= kBendStepFactor;
            SetBox(context.sampling, kHalfPixelBox);
            return true;
        case Wavelin:
            context.profileStep *= kWavelinStepFactor;
            // Half the step sees about half the profile change, so doubled gains bring the box
            // back to a full step's size.
            context.radiusGainX *= kWavelinGainFactor;
            context.radiusGainY *= kWavelinGainFactor;
            // At normal quality the kernels hand this box over as it is, so it
            // must be a real one: Bend's.
            SetBox(context.sampling, kHalfPixelBox);
            return true;
        case Sharp:
            context.profileStep *= kSharpStepFactor;
            // Needs the step already scaled. With axisLength 100, fixedPerUnitX 65536 and shiftX
            // 50, the step is 0.0141, the gain about 46203 and the x radius 78970, some 1.2
            // pixels.
            context.radiusGainX =
                std::fabs(context.fixedPerUnitX * context.shiftX * context.profileStep);
            context.radiusGainY =
                std::fabs(context.fixedPerUnitY * context.shiftY * context.profileStep);
            SetBox(context.sampling, SamplingBox(context.radiusGainX, context.radiusGainY));
            return true;
        case Boxer: SetBox(context.sampling, kHalfPixelBox); return true;
    }
    // RenderAtDepth then returns before the style indexes its kernel table.
    return false;
}

}  // namespace curvix
