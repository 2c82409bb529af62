#include "cli/run/render_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>

#include "cli/cli_error.h"
#include "cli/io/interrupt.h"
#include "cli/io/path_checks.h"
#include "cli/run/host_render.h"
#include "front/kept_window.h"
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
    TimeBaseFor(fps, request, options.frames ? options.frames->last : 0);
    return request;
}

// The frames to render and the files they read and write. With --frames, a
// pattern in INPUT numbers the frames read, as in OUTPUT the frames written.
FrameSpan SpanOf(const Options &options, const Rational &fps, bool inputSequence) {
    FrameSpan span;
    span.input = options.positional[0];
    span.output = options.positional[1];
    span.fps = fps;
    if (!options.frames) {
        span.stillTime = options.time.value_or(0.0);
        return span;
    }
    span.range = options.frames;
    if (inputSequence) span.inputPattern = FindFramePattern(span.input);
    span.outputPattern = FindFramePattern(span.output);
    return span;
}

std::string InputName(const FrameSpan &span, int64_t index) {
    if (!span.range || span.inputPattern.offset == std::string::npos) return span.input;
    return ExpandFramePattern(span.input, span.inputPattern, span.range->first + index);
}

std::string InputRoleOf(int64_t frame) {
    return "input frame " + std::to_string(frame);
}

// Everything that can be refused from names alone: the paths, the output's
// format and compression. Paths only when something will be written.
void CheckPaths(const RenderPlan &plan, const std::string &outputPath,
                const std::optional<std::string> &compression, bool writes) {
    const auto checkFormat = [&] {
        CheckImageFormat(outputPath);
        CheckCompression(outputPath, compression);
    };
    if (!writes) return checkFormat();
    std::vector<NamedPath> inputs, outputs;
    const FrameSpan &span = plan.span;
    const int64_t count = FrameCount(span);
    if (plan.inputSequence) {
        for (int64_t i = 0; i < count; ++i)
            inputs.push_back({InputRoleOf(span.range->first + i), InputName(span, i)});
    } else {
        inputs.push_back({"INPUT", plan.input});
    }
    for (int64_t i = 0; i < count; ++i) {
        outputs.push_back({span.range ? "frame " + std::to_string(span.range->first + i) : "OUTPUT",
                           OutputName(span, i)});
    }
    if (plan.reportToFile()) outputs.push_back({"--report", *plan.reportPath});
    CheckOutputPaths(inputs, outputs);
    checkFormat();
}

// The host counts time in 32-bit ticks; say so before rendering anything.
void CheckTimes(const FrameSpan &span, const refhost::RenderRequest &request) {
    const double maxSeconds = double(INT32_MAX) / double(request.timeScale);
    const int64_t count = FrameCount(span);
    for (int64_t i = 0; i < count; ++i) {
        const double time = FrameTime(span, i);
        if (std::fabs(time) > maxSeconds) {
            ThrowUsage("time " + Seconds(time) + " is beyond the host's range of +-" +
                       Seconds(std::floor(maxSeconds)) + " at " +
                       front::ShortNumber(span.fps.Value(), front::kPreciseDigits) +
                       " frames per second");
        }
    }
}

