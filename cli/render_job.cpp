#include "cli/render_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "cli/cli_error.h"
#include "cli/frames_in_flight.h"
#include "cli/image_io.h"
#include "cli/interrupt.h"
#include "cli/number_text.h"
#include "cli/path_checks.h"
#include "cli/pending_file.h"
#include "cli/progress.h"
#include "cli/world_convert.h"

namespace curvix::cli {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", t);
    return text;
}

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

struct FrameJob {
    std::optional<int64_t> frame;  // sequences only
    double time = 0.0;
    std::string output;
    std::string input;  // the layer's file: INPUT, or this frame's of an input sequence
    std::string what;   // "at frame 3 (0.1 s)", for messages
    FrameExtent extent;
};

struct FrameRecord {
    const FrameJob *job = nullptr;
    std::string style;
    double renderMs = 0.0;
    bool ownInput = false;  // the frame's layer came from a file of its own
};

// "input frame 7", "frame 7": a sequence's files as messages name them.
std::string InputRole(const FrameJob &job) {
    return "input frame " + std::to_string(*job.frame);
}

// A run's still layer, or the first frame's of an input sequence: its size
// and depth, from the header alone.
struct LayerHeader {
    int width = 0;
    int height = 0;
    refhost::Depth depth = refhost::Depth::Eight;
};

// What a call left behind or broke, whatever it answered.
struct CallHealth {
    bool guardsIntact = true;
    int suitesLeftHeld = 0;
    int checkoutsLeftOut = 0;
};

void CheckHealth(const CallHealth &health, const std::string &what) {
    if (!health.guardsIntact) ThrowFailure("the effect wrote outside its worlds " + what);
    if (health.suitesLeftHeld > 0) {
        ThrowFailure("the effect left " + std::to_string(health.suitesLeftHeld) +
                     " host suite(s) acquired " + what);
    }
    if (health.checkoutsLeftOut > 0) {
        ThrowFailure("the effect left " + std::to_string(health.checkoutsLeftOut) +
                     " parameter(s) checked out " + what);
    }
}

Json FrameFields(const FrameRecord &r, const EffectSession &session, int layerW, int layerH) {
    const FrameJob &job = *r.job;
    Json fields;
    if (job.frame) fields["frame"] = *job.frame;
    if (r.ownInput) fields["input"] = job.input;
    fields["time"] = job.time;
    fields["output"] = job.output;
    fields["width"] = job.extent.width;
    fields["height"] = job.extent.height;
    fields["origin_x"] = job.extent.originX;
    fields["origin_y"] = job.extent.originY;
    fields["style"] = r.style;
    const refhost::ParamStore &store = session.host->params();
    auto value = [&](const char *option, PF_ParamType type) {
        int index = ParameterIndex(session, option, type);
        return index < 0 ? refhost::ParamValue{} : store.ValueAt(index, job.time, layerW, layerH);
    };
    fields["amount"] = value("amount", PF_Param_FIX_SLIDER).x;
    fields["adjust_to_distance"] = value("adjust-to-distance", PF_Param_CHECKBOX).x != 0.0;
    const refhost::ParamValue top = value("top", PF_Param_POINT);
    const refhost::ParamValue base = value("base", PF_Param_POINT);
    fields["top"] = {top.x, top.y};
    fields["base"] = {base.x, base.y};
    fields["render_ms"] = r.renderMs;
    return fields;
}

}  // namespace

void TimeBaseFor(const Rational &fps, refhost::RenderRequest &request) {
    // A thousand ticks a frame keeps --time precise to a millisecond or so
    // at any rate; rates given with large terms keep their own.
    int64_t scale = 1000;
    if (fps.num > INT32_MAX / scale || fps.den > INT32_MAX / scale) scale = 1;
    request.timeScale = A_u_long(fps.num * scale);
    request.timeStep = A_long(fps.den * scale);
}

