#include "cli/run/render_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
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

// Redraws the bar while a frame renders. The host counts the rows it
// iterates; against the output's rows that is how far the render has got.
class FrameTicker {
public:
    FrameTicker(ProgressBar &bar, double begin, double span, int expectedRows, std::string detail)
        : bar_(bar),
          begin_(begin),
          span_(span),
          expected_(std::max(1, expectedRows)),
          detail_(std::move(detail)),
          start_(InterruptWatch().rows.load()) {
        if (bar_.enabled()) thread_ = std::thread([this] { Run(); });
    }
    ~FrameTicker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    FrameTicker(const FrameTicker &) = delete;
    FrameTicker &operator=(const FrameTicker &) = delete;

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(150), [this] { return done_; })) {
            const double within = double(InterruptWatch().rows.load() - start_) / expected_;
            bar_.Set(begin_ + span_ * std::min(within, 0.99), detail_);
        }
    }

    ProgressBar &bar_;
    double begin_, span_;
    int expected_;
    std::string detail_;
    int64_t start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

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
    const OutputClaim claim(replaced, plan.waitForNames);

    const refhost::Depth depth = plan.writing.depth;
    std::optional<refhost::World> stillLayer;
    if (!plan.inputSequence) {
        InputImage still(plan.input);
        CheckUnchanged(still, plan.frames.front(), plan);
        stillLayer = still.ReadWorld(depth);
    }

    const size_t count = plan.frames.size();
    const bool single = count == 1;
    const bool bigFrame = int64_t(plan.layerWidth) * plan.layerHeight >= 4'000'000;
    ProgressBar bar(StderrIsTerminal() && (!single || bigFrame), "curvix-render");

    // Filled by whichever thread makes each frame; the files are committed in
    // frame order.
    std::vector<std::optional<PendingFile>> written(count);
    std::vector<FrameRecord> records(count);
    std::atomic<size_t> finished{0};
    SpareLayers spares;
    const auto makeFrame = [&](size_t i) {
        ThrowIfInterrupted();
        const PlannedFrame &frame = plan.frames[i];
        std::optional<refhost::World> ownLayer;
        if (plan.inputSequence) {
            InputImage image(frame.input, InputRole(frame));
            CheckUnchanged(image, frame, plan);
            ownLayer.emplace(spares.Take(plan.layerWidth, plan.layerHeight, depth));
            image.ReadInto(*ownLayer);
        }
        const refhost::World &layer = ownLayer ? *ownLayer : *stillLayer;
        RenderedFrame rendered;
        if (single) {
            // Half of the bar is the render, half the writing, which for
            // large PNGs takes the longer.
            FrameTicker ticker(bar, 0.0, 0.5, frame.setup.height, "rendering");
            rendered =
                RenderSetUpFrame(effect, layer, frame.setup, plan.outputRoomBytes, frame.what);
        } else {
            rendered =
                RenderSetUpFrame(effect, layer, frame.setup, plan.outputRoomBytes, frame.what);
        }
        if (ownLayer) spares.GiveBack(std::move(*ownLayer));
        if (single) bar.Set(0.5, "writing " + frame.output);
        const BandProgress writing = [&](int64_t done, int64_t total) {
            if (single)
                bar.Set(0.5 + 0.5 * double(done) / double(total), "writing " + frame.output);
        };
        written[i] = WriteImageBeside(frame.output, RowsOf(rendered.output), plan.writing, writing);
        records[i] = {
            &frame,
            StyleNameAt(effect.host->params(), frame.time, plan.layerWidth, plan.layerHeight),
            frame.setupMs + rendered.renderMs};
        const size_t done = ++finished;
        bar.Set(double(done) / double(count),
                single ? ""
                       : std::to_string(done) + " of " + std::to_string(count) + " frames written");
    };
    RunInFlight(count, plan.framesInFlight, makeFrame);
    bar.Clear();
    ThrowIfInterrupted();
    PendingSequence pending;
    for (std::optional<PendingFile> &file : written) pending.Add(std::move(*file));

    std::string report;
    if (plan.reportPath) {
        report =
            ReportText(plan, records, effect,
                       std::chrono::duration<double, std::milli>(Clock::now() - runStart).count());
    }
    // Nothing has replaced anything yet. A report on stdout goes first, since
    // it cannot be taken back; then every file at once, the report last.
    if (plan.reportPath && !plan.reportToFile()) WriteToStandardOutput(report, "the report");
    if (plan.reportToFile()) pending.Add(WriteTextBeside(*plan.reportPath, report));
    pending.Commit();
    ThrowIfInterruptedAfterCommit();

    if (!plan.reportPath || plan.reportToFile()) {
        WriteToStandardOutputAfterCommit(SummaryText(plan, records), "the summary");
    }
    return 0;
}

int RunRender(const Options &options, front::Effect &effect, const PixelBudget &budget) {
    const Clock::time_point runStart = Clock::now();
    const RenderPlan plan = PlanRender(options, effect, budget);
    return RunRenderPlan(plan, effect, runStart);
}

}  // namespace curvix::cli
