// The effect as users run it: loaded from its module, driven through
// MainEntry by the reference host, on the benchmark's frame.
#ifndef CURVIX_BENCH_EFFECT_BENCH_H
#define CURVIX_BENCH_EFFECT_BENCH_H

#include <memory>
#include <string>

#include "bench/figures.h"
#include "bench/scene.h"

namespace curvix::bench {

class EffectRig;

// Loads the module and sets up the hosts every effect figure renders on.
// Null and a message when the module does not load or set up.
std::shared_ptr<EffectRig> MakeEffectRig(const Scene &scene, int allCores, std::string *error);

// The output box the effect's frame set-up asks for on the scene.
OutputBox EffectOutputBox(EffectRig &rig);

// Every style, 8 and 16 bit, high and draft quality, on 1 thread and on all
// cores; the same with a sampler that only writes a constant, so the
// kernels' and the iteration's share shows apart from the host's sampling;
// the host's copy of the layer and the render of a frame that bends nothing.
void RegisterEffect(Figures &figures, const std::shared_ptr<EffectRig> &rig);

// Sharp on a Base-Top axis of 8 pixels of the 4K layer: a box of 291 x 0.5
// pixels for every bent pixel, and the host's running-sum table built for the
// render; next to the scene's Sharp render, whose boxes are 2 x 0.5 pixels.
void RegisterShortAxis(Figures &figures, const std::shared_ptr<EffectRig> &rig);

// The host's sampler alone, at box radii from the half-pixel box up to the
// widest the field holds, so that its cost per box shows apart from the box's
// size.
void RegisterHostSampling(Figures &figures, const std::shared_ptr<EffectRig> &rig);

// Frame set-up alone, of a 64 x 64 and of a 30000 x 30000 layer.
void RegisterFrameSetup(Figures &figures, const std::shared_ptr<EffectRig> &rig);

}  // namespace curvix::bench

#endif
