// The constants of one render, computed once before the iteration and only
// read by the kernels.
#ifndef CURVIX_RENDER_KERNEL_CONTEXT_H
#define CURVIX_RENDER_KERNEL_CONTEXT_H

#include <algorithm>
#include <cstdint>

#include "entry/render_context.h"
#include "geometry/bend_model.h"
#include "geometry/int_conversion.h"
#include "host/effect_api.h"
#include "params/bend_params.h"

namespace curvix {

// The field order is part of the contract with anyone who inspects a context
// (tests, debuggers): note axisY before axisX, while shiftX comes before
// shiftY.
struct KernelContext {
    double baseX, baseY;
    double shiftX, shiftY;
    double axisY, axisX;
    double radiusGainX, radiusGainY;  // 16.16 layer pixels per unit of profile value
    double profileStep;
    bool highQuality;
    A_long originX, originY;
    double scaleX, scaleY;
    double fixedPerUnitX, fixedPerUnitY;  // 16.16 layer pixels per working unit
    PF_SampPB sampling;                   // the box template; src is the input layer
    PF_InData *inData;
};

// Sampling radii, in 16.16. Every box the effect hands to a sampler lies in
// [kMinSampleRadius, kMaxSampleRadius] on each axis, which keeps its area below
// 2^31 and the sampler's cost bounded, whatever the geometry.
inline constexpr PF_Fixed kMinSampleRadius = 0x8000;    // half a pixel
inline constexpr PF_Fixed kMaxSampleRadius = 0x5A8000;  // 90.5 pixels

// Conversion to a 16.16 radius: the integer part of gain (toward zero, NaN as
// 0, saturating), plus half a pixel, held to the radius range. Inline: every
// high-quality pixel forms a box.
inline PF_Fixed SampleRadius(double gain) {
    const int64_t radius = int64_t{TruncateToInt32(gain)} + kMinSampleRadius;
    return static_cast<PF_Fixed>(std::clamp<int64_t>(radius, kMinSampleRadius, kMaxSampleRadius));
}

// The full box area in 16.16 for two radii: ((rx * ry) >> 16) * 4, with the
// product in 64 bits. For radii in the radius range the result fits.
inline PF_Fixed SampleArea(PF_Fixed xRadius, PF_Fixed yRadius) {
    const int64_t product = static_cast<int64_t>(xRadius) * static_cast<int64_t>(yRadius);
    return static_cast<PF_Fixed>((product >> 16) * 4);
}

// Everything but the style's box: the box stays 0 and src is the input.
KernelContext ComputeKernelContext(const BendGeometry &geometry, const RenderContext &context);

// Applies the style's scaling of profileStep and the gains and sets the box.
// Returns false, and leaves the context as it was, for a style outside 1..4.
bool SetUpStyleSampling(KernelContext &context, BendStyle style);

}  // namespace curvix

#endif
