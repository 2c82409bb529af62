#include "cli/run/render_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "cli/cli_error.h"
#include "cli/io/interrupt.h"
#include "cli/io/path_checks.h"
#include "cli/run/host_render.h"
#include "front/text.h"

namespace curvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(double t) {
    return front::ShortNumber(t, front::kBriefDigits) + " s";
}

refhost::RenderRequest RequestOf(const Options &options, const Rational &fps) {
    refhost::RenderRequest request;
    request.quality = options.highQuality ? PF_Quality_HI : PF_Quality_LO;
    request.downsample = options.downsample;
    request.pixelAspect = {A_long(options.pixelAspect.num), A_u_long(options.pixelAspect.den)};
    TimeBaseFor(fps, request);
    return request;
}

// The frames to render and the files they read and write. With --frames, a
// run of '#' in INPUT numbers the frames read, as in OUTPUT the frames
// written.
std::vector<PlannedFrame> FramesOf(const Options &options, const Rational &fps,
                                   bool inputSequence) {
    const std::string &inputPath = options.positional[0];
    const std::string &outputPath = options.positional[1];
    std::vector<PlannedFrame> frames;
    if (!options.frames) {
        const double t = options.time.value_or(0.0);
        frames.push_back({std::nullopt, t, inputPath, outputPath, "at " + Seconds(t), {}, 0.0});
        return frames;
    }
    const FramePattern inputPattern = FindFramePattern(inputPath);
    const FramePattern pattern = FindFramePattern(outputPath);
    for (int64_t f = options.frames->first; f <= options.frames->last; ++f) {
        const double t = double(f) * double(fps.den) / double(fps.num);
        frames.push_back(
            {f,
             t,
             inputSequence ? ExpandFramePattern(inputPath, inputPattern, f) : inputPath,
             ExpandFramePattern(outputPath, pattern, f),
             "at frame " + std::to_string(f) + " (" + Seconds(t) + ")",
             {},
             0.0});
    }
    return frames;
}

// Everything that can be refused from names alone: the paths, the output's
// format and compression.
void CheckPaths(const RenderPlan &plan, const std::string &outputPath,
                const std::optional<std::string> &compression) {
    std::vector<NamedPath> inputs, outputs;
    if (plan.inputSequence) {
        for (const PlannedFrame &frame : plan.frames)
            inputs.push_back({InputRole(frame), frame.input});
    } else {
        inputs.push_back({"INPUT", plan.input});
    }
    for (const PlannedFrame &frame : plan.frames) {
        outputs.push_back(
            {frame.frame ? "frame " + std::to_string(*frame.frame) : "OUTPUT", frame.output});
    }
    if (plan.reportToFile()) outputs.push_back({"--report", *plan.reportPath});
    CheckOutputPaths(inputs, outputs);
    CheckImageFormat(outputPath);
    CheckCompression(outputPath, compression);
}

// The host counts time in 32-bit ticks; say so before rendering anything.
void CheckTimes(const std::vector<PlannedFrame> &frames, const refhost::RenderRequest &request,
                const Rational &fps) {
    const double maxSeconds = double(INT32_MAX) / double(request.timeScale);
    for (const PlannedFrame &frame : frames) {
        if (std::fabs(frame.time) > maxSeconds) {
            ThrowUsage("time " + Seconds(frame.time) + " is beyond the host's range of +-" +
                       Seconds(std::floor(maxSeconds)) + " at " +
                       front::ShortNumber(fps.Value(), front::kPreciseDigits) +
                       " frames per second");
        }
    }
}

// The layer's size and depth, from the headers alone. A still layer is
// opened for its header now and again when it is read; an input sequence's
// frames are each opened for their header now, every one of them, so that a
// missing or odd frame stops the run before any work, and again when their
// turn comes.
void ReadHeaders(RenderPlan &plan) {
    if (!plan.inputSequence) {
        std::optional<InputImage> still;
        try {
            still.emplace(plan.input);
        } catch (const CliError &e) {
            // A name with a frame-number pattern that names no file was
            // meant as a sequence.
            struct stat info {};
            if (FindFramePattern(plan.input).offset == std::string::npos ||
                stat(plan.input.c_str(), &info) == 0) {
                throw;
            }
            ThrowFailure(std::string(e.what()) +
                         "; INPUT's frame-number pattern reads frames with --frames and an "
                         "OUTPUT that holds a pattern too");
        }
        plan.layerWidth = still->width();
        plan.layerHeight = still->height();
        plan.inputDepth = still->depth();
        return;
    }
    const PlannedFrame &first = plan.frames.front();
    for (const PlannedFrame &frame : plan.frames) {
        ThrowIfInterrupted();
        const InputImage image(frame.input, InputRole(frame));
        if (&frame == &first) {
            plan.layerWidth = image.width();
            plan.layerHeight = image.height();
            plan.inputDepth = image.depth();
        } else if (image.width() != plan.layerWidth || image.height() != plan.layerHeight) {
            ThrowFailure(InputRole(frame) + " '" + frame.input + "' is " +
                         std::to_string(image.width()) + " x " + std::to_string(image.height()) +
                         ", but " + InputRole(first) + " is " + std::to_string(plan.layerWidth) +
                         " x " + std::to_string(plan.layerHeight) +
                         "; the frames of a sequence share one size");
        }
    }
}

