// curvix_bench: the effect as users run it, beside the limit and the peers,
// in one run so that every ratio compares figures taken on the same machine
// at the same time.
//
//   curvix_bench [--quick] [Google Benchmark flags]
//
// --quick renders a small frame once per figure, so the test command can run
// it to keep the benchmark working; its figures mean nothing. (The benchmark
// runs itself as --render-once W H for the memory figures of the sizes.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/effect_bench.h"
#include "bench/figures.h"
#include "bench/peers.h"
#include "bench/scene.h"
#include "bench/sequence.h"
#include "bench/sizes.h"

namespace curvix::bench {
namespace {

struct FrameSize {
    A_long width;
    A_long height;
};
inline constexpr FrameSize kFullFrame = {3840, 2160};
inline constexpr FrameSize kQuickFrame = {480, 270};

// Where the full run's defaults come from; flags given on the command line
// come later and win. The repetitions of all figures are shuffled together,
// so that a minute in which the machine is busy with something else spreads
// over every figure instead of spoiling the few measured then, and the
// ratios between figures keep their meaning.
const char *const kFullDefaults[] = {
    "--benchmark_repetitions=5", "--benchmark_display_aggregates_only=true",
    "--benchmark_min_time=0.3", "--benchmark_enable_random_interleaving=true"};
const char *const kQuickDefaults[] = {"--benchmark_repetitions=1", "--benchmark_min_time=0.001"};

int Run(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], kRenderOnceFlag) == 0) {
        return RenderOnce(A_long(std::atol(argv[2])), A_long(std::atol(argv[3])));
    }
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
    std::string error;
    std::shared_ptr<EffectRig> rig = MakeEffectRig(scene, allCores, &error);
    if (!rig) {
        std::fprintf(stderr, "curvix_bench: %s\n", error.c_str());
        return 1;
    }
    const OutputBox box = EffectOutputBox(*rig);
    if (box.width <= 0 || box.height <= 0) {
        std::fprintf(stderr, "curvix_bench: the effect's frame set-up failed\n");
        return 1;
    }
    std::printf("layer %d x %d, output %d x %d, origin (%d, %d), %d cores\n", scene.width,
                scene.height, box.width, box.height, box.originX, box.originY, allCores);

    Figures figures;
    RegisterLimits(figures, scene);
    RegisterPeers(figures, scene, box, allCores);
    RegisterEffect(figures, rig);
    RegisterShortAxis(figures, rig);
    RegisterHostSampling(figures, rig);
    RegisterFrameSetup(figures, rig);
    std::string noSizes;
    std::shared_ptr<SizesRig> sizes = MakeSizesRig(quick, allCores, &noSizes);
    if (sizes)
        RegisterSizes(figures, sizes);
    else
        std::printf("no size figures: %s\n", noSizes.c_str());
    std::string noSequence;
    std::shared_ptr<SequenceRig> sequence = MakeSequenceRig(quick, &noSequence);
    if (sequence)
        RegisterSequence(figures, sequence);
    else
        std::printf("no sequence figures: %s\n", noSequence.c_str());

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(figures.all(), reporter.medians());
    PrintGoals(reporter.medians(), allCores);
    if (sizes) PrintSizeGoals(reporter.medians(), *sizes);
    if (sequence) PrintSequenceGoals(reporter.medians(), *sequence);
    if (quick)
        std::printf("\n--quick: a small frame, each figure once; these ratios mean nothing.\n");
    return 0;
}

}  // namespace
}  // namespace curvix::bench

int main(int argc, char **argv) {
    return curvix::bench::Run(argc, argv);
}
