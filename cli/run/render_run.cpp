#include "cli/run/render_run.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "cli/cli_error.h"
#include "cli/io/interrupt.h"
#include "cli/io/output_claim.h"
#include "cli/io/path_checks.h"
#include "cli/io/pending_file.h"
#include "cli/run/host_render.h"
#include "cli/run/progress.h"
#include "cli/run/report.h"

namespace curvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// An input sequence's layers, each kept for the next frame read once its
// render is done: one per frame under way rather than a fresh mapping of the
// system's for every frame.
class SpareLayers {
public:
    refhost::World Take(int width, int height, refhost::Depth depth) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!layers_.empty()) {
                refhost::World layer = std::move(layers_.back());
                layers_.pop_back();
                return layer;
            }
        }
        return refhost::World(width, height, depth, refhost::World::AsTouched{});
    }
    void GiveBack(refhost::World layer) {
        std::lock_guard<std::mutex> lock(mutex_);
        layers_.push_back(std::move(layer));
    }

private:
    std::mutex mutex_;
    std::vector<refhost::World> layers_;
};

// The layer's file, opened again for its pixels, must still be what the plan
// read the header of.
void CheckUnchanged(const InputImage &image, const PlannedFrame &frame, const RenderPlan &plan) {
    if (image.width() != plan.layerWidth || image.height() != plan.layerHeight) {
        ThrowFailure((plan.inputSequence ? InputRole(frame) : std::string("INPUT")) + " '" +
                     frame.input + "' changed while the run went on");
    }
}

}  // namespace

int RunRenderPlan(const RenderPlan &plan, front::Effect &effect, Clock::time_point runStart) {
    // Before anything is read: no other run writes these names while this
    // one does, what a killed run left for them is put right, and the
    // journal is on disk before the first temporary.
    std::vector<std::string> replaced;
    for (const PlannedFrame &frame : plan.frames) replaced.push_back(WrittenThrough(frame.output));
    if (plan.reportToFile()) replaced.push_back(WrittenThrough(*plan.reportPath));
    // A quiet run waits without a word: waiting is no error.
    const OutputClaim claim(replaced, plan.waitForNames, !plan.quiet);

    const refhost::Depth depth = plan.writing.depth;
    const size_t count = plan.frames.size();
    std::vector<std::string> outputs;
    outputs.reserve(count);
    for (const PlannedFrame &frame : plan.frames) outputs.push_back(frame.output);
    RunProgress progress(ChosenProgressStyle(plan.quiet, plan.progressLines, STDERR_FILENO),
                         STDERR_FILENO, std::move(outputs), InterruptWatch().rows);

    std::optional<refhost::World> stillLayer;
    if (!plan.inputSequence) {
        if (count == 1) progress.Reading(0);
        InputImage still(plan.input);
        CheckUnchanged(still, plan.frames.front(), plan);
        stillLayer = still.ReadWorld(depth, PixelRoute::Direct, [&](int64_t done, int64_t total) {
            if (count == 1) progress.Reading(0, done, total);
        });
    }

    // Filled by whichever thread makes each frame; the files are committed in
    // frame order.
    std::vector<std::optional<PendingFile>> written(count);
    std::vector<FrameRecord> records(count);
    SpareLayers spares;
    const auto makeFrame = [&](size_t i) {
        ThrowIfInterrupted();
        const PlannedFrame &frame = plan.frames[i];
        std::optional<refhost::World> ownLayer;
        if (plan.inputSequence) {
            progress.Reading(i);
            InputImage image(frame.input, InputRole(frame));
            CheckUnchanged(image, frame, plan);
            ownLayer.emplace(spares.Take(plan.layerWidth, plan.layerHeight, depth));
            image.ReadInto(*ownLayer, PixelRoute::Direct,
                           [&](int64_t done, int64_t total) { progress.Reading(i, done, total); });
        }
        const refhost::World &layer = ownLayer ? *ownLayer : *stillLayer;
        const PF_Rect filled = refhost::KeptOutputArea(frame.setup);
        progress.Rendering(i, filled.bottom - filled.top);
        RenderedFrame rendered =
            RenderSetUpFrame(effect, layer, frame.setup, plan.outputRoomBytes, frame.what);
        if (ownLayer) spares.GiveBack(std::move(*ownLayer));
        progress.Writing(i);
        // The output buffer on the frame's canvas: where layer pixel (0, 0)
        // lies in each. The bands counted are the file's, written and read
        // back.
        const Canvas &canvas = frame.canvas;
        written[i] = WriteImageBeside(
            frame.output,
            WindowOf(rendered.output, rendered.originX - canvas.layerX,
                     rendered.originY - canvas.layerY, canvas.width, canvas.height),
            plan.writing, [&](int64_t done, int64_t total) { progress.Writing(i, done, total); });
        records[i] = {
            &frame,
            StyleNameAt(effect.host->params(), frame.time, plan.layerWidth, plan.layerHeight),
            frame.setupMs + rendered.renderMs};
        progress.Written(i);
    };
    RunInFlight(count, plan.framesInFlight, makeFrame);
    progress.Finish();
    ThrowIfInterrupted();
    PendingSequence pending;
    for (std::optional<PendingFile> &file : written) pending.Add(std::move(*file));

    std::string report;
    if (plan.reportPath) {
        report = ReportText(plan, records, effect, MillisecondsSince(runStart));
    }
    // Nothing has replaced anything yet. A report on stdout goes first, since
    // it cannot be taken back; then every file at once, the report last.
    if (plan.reportPath && !plan.reportToFile()) WriteToStandardOutput(report, "the report");
    if (plan.reportToFile()) pending.Add(WriteTextBeside(*plan.reportPath, report));
    pending.Commit();
    ThrowIfInterruptedAfterCommit();

    if (!plan.quiet && (!plan.reportPath || plan.reportToFile())) {
        WriteToStandardOutputAfterCommit(SummaryText(plan, records, MillisecondsSince(runStart)),
                                         "the summary");
    }
    return 0;
}

void PrintPlan(const RenderPlan &plan, bool canvas, bool frames) {
    // Whatever can refuse the print does so before a byte of it is out.
    std::string text = canvas ? CanvasText(OneCanvas(plan)) + "\n" : "";
    if (!frames) return WriteToStandardOutput(text, "the canvas");
    // Each name ends in a NUL, which no file name holds, so that any name
    // comes through; they go out a block at a time, however many.
    constexpr size_t kBlock = size_t(1) << 20;
    const int64_t count = FrameCount(plan.span);
    for (int64_t i = 0; i < count; ++i) {
        text += OutputName(plan.span, i);
        text += '\0';
        if (text.size() >= kBlock || i + 1 == count) {
            WriteToStandardOutput(text, "the frames' names");
            text.clear();
        }
    }
}

int RunRender(const Options &options, front::Effect &effect, const PixelBudget &budget) {
    const Clock::time_point runStart = Clock::now();
    const RenderPlan plan = PlanRender(options, effect, budget);
    if (options.PlanOnly()) {
        PrintPlan(plan, options.printCanvas, options.printFrames);
        return 0;
    }
    return RunRenderPlan(plan, effect, runStart);
}

}  // namespace curvix::cli