// Every frame's set-up, from the layer's size: its output checked against
// the budget and the format before any pixel is read, and what its render
// will hold.
refhost::RenderMemory SetUpFrames(RenderPlan &plan, front::Effect &effect,
                                  const refhost::RenderRequest &request,
                                  const PixelBudget &budget) {
    refhost::RenderMemory largest;
    for (PlannedFrame &frame : plan.frames) {
        ThrowIfInterrupted();
        refhost::RenderRequest frameRequest = request;
        frameRequest.timeSeconds = frame.time;
        const Clock::time_point start = Clock::now();
        frame.setup =
            FrameSetupOnly(effect, plan.layerWidth, plan.layerHeight, frameRequest, frame.what);
        frame.setupMs = MillisecondsSince(start);
        CheckWithinBudget("the output " + frame.what, frame.setup.width, frame.setup.height,
                          budget);
        CheckImageSize(frame.output, frame.setup.width, frame.setup.height);
        const refhost::RenderMemory memory = effect.host->MemoryOfRender(frame.setup);
        largest.layer = std::max(largest.layer, memory.layer);
        largest.output = std::max(largest.output, memory.output);
        largest.tables = std::max(largest.tables, memory.tables);
    }
    return largest;
}

}  // namespace

std::string InputRole(const PlannedFrame &frame) {
    return "input frame " + std::to_string(*frame.frame);
}

RenderPlan PlanRender(const Options &options, front::Effect &effect, const PixelBudget &budget) {
    RenderPlan plan;
    refhost::ParamStore &store = effect.host->params();
    // The values' grammar and names first, as a bad command line.
    plan.parameters = ReadParameters(store, options.parameters);

    plan.input = options.positional[0];
    plan.inputSequence = options.frames && FindFramePattern(plan.input).offset != std::string::npos;
    plan.reportPath = options.reportPath;
    plan.waitForNames = !options.noWait;
    plan.fps = options.fps.value_or(Rational{30, 1});
    plan.pixelAspect = options.pixelAspect;
    refhost::RenderRequest request = RequestOf(options, plan.fps);
    plan.frames = FramesOf(options, plan.fps, plan.inputSequence);

    CheckPaths(plan, options.positional[1], options.compression);
    CheckTimes(plan.frames, request, plan.fps);
    ReadHeaders(plan);
    CheckWithinBudget((plan.inputSequence ? InputRole(plan.frames.front()) : std::string("INPUT")) +
                          " '" + plan.frames.front().input + "'",
                      plan.layerWidth, plan.layerHeight, budget);
    ApplyParameters(store, plan.parameters, plan.layerWidth, plan.layerHeight);

    request.depth = options.depth.value_or(plan.inputDepth);
    const refhost::RenderMemory render = SetUpFrames(plan, effect, request, budget);
    plan.outputRoomBytes = size_t(render.output);

    // As many frames under way as the host has threads and the memory
    // budget holds.
    plan.memoryBudget = ChosenMemoryBudget(options.memoryBudget).bytes;
    plan.memory = MemoryOfFrames(
        render, refhost::World::RowsBytes(plan.layerWidth, plan.layerHeight, request.depth),
        plan.inputSequence);
    plan.framesInFlight = FramesInFlight(int64_t(plan.frames.size()), effect.host->pool().threads(),
                                         plan.memoryBudget, plan.memory, options.framesInFlight);

    plan.writing.depth = request.depth;
    plan.writing.pixelAspect = options.pixelAspect.Value();
    plan.writing.compression = options.compression;
    return plan;
}

}  // namespace curvix::cli
