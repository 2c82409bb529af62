// The pixel kernels: the bend model run backwards for one output pixel.
//
// One template serves every style and pixel depth. The style is a template
// argument, so each kernel carries its own profile inlined and makes no
// decision on the style per pixel; the depth only chooses the pixel record and
// the sampler. Per pixel there is no division, square root or allocation, and
// no host call but the one sample of a bent pixel.
//
// Coordinates: layer pixel (i, j) is the unit square centred on (i, j), so a
// source position on integer coordinates hits one pixel exactly.
#ifndef CURVIX_RENDER_PIXEL_KERNELS_H
#define CURVIX_RENDER_PIXEL_KERNELS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/bend_model.h"
#include "host/effect_api.h"
#include "params/bend_params.h"
#include "render/float_box_filter.h"
#include "render/kernel_context.h"

namespace curvix {

// A source coordinate in 16.16: truncation toward zero; a value that is not a
// number or has no 32-bit representation becomes INT32_MIN, a position left of
// or above every input.
inline PF_Fixed FixedPosition(double value) {
    // One test for both sides: every value from -2^31 down truncates to
    // INT32_MIN anyway, and the magnitude of a NaN fails it too.
    if (!(std::fabs(value) < 2147483648.0)) return INT32_MIN;
    return static_cast<PF_Fixed>(value);
}

// An unbent pixel: the input pixel at the same layer position. Outside the
// input only alpha is cleared; the colour channels keep what the output held.
template <class Pixel>
inline void CopyLayerPixel(const PF_EffectWorld *src, int64_t cx, int64_t cy, Pixel *out) {
    if (src == nullptr || src->data == nullptr || cx < 0 || cy < 0 || cx >= src->width ||
        cy >= src->height) {
        out->alpha = 0;
        return;
    }
    const char *pixel = static_cast<const char *>(src->data) +
                        static_cast<ptrdiff_t>(cy) * static_cast<ptrdiff_t>(src->rowbytes) +
                        static_cast<ptrdiff_t>(cx) * static_cast<ptrdiff_t>(sizeof(Pixel));
    std::memcpy(out, pixel, sizeof(Pixel));
}

// The box of a bent pixel at high quality, from the profile's change over the
// profile step: each radius grows with its own gain.
inline void HighQualityBox(const KernelContext &k, double change, PF_SampPB &box) {
    const SampleBox b = SamplingBox(change * k.radiusGainX, change * k.radiusGainY);
    box.x_radius = b.xRadius;
    box.y_radius = b.yRadius;
    box.area = b.area;
}

// How much the profile value changes over one profile step from t, for a bent
// t with profile value y. Sharp's box is fixed per render and needs none.
template <BendStyle S>
inline double ProfileChange(double t, double y, double step) {
    static_assert(S == Bend || S == Wavelin || S == Boxer);
    if constexpr (S == Bend) {
        if (t > 1.0) return step + step;
        // Up to Top the step is measured on the square, even where t + step
        // reaches beyond Top.
        const double next = t + step;
        return next * next - y;
    } else if constexpr (S == Wavelin) {
        // Sharp's profile is Wavelin's folded coordinate.
        const double u = StyleProfile<Sharp>(t).y;
        return std::fabs(y - SmoothStep(u + step));
    } else {
        return SmoothStep(t + step) - y;
    }
}

inline PF_Err SampleSource(const KernelContext &k, PF_Fixed x, PF_Fixed y, const PF_SampPB &box,
                           PF_Pixel *out) {
    return k.inData->utils->area_sample(k.inData->effect_ref, x, y, &box, out);
}

inline PF_Err SampleSource(const KernelContext &k, PF_Fixed x, PF_Fixed y, const PF_SampPB &box,
                           PF_Pixel16 *out) {
    return k.inData->utils->area_sample16(k.inData->effect_ref, x, y, &box, out);
}

inline PF_Err SampleSource(const KernelContext &k, PF_Fixed x, PF_Fixed y, const PF_SampPB &box,
                           PF_PixelFloat *out) {
    SampleFloat(box.src, x, y, box, k.highQuality, k.floatSums, out);
    return PF_Err_NONE;
}

// The host's pixel function. The input pixel is never read: the iteration has
// no source world and the kernel reaches the layer through the context.
template <class Pixel, BendStyle S>
PF_Err StyleKernel(void *refcon, A_long x, A_long y, Pixel * /*in*/, Pixel *out) {
    const KernelContext &k = *static_cast<const KernelContext *>(refcon);
    // 64 bits: the host's origin may be anything, and the difference must not
    // wrap into the input.
    const int64_t cx = static_cast<int64_t>(x) - k.originX;
    const int64_t cy = static_cast<int64_t>(y) - k.originY;
    const double px = static_cast<double>(cx) * k.scaleX;
    const double py = static_cast<double>(cy) * k.scaleY;
    const double t = (py - k.baseY) * k.axisY + (px - k.baseX) * k.axisX;
    const ProfileValue profile = StyleProfile<S>(t);
    if (!profile.bent) {
        CopyLayerPixel(k.sampling.src, cx, cy, out);
        return PF_Err_NONE;
    }
    const PF_Fixed srcX = FixedPosition((px + profile.y * k.shiftX) * k.fixedPerUnitX);
    const PF_Fixed srcY = FixedPosition((py - profile.y * k.shiftY) * k.fixedPerUnitY);
    if constexpr (S == Sharp) {
        return SampleSource(k, srcX, srcY, k.sampling, out);
    } else {
        PF_SampPB box = k.sampling;
        if (k.highQuality) HighQualityBox(k, ProfileChange<S>(t, profile.y, k.profileStep), box);
        return SampleSource(k, srcX, srcY, box, out);
    }
}

inline constexpr PF_IteratePixel8Func BendKernel8 = &StyleKernel<PF_Pixel, Bend>;
inline constexpr PF_IteratePixel8Func WavelinKernel8 = &StyleKernel<PF_Pixel, Wavelin>;
inline constexpr PF_IteratePixel8Func SharpKernel8 = &StyleKernel<PF_Pixel, Sharp>;
inline constexpr PF_IteratePixel8Func BoxerKernel8 = &StyleKernel<PF_Pixel, Boxer>;

inline constexpr PF_IteratePixel16Func BendKernel16 = &StyleKernel<PF_Pixel16, Bend>;
inline constexpr PF_IteratePixel16Func WavelinKernel16 = &StyleKernel<PF_Pixel16, Wavelin>;
inline constexpr PF_IteratePixel16Func SharpKernel16 = &StyleKernel<PF_Pixel16, Sharp>;
inline constexpr PF_IteratePixel16Func BoxerKernel16 = &StyleKernel<PF_Pixel16, Boxer>;

inline constexpr PF_IteratePixelFloatFunc BendKernelFloat = &StyleKernel<PF_PixelFloat, Bend>;
inline constexpr PF_IteratePixelFloatFunc WavelinKernelFloat = &StyleKernel<PF_PixelFloat, Wavelin>;
inline constexpr PF_IteratePixelFloatFunc SharpKernelFloat = &StyleKernel<PF_PixelFloat, Sharp>;
inline constexpr PF_IteratePixelFloatFunc BoxerKernelFloat = &StyleKernel<PF_PixelFloat, Boxer>;

}  // namespace curvix

#endif