FrameExtent FrameSetupOnly(EffectSession &session, int layerWidth, int layerHeight,
                           const refhost::RenderRequest &request, const std::string &what) {
    refhost::Host &host = *session.host;
    // The frame as Render would make it, but with a layer record of the
    // header's size and no pixels: frame set-up reads only the size.
    std::unique_ptr<refhost::CallFrame> frame =
        host.MakeFrame(PF_Cmd_FRAME_SETUP, nullptr, request);
    const int n = frame->downsample;
    const A_long w = A_long((int64_t(layerWidth) + n - 1) / n);
    const A_long h = A_long((int64_t(layerHeight) + n - 1) / n);
    frame->fullWidth = layerWidth;
    frame->fullHeight = layerHeight;
    frame->in_data.width = w;
    frame->in_data.height = h;
    frame->in_data.extent_hint = {0, 0, w, h};
    frame->out_data.width = w;
    frame->out_data.height = h;
    PF_LayerDef &layer = frame->paramDefs[0].u.ld;
    layer.width = w;
    layer.height = h;
    layer.extent_hint = {0, 0, w, h};
    const refhost::ParamStore &store = request.params != nullptr ? *request.params : host.params();
    for (int i = 1; i < store.size(); ++i) {
        store.FillRecord(i, request.timeSeconds, layerWidth, layerHeight, n,
                         &frame->paramDefs[size_t(i)]);
    }
    const PF_Err err = host.Dispatch(PF_Cmd_FRAME_SETUP, *frame);
    if (err != PF_Err_NONE) {
        ThrowFailure("the effect failed frame set-up " + what + ": error " + DescribeError(err));
    }
    CheckHealth({frame->guardsIntact, frame->suitesLeftHeld, frame->checkoutsLeftOut}, what);
    const PF_OutData &answer = frame->out_data;
    if (answer.width < 1 || answer.height < 1) {
        ThrowFailure("the host could not render " + what +
                     ": frame set-up asked for an output of " + std::to_string(answer.width) +
                     " x " + std::to_string(answer.height) + ", which has no pixels");
    }
    return {answer.width, answer.height, answer.origin.h, answer.origin.v};
}

RenderedFrame RenderOnHost(EffectSession &session, const refhost::World &layer,
                           const refhost::RenderRequest &request, const std::string &what) {
    refhost::Host &host = *session.host;
    Clock::time_point start = Clock::now();
    refhost::RenderResult result = host.Render(layer, request);
    double ms = MillisecondsSince(start);

    if (result.renderErr == refhost::kRenderCancelled) ThrowIfInterrupted();
    if (result.frameSetupErr != PF_Err_NONE) {
        ThrowFailure("the effect failed frame set-up " + what + ": error " +
                     DescribeError(result.frameSetupErr));
    }
    if (result.renderErr != PF_Err_NONE) {
        ThrowFailure("the effect failed to render " + what + ": error " +
                     DescribeError(result.renderErr));
    }
    if (result.err != PF_Err_NONE) {
        ThrowFailure("the host could not render " + what + ": " +
                     (result.error.empty() ? "error " + DescribeError(result.err) : result.error));
    }
    CheckHealth({result.guardsIntact, result.suitesLeftHeld, result.checkoutsLeftOut}, what);
    if (!result.output) ThrowFailure("the host returned no output " + what);

    RenderedFrame frame;
    frame.output = std::move(*result.output);
    frame.originX = result.originH;
    frame.originY = result.originV;
    frame.renderMs = ms;
    return frame;
}