// What a folder given as INPUT holds in the way of a clip: its numbered files
// with the most of one name, the number turned into a pattern, as --frames
// reads them.
std::string FolderHint(const std::string &folder) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    struct Numbered {
        int64_t count = 0, first = INT64_MAX, last = -1;
        size_t width = SIZE_MAX;
    };
    std::map<std::pair<std::string, std::string>, Numbered> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A look, not a census: a folder of millions is not read through.
    constexpr int kLookAt = 100'000;
    for (int seen = 0; !ec && it != end && seen < kLookAt; it.increment(ec), ++seen) {
        const std::string name = it->path().filename().string();
        if (name.find_first_of("#%") != std::string::npos) continue;
        const size_t last = name.find_last_of("0123456789");
        if (last == std::string::npos) continue;
        const size_t firstDigit = name.find_last_not_of("0123456789", last);
        const size_t start = firstDigit == std::string::npos ? 0 : firstDigit + 1;
        const std::string digits = name.substr(start, last + 1 - start);
        if (digits.size() > 9) continue;
        Numbered &n = names[{name.substr(0, start), name.substr(last + 1)}];
        const int64_t number = std::stoll(digits);
        ++n.count;
        n.first = std::min(n.first, number);
        n.last = std::max(n.last, number);
        n.width = std::min(n.width, digits.size());
    }
    const auto most = std::max_element(
        names.begin(), names.end(),
        [](const auto &a, const auto &b) { return a.second.count < b.second.count; });
    if (most == names.end()) {
        return "a clip's frames are read through a frame-number pattern with --frames, such as '" +
               prefix + "in.####.png' or '" + prefix + "in.%04d.png' --frames 1-120";
    }
    const Numbered &n = most->second;
    const std::string pattern =
        prefix + most->first.first + std::string(n.width, '#') + most->first.second;
    const std::string range = std::to_string(n.first) + "-" + std::to_string(n.last);
    return "its " + std::to_string(n.count) +
           (n.count == 1 ? " numbered file reads" : " numbered files read") +
           " as the frames of '" + pattern + "' with --frames " + range;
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
            struct stat info {};
            const bool there = stat(plan.input.c_str(), &info) == 0;
            // A folder was meant as the folder of a clip's frames.
            if (there && S_ISDIR(info.st_mode)) {
                ThrowFailure(std::string(e.what()) + "; " + FolderHint(plan.input));
            }
            // A name with a frame-number pattern that names no file was
            // meant as a sequence.
            if (FindFramePattern(plan.input).offset == std::string::npos || there) throw;
            ThrowFailure(std::string(e.what()) +
                         "; INPUT's frame-number pattern reads frames with --frames and an "
                         "OUTPUT that holds a pattern too");
        }
        plan.layerWidth = still->width();
        plan.layerHeight = still->height();
        plan.inputDepth = still->depth();
        return;
    }
    const int64_t first = plan.span.range->first;
    const int64_t count = FrameCount(plan.span);
    for (int64_t i = 0; i < count; ++i) {
        ThrowIfInterrupted();
        const std::string input = InputName(plan.span, i);
        const InputImage image(input, InputRoleOf(first + i));
        if (i == 0) {
            plan.layerWidth = image.width();
            plan.layerHeight = image.height();
            plan.inputDepth = image.depth();
        } else if (image.width() != plan.layerWidth || image.height() != plan.layerHeight) {
            ThrowFailure(InputRoleOf(first + i) + " '" + input + "' is " +
                         std::to_string(image.width()) + " x " + std::to_string(image.height()) +
                         ", but " + InputRoleOf(first) + " is " + std::to_string(plan.layerWidth) +
                         " x " + std::to_string(plan.layerHeight) +
                         "; the frames of a sequence share one size");
        }
    }
}

// The file shows the canvas alone, so the host need fill no more.
void KeepOnlyTheCanvas(RenderPlan &plan) {
    for (PlannedFrame &frame : plan.frames) {
        frame.setup.request.kept = front::KeptWindow(frame.canvas.layerX, frame.canvas.layerY,
                                                     frame.canvas.width, frame.canvas.height);
    }
}

// Every frame's set-up, from the layer's size, and the canvas it is written
// as: its output and its canvas checked against the budget and the format
// before any pixel is read, and what its render will hold. A still is its
// output buffer, as it always was; a sequence keeps one frame, so that it
// goes back to video. A run keeps every frame; a plan-only print keeps only
// what the frames add up to, so that its memory does not grow with them.
refhost::RenderMemory SetUpFrames(RenderPlan &plan, front::Effect &effect,
                                  const refhost::RenderRequest &request, const PixelBudget &budget,
                                  const CanvasChoice &choice, bool keepFrames) {
    plan.canvasKind = choice.kind;
    refhost::RenderMemory largest;
    BufferSpread spread;
    PlannedFrame first;
    const int64_t count = FrameCount(plan.span);
    if (keepFrames) plan.frames.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        ThrowIfInterrupted();
        PlannedFrame frame = FrameAt(plan.span, i);
        refhost::RenderRequest frameRequest = request;
        frameRequest.timeSeconds = frame.time;
        const Clock::time_point start = Clock::now();
        frame.setup =
            FrameSetupOnly(effect, plan.layerWidth, plan.layerHeight, frameRequest, frame.what);
        frame.setupMs = MillisecondsSince(start);
        CheckWithinBudget("the output " + frame.what, frame.setup.width, frame.setup.height,
                          budget);
        const refhost::RenderMemory memory = effect.host->MemoryOfRender(frame.setup);
        largest.layer = std::max(largest.layer, memory.layer);
        largest.output = std::max(largest.output, memory.output);
        largest.tables = std::max(largest.tables, memory.tables);
        const Canvas buffer = BufferCanvas(frame.setup);
        Spread(spread, buffer);
        if (choice.kind == CanvasKind::Buffer) {
            frame.canvas = buffer;
            CheckWithinBudget("the frame written " + frame.what, buffer.width, buffer.height,
                              budget);
            CheckImageSize(frame.output, buffer.width, buffer.height);
            if (i > 0 && !(buffer == first.canvas) && plan.noOneCanvas.empty()) {
                plan.noOneCanvas =
                    "the frames have no one canvas: with --canvas buffer each is its own "
                    "output buffer (" +
                    CanvasText(first.canvas) + " " + first.what + ", " + CanvasText(buffer) + " " +
                    frame.what + "); choose --canvas union, layer or WxH+X+Y";
            }
        }
        if (i == 0) first = frame;
        if (keepFrames) plan.frames.push_back(std::move(frame));
    }
    if (choice.kind == CanvasKind::Buffer) {
        if (plan.noOneCanvas.empty()) plan.oneCanvas = first.canvas;
        KeepOnlyTheCanvas(plan);
        return largest;
    }
    Canvas shared = choice.fixed;
    if (choice.kind == CanvasKind::Layer) shared = LayerCanvas(first.setup);
    if (choice.kind == CanvasKind::Union) shared = UnionCanvas(spread);
    // Every frame's name is of OUTPUT's one format, so the first frame speaks
    // for all of them.
    CheckWithinBudget("the frame written " + first.what, shared.width, shared.height, budget);
    CheckImageSize(first.output, shared.width, shared.height);
    plan.oneCanvas = shared;
    for (PlannedFrame &frame : plan.frames) frame.canvas = shared;
    KeepOnlyTheCanvas(plan);
    return largest;
}

}  // namespace

