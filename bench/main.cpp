// curvix_bench: the effect as users run it, beside the limit and the peers,
// in one run so that every ratio compares figures taken on the same machine
// at the same time.
//
//   curvix_bench [--quick] [Google Benchmark flags]
//
// --quick renders a small frame once per figure, so the test command can run
// it to keep the benchmark working; its figures mean nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/peers.h"
#include "bench/scene.h"

namespace curvix::bench {
namespace {

struct FrameSize {
    A_long width;
    A_long height;
};
inline constexpr FrameSize kFullFrame = {3840, 2160};
inline constexpr FrameSize kQuickFrame = {480, 270};

// Where the full run's defaults come from; flags given on the command line
// come later and win.
const char *const kFullDefaults[] = {"--benchmark_repetitions=5",
                                     "--benchmark_display_aggregates_only=true",
                                     "--benchmark_min_time=0.3"};
const char *const kQuickDefaults[] = {"--benchmark_repetitions=1", "--benchmark_min_time=0.001"};

// The bounding box of the bent outline, from every pixel edge of the layer.
OutputBox OutlineBox(const Scene &scene) {
    const BendGeometry g = SceneGeometry(scene, Bend);
    double left = 0, top = 0, right = scene.width, bottom = scene.height;
    auto add = [&](double x, double y) {
        const MovedPoint p = BendPoint(g, x, y);
        left = p.x < left ? p.x : left;
        right = p.x > right ? p.x : right;
        top = p.y < top ? p.y : top;
        bottom = p.y > bottom ? p.y : bottom;
    };
    for (A_long x = 0; x <= scene.width; ++x) add(x, 0), add(x, scene.height);
    for (A_long y = 0; y <= scene.height; ++y) add(0, y), add(scene.width, y);
    OutputBox box;
    box.originX = A_long(-std::floor(left));
    box.originY = A_long(-std::floor(top));
    box.width = A_long(std::ceil(right)) + box.originX;
    box.height = A_long(std::ceil(bottom)) + box.originY;
    return box;
}

int Run(int argc, char **argv) {
    bool quick = false;
    std::vector<char *> args = {argv[0]};
    std::vector<char *> given;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            given.push_back(argv[i]);
    }
    for (const char *flag :
         quick ? std::vector<const char *>(std::begin(kQuickDefaults), std::end(kQuickDefaults))
               : std::vector<const char *>(std::begin(kFullDefaults), std::end(kFullDefaults)))
        args.push_back(const_cast<char *>(flag));
    args.insert(args.end(), given.begin(), given.end());
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    const FrameSize size = quick ? kQuickFrame : kFullFrame;
    const int allCores = int(std::thread::hardware_concurrency());
    const Scene scene = MakeScene(size.width, size.height);
    const OutputBox box = OutlineBox(scene);
    std::printf("layer %d x %d, output %d x %d, origin (%d, %d), %d cores\n", scene.width,
                scene.height, box.width, box.height, box.originX, box.originY, allCores);

    Figures figures;
    RegisterLimits(figures, scene);
    RegisterPeers(figures, scene, box, allCores);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(figures.all(), reporter.medians());
    return 0;
}

}  // namespace
}  // namespace curvix::bench

int main(int argc, char **argv) {
    return curvix::bench::Run(argc, argv);
}