int RunRender(const Options &options, EffectSession &session, const PixelBudget &budget) {
    Clock::time_point runStart = Clock::now();
    const std::string &inputPath = options.positional[0];
    const std::string &outputPath = options.positional[1];
    const bool reportToFile = options.reportPath && *options.reportPath != "-";

    refhost::RenderRequest request;
    request.quality = options.highQuality ? PF_Quality_HI : PF_Quality_LO;
    request.downsample = options.downsample;
    request.pixelAspect = {A_long(options.pixelAspect.num), A_u_long(options.pixelAspect.den)};
    const Rational fps = options.fps.value_or(Rational{30, 1});
    TimeBaseFor(fps, request);

    // With --frames, a run of '#' in INPUT numbers the frames read, as in
    // OUTPUT the frames written.
    const FramePattern inputPattern = options.frames ? FindFramePattern(inputPath) : FramePattern{};
    const bool inputSequence = inputPattern.offset != std::string::npos;
    std::vector<FrameJob> jobs;
    if (options.frames) {
        const FramePattern pattern = FindFramePattern(outputPath);
        for (int64_t f = options.frames->first; f <= options.frames->last; ++f) {
            const double t = double(f) * double(fps.den) / double(fps.num);
            jobs.push_back(
                {f,
                 t,
                 ExpandFramePattern(outputPath, pattern, f),
                 inputSequence ? ExpandFramePattern(inputPath, inputPattern, f) : inputPath,
                 "at frame " + std::to_string(f) + " (" + Seconds(t) + ")",
                 {}});
        }
    } else {
        const double t = options.time.value_or(0.0);
        jobs.push_back({std::nullopt, t, outputPath, inputPath, "at " + Seconds(t), {}});
    }

    // Everything that can be refused before any work is refused first: the
    // paths, then (from the inputs' headers alone) the sizes.
    std::vector<NamedPath> inputs, outputs;
    if (inputSequence) {
        for (const FrameJob &job : jobs) inputs.push_back({InputRole(job), job.input});
    } else {
        inputs.push_back({"INPUT", inputPath});
    }
    for (const FrameJob &job : jobs) {
        outputs.push_back(
            {job.frame ? "frame " + std::to_string(*job.frame) : "OUTPUT", job.output});
    }
    if (reportToFile) outputs.push_back({"--report", *options.reportPath});
    CheckOutputPaths(inputs, outputs);
    CheckImageFormat(outputPath);
    CheckCompression(outputPath, options.compression);

    // The host counts time in 32-bit ticks; say so before rendering anything.
    const double maxSeconds = double(INT32_MAX) / double(request.timeScale);
    for (const FrameJob &job : jobs) {
        if (std::fabs(job.time) > maxSeconds) {
            ThrowUsage("time " + Seconds(job.time) + " is beyond the host's range of +-" +
                       Seconds(std::floor(maxSeconds)) + " at " + ShortNumber(fps.Value()) +
                       " frames per second");
        }
    }

    // A still layer stays open until it is read; an input sequence's frames
    // are each opened for their header now, every one of them, so that a
    // missing or odd frame stops the run before any work, and again when
    // their turn comes.
    std::optional<InputImage> still;
    LayerHeader header;
    if (inputSequence) {
        for (const FrameJob &job : jobs) {
            ThrowIfInterrupted();
            const InputImage frame(job.input, InputRole(job));
            if (&job == &jobs.front()) {
                header = {frame.width(), frame.height(), frame.depth()};
            } else if (frame.width() != header.width || frame.height() != header.height) {
                ThrowFailure(
                    InputRole(job) + " '" + job.input + "' is " + std::to_string(frame.width()) +
                    " x " + std::to_string(frame.height()) + ", but " + InputRole(jobs.front()) +
                    " is " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                    "; the frames of a sequence share one size");
            }
        }
    } else {
        try {
            still.emplace(inputPath);
        } catch (const CliError &e) {
            // A name with a frame-number pattern that names no file was
            // meant as a sequence.
            struct stat info {};
            if (FindFramePattern(inputPath).offset == std::string::npos ||
                stat(inputPath.c_str(), &info) == 0) {
                throw;
            }
            ThrowFailure(std::string(e.what()) +
                         "; INPUT's frame-number pattern reads frames with --frames and an "
                         "OUTPUT that holds a pattern too");
        }
        header = {still->width(), still->height(), still->depth()};
    }
    const int layerW = header.width, layerH = header.height;
    CheckWithinBudget((inputSequence ? InputRole(jobs.front()) : std::string("INPUT")) + " '" +
                          jobs.front().input + "'",
                      layerW, layerH, budget);
    ApplyParameters(session, options, layerW, layerH);
    const refhost::Depth depth = options.depth.value_or(header.depth);
    request.depth = depth;
    int64_t largestOutput = 0;
    for (FrameJob &job : jobs) {
        ThrowIfInterrupted();
        request.timeSeconds = job.time;
        job.extent = FrameSetupOnly(session, layerW, layerH, request, job.what);
        CheckWithinBudget("the output " + job.what, job.extent.width, job.extent.height, budget);
        CheckImageSize(job.output, job.extent.width, job.extent.height);
        largestOutput = std::max(largestOutput, int64_t(job.extent.width) * job.extent.height);
        // Each frame's output mapped with room for the largest, so that a
        // frame's output, once written, serves any frame after it: the
        // budget counts every frame at the largest already.
        request.outputRoomBytes =
            std::max(request.outputRoomBytes,
                     size_t(WorldBytes(job.extent.width, job.extent.height, depth)));
    }

    // As many frames under way as the host has threads and the memory budget
    // holds.
    const MemoryBudget memoryBudget = ChosenMemoryBudget(options.memoryBudget);
    const FrameMemory memory =
        MemoryOfFrames(layerW, layerH, largestOutput, depth, options.downsample, inputSequence);
    const int inFlight = FramesInFlight(int64_t(jobs.size()), session.host->pool().threads(),
                                        memoryBudget.bytes, memory, options.framesInFlight);

    std::optional<refhost::World> stillLayer;
    if (still) {
        stillLayer = still->ReadWorld(depth);
        still.reset();
    }
    const bool bigFrame = int64_t(layerW) * layerH >= 4'000'000;
    ProgressBar bar(StderrIsTerminal() && (jobs.size() > 1 || bigFrame), "curvix-render");

    WriteSettings settings;
    settings.depth = depth;
    settings.pixelAspect = options.pixelAspect.Value();
    settings.compression = options.compression;
    // Filled by whichever thread makes each frame; the files are committed in
    // frame order.
    std::vector<std::optional<PendingFile>> written(jobs.size());
    std::vector<FrameRecord> records(jobs.size());
    std::atomic<size_t> finished{0};
    // An input sequence's layers, each kept for the next frame read once its
    // render is done: one per frame under way rather than a fresh mapping of
    // the system's for every frame.
    std::mutex spareMutex;
    std::vector<refhost::World> spareLayers;
    const bool single = jobs.size() == 1;
    const auto makeFrame = [&](size_t i) {
        ThrowIfInterrupted();
        const FrameJob &job = jobs[i];
        refhost::RenderRequest frameRequest = request;
        frameRequest.timeSeconds = job.time;
        std::optional<refhost::World> ownLayer;
        if (inputSequence) {
            InputImage frame(job.input, InputRole(job));
            if (frame.width() != layerW || frame.height() != layerH) {
                ThrowFailure(InputRole(job) + " '" + job.input + "' changed while the run went on");
            }
            {
                std::lock_guard<std::mutex> lock(spareMutex);
                if (!spareLayers.empty()) {
                    ownLayer.emplace(std::move(spareLayers.back()));
                    spareLayers.pop_back();
                }
            }
            if (!ownLayer) ownLayer.emplace(layerW, layerH, depth);
            frame.ReadInto(*ownLayer);
        }
        const refhost::World &layer = ownLayer ? *ownLayer : *stillLayer;
        RenderedFrame frame;
        if (single) {
            // Half of the bar is the render, half the writing, which for
            // large PNGs takes the longer.
            FrameTicker ticker(bar, 0.0, 0.5, job.extent.height, "rendering");
            frame = RenderOnHost(session, layer, frameRequest, job.what);
        } else {
            frame = RenderOnHost(session, layer, frameRequest, job.what);
        }
        if (ownLayer) {
            std::lock_guard<std::mutex> lock(spareMutex);
            spareLayers.push_back(std::move(*ownLayer));
        }
        // The sizes checked before any work must be the sizes rendered.
        if (frame.output.width() != job.extent.width ||
            frame.output.height() != job.extent.height || frame.originX != job.extent.originX ||
            frame.originY != job.extent.originY) {
            ThrowFailure("the effect's frame set-up answered differently for the same frame " +
                         job.what);
        }
        if (single) bar.Set(0.5, "writing " + job.output);
        written[i] = WriteImageBeside(job.output, RowsOf(frame.output), settings);
        records[i] = {&job, StyleNameAt(session, job.time, layerW, layerH), frame.renderMs,
                      inputSequence};
        const size_t done = ++finished;
        bar.Set(double(done) / double(jobs.size()), single ? ""
                                                           : std::to_string(done) + " of " +
                                                                 std::to_string(jobs.size()) +
                                                                 " frames written");
    };
    RunInFlight(jobs.size(), inFlight, makeFrame);
    bar.Clear();
    ThrowIfInterrupted();
    PendingSequence pending;
    for (std::optional<PendingFile> &file : written) pending.Add(std::move(*file));

    std::string report;
    if (options.reportPath) {
        double totalRender = 0.0;
        for (const FrameRecord &r : records) totalRender += r.renderMs;
        Json json;
        json["input"] = inputPath;
        json["input_width"] = layerW;
        json["input_height"] = layerH;
        json["depth"] = DepthName(depth);
        json["quality"] = options.highQuality ? "high" : "draft";
        json["downsample"] = options.downsample;
        json["pixel_aspect"] = options.pixelAspect.Value();
        // 0 asks the host for one worker per core.
        int threads = session.host->options().threads;
        if (threads == 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
        json["threads"] = threads;
        json["effect"] = session.module->info().name;
        json["effect_version"] = EffectVersion(session.host->version());
        if (records.size() == 1 && !records[0].job->frame) {
            json.update(FrameFields(records[0], session, layerW, layerH));
        } else {
            json["fps"] = fps.Value();
            json["frames_in_flight"] = inFlight;
            json["memory_budget"] = memoryBudget.bytes;
            json["render_ms"] = totalRender;
            Json frames = Json::array();
            for (const FrameRecord &r : records) {
                frames.push_back(FrameFields(r, session, layerW, layerH));
            }
            json["frames"] = std::move(frames);
        }
        json["elapsed_ms"] = MillisecondsSince(runStart);
        // A name that is not UTF-8 cannot be told in JSON; its stray bytes
        // read as U+FFFD, which keeps the report readable by every parser.
        report = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    }

    // Nothing has replaced anything yet. A report on stdout goes first, since
    // it cannot be taken back; then every file at once, the report last.
    if (options.reportPath && !reportToFile) WriteToStandardOutput(report, "the report");
    if (reportToFile) pending.Add(WriteTextBeside(*options.reportPath, report));
    pending.Commit();

    if (!options.reportPath || reportToFile) {
        std::string summary;
        if (records.size() == 1) {
            const FrameJob &job = *records[0].job;
            summary = "wrote " + job.output + ": " + std::to_string(job.extent.width) + " x " +
                      std::to_string(job.extent.height) + ", origin (" +
                      std::to_string(job.extent.originX) + ", " +
                      std::to_string(job.extent.originY) + "), depth " + DepthName(depth) + ", " +
                      ShortNumber(records[0].renderMs) + " ms\n";
        } else {
            summary = "wrote " + std::to_string(records.size()) + " frames, " +
                      records.front().job->output + " to " + records.back().job->output + "\n";
        }
        WriteToStandardOutputAfterCommit(summary, "the summary");
    }
    return 0;
}

}  // namespace curvix::cli
