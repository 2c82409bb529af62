// The effect's own box filter, for the bent pixels of float worlds.
//
// Coordinates: layer pixel (i, j) is the unit square centred on (i, j).
#ifndef CURVIX_RENDER_FLOAT_BOX_FILTER_H
#define CURVIX_RENDER_FLOAT_BOX_FILTER_H

#include <cstdint>
#include <vector>

#include "host/effect_api.h"
#include "params/bend_params.h"
#include "render/kernel_context.h"

namespace curvix {

// Float worlds get no host sampler, so their bent pixels go through the
// effect's own filter with the host's meaning: at high quality the average of
// the box around (x, y), each radius at least half a pixel, each pixel
// weighted by its overlap and the outside counting as transparent black,
// unrounded; otherwise the nearest pixel. A channel value that is not a
// finite number counts as 0 in a box, so that it cannot spread over the box's
// worth of output, nor into the running sums.
//
// A box that meets at most kFloatDirectPixels of the layer is summed pixel by
// pixel; a bigger one is read from the layer's running sums when the render
// has them, at a cost that does not grow with the box.
inline constexpr int64_t kFloatDirectPixels = int64_t{1} << 16;

// G(a, b) for the lattice points 0 <= a <= width, 0 <= b <= height: each
// channel summed over the pixels (i, j) with i < a and j < b, in double.
struct FloatBoxSums {
    int64_t width = 0, height = 0;
    std::vector<double> sums;  // ((b * (width + 1)) + a) * 4 + channel
};

// Whether a render of this context can hand the filter a box that meets more
// than kFloatDirectPixels of a width x height layer.
bool FloatBoxesNeedSums(const KernelContext &k, BendStyle style, A_long width, A_long height);

// The running sums of a layer with pixels; false, and nothing built, for one
// without. Throws std::bad_alloc when there is no room for them.
bool BuildFloatBoxSums(const PF_EffectWorld &src, FloatBoxSums &sums);

void SampleFloat(const PF_EffectWorld *src, PF_Fixed x, PF_Fixed y, const PF_SampPB &box,
                 bool highQuality, const FloatBoxSums *sums, PF_PixelFloat *out);

}  // namespace curvix

#endif
