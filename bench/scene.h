// The frame every figure of the benchmark is measured on: one layer, one
// bend, and the pixels both the effect and its peers start from.
#ifndef CURVIX_BENCH_SCENE_H
#define CURVIX_BENCH_SCENE_H

#include <cstddef>
#include <cstdint>

#include "geometry/bend_model.h"
#include "host/effect_api.h"
#include "params/bend_params.h"

namespace curvix::bench {

// Base and Top are fractions of the layer, so the quick frame bends the same
// way as the 4K one: on 3840 x 2160 they are (1920, 1620) and (1920, 540).
inline constexpr double kBaseAcross = 0.5;
inline constexpr double kBaseDown = 0.75;
inline constexpr double kTopAcross = 0.5;
inline constexpr double kTopDown = 0.25;
inline constexpr double kAmount = 100.0;

struct Scene {
    A_long width = 0;
    A_long height = 0;
    double baseX = 0.0, baseY = 0.0;  // layer pixels
    double topX = 0.0, topY = 0.0;
    double amount = kAmount;
    bool adjustToDistance = false;
};

Scene MakeScene(A_long width, A_long height);

// The values as the host hands them to the effect at full resolution.
BendParams SceneParams(const Scene &scene, BendStyle style);
BendGeometry SceneGeometry(const Scene &scene, BendStyle style);

// Where the bent layer lands: the output buffer and the output column and row
// of layer pixel (0, 0).
struct OutputBox {
    A_long width = 0;
    A_long height = 0;
    A_long originX = 0;
    A_long originY = 0;
};

// Premultiplied ARGB with detail at every scale, a soft-edged hole and a
// half-transparent band, so that no sampler can take a shortcut on flat
// colour or on opaque pixels only. Sixteen-bit channels run 0 ... 32768.
void FillLayer8(void *data, ptrdiff_t rowbytes, A_long width, A_long height);
void FillLayer16(void *data, ptrdiff_t rowbytes, A_long width, A_long height);

}  // namespace curvix::bench

#endif