Canvas OneCanvas(const RenderPlan &plan) {
    if (!plan.oneCanvas) ThrowUsage(plan.noOneCanvas);
    return *plan.oneCanvas;
}

std::string InputRole(const PlannedFrame &frame) {
    return InputRoleOf(*frame.frame);
}

int64_t FrameCount(const FrameSpan &span) {
    return span.range ? span.range->last - span.range->first + 1 : 1;
}

double FrameTime(const FrameSpan &span, int64_t index) {
    if (!span.range) return span.stillTime;
    return double(span.range->first + index) * double(span.fps.den) / double(span.fps.num);
}

std::string OutputName(const FrameSpan &span, int64_t index) {
    if (!span.range) return span.output;
    return ExpandFramePattern(span.output, span.outputPattern, span.range->first + index);
}

PlannedFrame FrameAt(const FrameSpan &span, int64_t index) {
    PlannedFrame frame;
    frame.time = FrameTime(span, index);
    frame.input = InputName(span, index);
    frame.output = OutputName(span, index);
    if (span.range) {
        frame.frame = span.range->first + index;
        frame.what = "at frame " + std::to_string(*frame.frame) + " (" + Seconds(frame.time) + ")";
    } else {
        frame.what = "at " + Seconds(frame.time);
    }
    return frame;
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
    plan.span = SpanOf(options, plan.fps, plan.inputSequence);
    const bool run = !options.PlanOnly();

    CheckPaths(plan, options.positional[1], options.compression, run);
    CheckTimes(plan.span, request);
    ReadHeaders(plan);
    CheckWithinBudget(
        (plan.inputSequence ? InputRoleOf(plan.span.range->first) : std::string("INPUT")) + " '" +
            InputName(plan.span, 0) + "'",
        plan.layerWidth, plan.layerHeight, budget);
    ApplyParameters(store, plan.parameters, plan.layerWidth, plan.layerHeight);

    request.depth = options.depth.value_or(plan.inputDepth);
    const CanvasChoice canvas = options.canvas.value_or(
        CanvasChoice{options.frames ? CanvasKind::Union : CanvasKind::Buffer, {}});
    const refhost::RenderMemory render = SetUpFrames(plan, effect, request, budget, canvas, run);
    plan.outputRoomBytes = size_t(render.output);

    // As many frames under way as the host has threads and the memory
    // budget holds.
    plan.memoryBudget = ChosenMemoryBudget(options.memoryBudget).bytes;
    plan.memory = MemoryOfFrames(
        render, refhost::World::RowsBytes(plan.layerWidth, plan.layerHeight, request.depth),
        plan.inputSequence);
    plan.framesInFlight = FramesInFlight(FrameCount(plan.span), effect.host->pool().threads(),
                                         plan.memoryBudget, plan.memory, options.framesInFlight);

    plan.quiet = options.quiet;
    plan.progressLines = options.progressLines;
    plan.writing.depth = request.depth;
    plan.writing.pixelAspect = options.pixelAspect.Value();
    plan.writing.compression = options.compression;
    return plan;
}

}  // namespace curvix::cli
