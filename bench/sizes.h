// The effect at four frame sizes, 1280 x 720 to 7680 x 4320 (a tenth of each
// for --quick): the scene's Bend at high quality, 8-bit, on all cores. Time
// per output pixel from the timed figures; peak memory from one render at
// each size in a process of its own, above that process's start-up, split by
// a straight line through the four sizes into a part that does not grow with
// the frame and one that does.
#ifndef CURVIX_BENCH_SIZES_H
#define CURVIX_BENCH_SIZES_H

#include <memory>
#include <string>

#include "bench/figures.h"
#include "host/effect_api.h"

namespace curvix::bench {

struct SizesRig;

// Null, and why, when the module does not load or the effect's frame set-up
// fails at some size.
std::shared_ptr<SizesRig> MakeSizesRig(bool quick, int allCores, std::string *why);

void RegisterSizes(Figures &figures, const std::shared_ptr<SizesRig> &rig);

// The memory runs, the table of both figures per output pixel, and the goals.
void PrintSizeGoals(const Medians &medians, SizesRig &rig);

// A memory run's own work: one render of the scene at width x height, in
// the process the benchmark starts for it. 0 when it rendered.
int RenderOnce(A_long width, A_long height);

// The argument that makes curvix_bench a memory run: --render-once W H.
inline constexpr char kRenderOnceFlag[] = "--render-once";

}  // namespace curvix::bench

#endif
