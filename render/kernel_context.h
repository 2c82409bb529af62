// The constants of one render, computed once before the iteration and only
// read by the kernels.
#ifndef CURVIX_RENDER_KERNEL_CONTEXT_H
#define CURVIX_RENDER_KERNEL_CONTEXT_H

#include <cstdint>

#include "entry/render_context.h"
#include "geometry/bend_model.h"
#include "host/effect_api.h"
#include "params/bend_params.h"

namespace curvix {

struct FloatBoxSums;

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
    // Float renders only, and only when their boxes can be too big to sum
    // pixel by pixel: the layer's running sums, owned by the render driver.
    const FloatBoxSums *floatSums;
};

// Sampling boxes, in 16.16. x_radius, y_radius and area are signed 32-bit
// fields, and area is ((x_radius * y_radius) >> 16) * 4: it fits exactly when
// the product of the radii is at most kMaxSampleProduct.
inline constexpr PF_Fixed kMinSampleRadius = 0x8000;  // half a pixel
inline constexpr int64_t kMaxSampleProduct = (int64_t{1} << 45) - 1;
// The largest square box whose area fits: floor(sqrt(kMaxSampleProduct)).
inline constexpr int64_t kMaxSquareSampleRadius = 5931641;
static_assert(kMaxSquareSampleRadius * kMaxSquareSampleRadius <= kMaxSampleProduct &&
              (kMaxSquareSampleRadius + 1) * (kMaxSquareSampleRadius + 1) > kMaxSampleProduct);

struct SampleBox {
    PF_Fixed xRadius, yRadius, area;
};

// One radius from its gain: the integer part (toward zero) plus half a pixel,
// held to the field. A gain that is no number counts as 0, and so does a
// negative one, which no box is made from (gains and profile changes are
// never negative) and which would only stand for less than half a pixel.
constexpr int64_t SampleRadius(double gain) {
    constexpr double kFirstBeyondField = double(INT32_MAX) - kMinSampleRadius + 1.0;
    if (!(gain > 0.0)) return kMinSampleRadius;
    if (gain >= kFirstBeyondField) return INT32_MAX;
    return static_cast<int64_t>(gain) + kMinSampleRadius;
}

// The box for two gains: the radii as they are wherever their area fits.
// Otherwise the short side stays and the long side gives up only what the
// area field needs; two sides that are both too long for that meet at the
// largest square. In the header: every high-quality pixel of three styles
// forms one.
constexpr SampleBox SamplingBox(double xGain, double yGain) {
    int64_t xRadius = SampleRadius(xGain);
    int64_t yRadius = SampleRadius(yGain);
    if (xRadius * yRadius > kMaxSampleProduct) {
        int64_t &shorter = xRadius < yRadius ? xRadius : yRadius;
        int64_t &longer = xRadius < yRadius ? yRadius : xRadius;
        if (shorter > kMaxSquareSampleRadius) {
            shorter = longer = kMaxSquareSampleRadius;
        } else {
            longer = kMaxSampleProduct / shorter;
        }
    }
    const int64_t area = ((xRadius * yRadius) >> 16) * 4;
    return {static_cast<PF_Fixed>(xRadius), static_cast<PF_Fixed>(yRadius),
            static_cast<PF_Fixed>(area)};
}

// One pixel: Bend's box, and the one Wavelin and Boxer hand over at normal
// quality.
inline constexpr SampleBox kHalfPixelBox = SamplingBox(0.0, 0.0);

// Everything but the style's box: the box stays 0 and src is the input.
KernelContext ComputeKernelContext(const BendGeometry &geometry, const RenderContext &context);

// Applies the style's scaling of profileStep and the gains and sets the box.
// Returns false, and leaves the context as it was, for a style outside 1..4.
bool SetUpStyleSampling(KernelContext &context, BendStyle style);

}  // namespace curvix

#endif
