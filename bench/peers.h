// What a user would reach for instead of the effect to bend an image in code,
// on the same frame and the same inverse map, and the limit every figure is
// held against.
#ifndef CURVIX_BENCH_PEERS_H
#define CURVIX_BENCH_PEERS_H

#include "bench/figures.h"
#include "bench/scene.h"

namespace curvix::bench {

// memcpy of the layer's pixels at each depth.
void RegisterLimits(Figures &figures, const Scene &scene);

// cv::remap (bilinear, transparent outside), with its map built inside the
// timed region and prebuilt; ImageBufAlgo::st_warp on the prebuilt map. The
// output box is the one the effect's frame set-up asks for, so every peer
// writes the same pixels the effect does.
void RegisterPeers(Figures &figures, const Scene &scene, const OutputBox &box, int allCores);

}  // namespace curvix::bench

#endif
