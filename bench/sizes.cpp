/*
 * Renders one scene at four layer sizes through the effect module and checks that time and memory
 * per output pixel stay level as the frame grows. The rig loads the module and gives each size a
 * host, a layer and an output box, which the timed renders reuse. Peak memory comes from fresh
 * processes that start this same program for a single render. The report joins the medians with
 * those peaks and fits a line to part the fixed memory from the memory that grows.
 */
#include "bench/sizes.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/scene.h"
#include "refhost/host.h"

namespace curvix::bench {

// Can be moved but not copied, because it owns its host. The box is filled from the effect's frame
// set-up and gives the pixel count that the per-pixel figures divide by.
struct SizeCase {
    A_long width = 0, height = 0;
    OutputBox box;
    std::unique_ptr<refhost::Host> host;
    refhost::World layer;
    int64_t peakBytes = 0;  // one render's, in a process of its own

    // Widened to 64 bits before multiplying, so a large box cannot overflow.
    int64_t OutputPixels() const { return int64_t(box.width) * box.height; }
    std::string Label() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// Members are destroyed in reverse order, so the hosts go before the module they were built on.
// The module has to stay declared above the sizes.
struct SizesRig {
    std::unique_ptr<refhost::Module> module;
    int threads = 1;
    std::vector<SizeCase> sizes;
    std::string dir;  // where the memory runs write their peaks
    ~SizesRig() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

namespace {

// The order matters: the goals compare the entry at index 1 with the last one, and the line fit
// needs sizes that differ.
constexpr A_long kSizes[][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}, {7680, 4320}};
// All the sizes divide by 10 exactly and keep their shape, for example 7680 x 4320 becomes 768 x
// 432.
constexpr A_long kQuickDivisor = 10;

// The host of one size: the scene's values for that size, Bend.
std::unique_ptr<refhost::Host> SceneHost(refhost::Module &module, const Scene &scene, int threads,
                                         std::string *error) {
    refhost::HostOptions options;
    options.threads = threads;
    options.keepLedger = false;
    auto host = std::make_unique<refhost::Host>(module, options);
    // Global set-up runs before parameter set-up, and both before the parameters are looked up by
    // name below.
    if (host->GlobalSetup() != PF_Err_NONE || host->ParamsSetup() != PF_Err_NONE) {
        *error = "the module's global or parameter set-up failed";
        return nullptr;
    }
    refhost::ParamStore &p = host->params();
    // The chain stops at the first value that cannot be set, so a later call cannot overwrite its
    // error.
    const bool set =
        p.Set(p.IndexOf("Amount"), scene.amount, error) &&
        p.Set(p.IndexOf("Adjust To Distance"), scene.adjustToDistance ? 1.0 : 0.0, error) &&
        p.Set(p.IndexOf("Base"), refhost::ParamValue{scene.baseX, scene.baseY}, error) &&
        p.Set(p.IndexOf("Top"), refhost::ParamValue{scene.topX, scene.topY}, error) &&
        p.Set(p.IndexOf("Style"), double(Bend), error);
    return set ? std::move(host) : nullptr;
}

refhost::World SceneLayer(const Scene &scene) {
    refhost::World layer(scene.width, scene.height, refhost::Depth::Eight);
    FillLayer8(layer.effectWorld().data, layer.effectWorld().rowbytes, scene.width, scene.height);
    return layer;
}

// Frame set-up, the timed renders and the single memory render share this request, so the output
// box and the figures describe the same work.
refhost::RenderRequest HighQuality() {
    refhost::RenderRequest request;
    request.quality = PF_Quality_HI;
    request.depth = refhost::Depth::Eight;
    return request;
}

// Also the key under which the report finds the median, so registering and printing have to pass
// the same thread count.
std::string SizeName(const SizeCase &c, int threads) {
    return "sizes/" + c.Label() + "/bend/8bit/high/" + ThreadsLabel(threads);
}

// Where the least-squares line through (x, y) meets x = 0, and its slope.
struct Line {
    double intercept = 0.0, slope = 0.0;
};

// For x of 1, 2, 3 and y of 12, 14, 16 the sums are 6, 42, 14 and 88, which gives a slope of 12 /
// 6 = 2 and an intercept of 30 / 3 = 10. At least two different x are needed, or the divisor is
// zero.
Line Fit(const std::vector<double> &x, const std::vector<double> &y) {
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i], sy += y[i], sxx += x[i] * x[i], sxy += x[i] * y[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {(sy - slope * sx) / n, slope};
}

void PrintRatioGoal(const std::string &what, double ratio, double bound) {
    std::printf("%-58s %8.2f  <= %5.2f  %s\n", what.c_str(), ratio, bound,
                ratio <= bound ? "met" : "NOT met");
}

}  // namespace

// Returns null as soon as a step fails. What was built so far is released with the rig, whose
// folder name is still empty until the end.
std::shared_ptr<SizesRig> MakeSizesRig(bool quick, int allCores, std::string *why) {
    auto rig = std::make_shared<SizesRig>();
    rig->module = refhost::Module::Load(CURVIX_MODULE_PATH, why);
    if (!rig->module) return nullptr;
    rig->threads = allCores;
    for (const auto &size : kSizes) {
        SizeCase c;
        c.width = quick ? size[0] / kQuickDivisor : size[0];
        c.height = quick ? size[1] / kQuickDivisor : size[1];
        const Scene scene = MakeScene(c.width, c.height);
        c.host = SceneHost(*rig->module, scene, allCores, why);
        if (!c.host) return nullptr;
        c.layer = SceneLayer(scene);
        // This set-up call serves to learn the output size and origin; the timed renders go
        // through Render instead.
        std::unique_ptr<refhost::CallFrame> frame =
            c.host->MakeFrame(PF_Cmd_FRAME_SETUP, &c.layer, HighQuality());
        if (c.host->Dispatch(PF_Cmd_FRAME_SETUP, *frame) != PF_Err_NONE) {
            *why = "the effect's frame set-up failed at " + c.Label();
            return nullptr;
        }
        c.box = {frame->out_data.width, frame->out_data.height, frame->out_data.origin.h,
                 frame->out_data.origin.v};
        // The frame was made with a pointer to c.layer, so its results are read before c is moved
        // into the rig.
        rig->sizes.push_back(std::move(c));
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "curvix-sizes-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        *why = "no folder for the memory runs";
        return nullptr;
    }
    rig->dir = pattern;
    return rig;
}

void RegisterSizes(Figures &figures, const std::shared_ptr<SizesRig> &rig) {
    for (size_t i = 0; i < rig->sizes.size(); ++i) {
        // Captures the index and the shared rig, so the host and the layer stay alive for as long
        // as the timing function does.
        figures.Add(SizeName(rig->sizes[i], rig->threads), 0, 0, [rig, i](benchmark::State &state) {
            SizeCase &c = rig->sizes[i];
            for (auto _ : state) {
                const refhost::RenderResult r = c.host->Render(c.layer, HighQuality());
                if (r.err != PF_Err_NONE || !r.output) {
                    state.SkipWithError(("render failed: " + r.error).c_str());
                    return;
                }
                // Makes the output count as used, so that the compiler cannot treat the render's
                // result as dead.
                benchmark::DoNotOptimize(r.output->effectWorld().data);
            }
        });
    }
}

void PrintSizeGoals(const Medians &medians, SizesRig &rig) {
    // Start-up: the same process around a render of 16 x 16 pixels.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A process's peak never falls, so sizes rendered in one process would each show the largest
    // so far; each gets its own. The path read from /proc/self/exe is absolute and so holds in
    // whatever folder the child runs.
    const auto once = [&](A_long w, A_long h) {
        return RunChild({self, kRenderOnceFlag, std::to_string(w), std::to_string(h)}, rig.dir);
    };
    const ChildRun start = once(16, 16);
    bool ok = start.ok;
    std::vector<double> pixels, above;
    for (SizeCase &c : rig.sizes) {
        const ChildRun run = once(c.width, c.height);
        // A failure is remembered and the loop goes on, which keeps the two vectors in step with
        // the sizes.
        ok = ok && run.ok;
        c.peakBytes = run.peakBytes;
        pixels.push_back(double(c.OutputPixels()));
        above.push_back(double(run.peakBytes - start.peakBytes));
    }
    if (!ok) {
        std::printf("\nthe memory runs of the sizes failed; no memory figures\n");
        return;
    }
    // The intercept is memory beyond start-up that does not depend on the frame, and the slope is
    // bytes per output pixel.
    const Line line = Fit(pixels, above);
    std::printf("\n%s, output pixels, time and memory per output pixel (%d threads)\n",
                "the scene's Bend, 8-bit, high quality, by layer size", rig.threads);
    std::printf("%-12s %14s %12s %14s %14s %14s\n", "layer", "output", "median ms", "ns a pixel",
                "B a pixel", "scaling B/px");
    std::vector<double> timePerPixel, scalingPerPixel;
    for (size_t i = 0; i < rig.sizes.size(); ++i) {
        const SizeCase &c = rig.sizes[i];
        const auto m = medians.find(SizeName(c, rig.threads));
        // A median of 0.02 s over 10,000,000 pixels is 2 ns a pixel. A missing median becomes 0,
        // which the time goal below takes as absent.
        const double ns = m == medians.end() ? 0.0 : m->second * 1e9 / pixels[i];
        timePerPixel.push_back(ns);
        // The fixed part is removed first, or it would make small frames look costlier per pixel.
        // With 50 MB above start-up, 10 MB of it fixed, and 10 million pixels, this is 4 bytes
        // where the plain quotient is 5.
        scalingPerPixel.push_back((above[i] - line.intercept) / pixels[i]);
        std::printf("%-12s %7d x %-5d %12.3f %14.3f %14.2f %14.2f\n", c.Label().c_str(),
                    c.box.width, c.box.height, m == medians.end() ? 0.0 : m->second * 1e3, ns,
                    above[i] / pixels[i], scalingPerPixel.back());
    }
    std::printf(
        "start-up (a 16 x 16 render): %.1f MiB; the part that does not grow with the "
        "frame: %.1f MiB; the part that does: %.2f bytes an output pixel\n",
        MiB(start.peakBytes), line.intercept / double(1 << 20), line.slope);

    std::printf("\n%-58s %8s  %8s\n", "goal", "ratio", "bound");
    // Index 1 is the 1920 x 1080 entry of kSizes, or its tenth in a quick run.
    const size_t hd = 1, largest = rig.sizes.size() - 1;
    // Both medians must exist, since one is the divisor and the other would give a false ratio of
    // 0.
    if (timePerPixel[hd] > 0.0 && timePerPixel[largest] > 0.0) {
        PrintRatioGoal(
            "time per output pixel, " + rig.sizes[largest].Label() + " / " + rig.sizes[hd].Label(),
            timePerPixel[largest] / timePerPixel[hd], 1.2);
    }
    // A ratio near 1 means memory grows in step with the output pixels. The bound allows 10
    // percent more per pixel at the largest size.
    PrintRatioGoal("scaling memory per output pixel, " + rig.sizes[largest].Label() + " / " +
                       rig.sizes[hd].Label(),
                   scalingPerPixel[largest] / scalingPerPixel[hd], 1.1);
}

// The body of the child process whose peak is measured. It builds the scene, host, layer and
// request with the same helpers as the timed renders, and returns 0 only when the render succeeded
// and gave an output. Error texts are dropped, so the parent learns of a failure from the status
// alone.
int RenderOnce(A_long width, A_long height) {
    std::string error;
    auto module = refhost::Module::Load(CURVIX_MODULE_PATH, &error);
    if (!module) return 1;
    const Scene scene = MakeScene(width, height);
    auto host = SceneHost(*module, scene, 0, &error);
    if (!host) return 1;
    const refhost::World layer = SceneLayer(scene);
    const refhost::RenderResult r = host->Render(layer, HighQuality());
    return r.err == PF_Err_NONE && r.output ? 0 : 1;
}

}  // namespace curvix::bench
