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
        frames.push_back({std::nullopt, t, inputPath, outputPath, "at " + Seconds(t), {}, 0.0, {}});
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
             0.0,
             {}});
    }
    return frames;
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
    checkFormat();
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
        const refhost::RenderMemory memory = effect.host->MemoryOfRender(frame.setup);
        largest.layer = std::max(largest.layer, memory.layer);
        largest.output = std::max(largest.output, memory.output);
        largest.tables = std::max(largest.tables, memory.tables);
    }
    return largest;
}

// Each frame's canvas, as chosen or by default: a still is its output buffer,
// as it always was; a sequence keeps one frame, so that it goes back to video.
void ChooseCanvases(RenderPlan &plan, const std::optional<CanvasChoice> &asked, bool sequence,
                    const PixelBudget &budget) {
    const CanvasChoice choice =
        asked.value_or(CanvasChoice{sequence ? CanvasKind::Union : CanvasKind::Buffer, {}});
    plan.canvasKind = choice.kind;
    Canvas shared = choice.fixed;
    if (choice.kind == CanvasKind::Layer) shared = LayerCanvas(plan.frames.front().setup);
    if (choice.kind == CanvasKind::Union) {
        std::vector<Canvas> buffers;
        buffers.reserve(plan.frames.size());
        for (const PlannedFrame &frame : plan.frames) buffers.push_back(BufferCanvas(frame.setup));
        shared = UnionCanvas(buffers);
    }
    for (PlannedFrame &frame : plan.frames) {
        frame.canvas = choice.kind == CanvasKind::Buffer ? BufferCanvas(frame.setup) : shared;
        // The file shows the canvas alone, so the host need fill no more.
        frame.setup.request.kept = front::KeptWindow(frame.canvas.layerX, frame.canvas.layerY,
                                                     frame.canvas.width, frame.canvas.height);
        CheckWithinBudget("the frame written " + frame.what, frame.canvas.width,
                          frame.canvas.height, budget);
        CheckImageSize(frame.output, frame.canvas.width, frame.canvas.height);
    }
}

}  // namespace

Canvas OneCanvas(const RenderPlan &plan) {
    const Canvas &first = plan.frames.front().canvas;
    for (const PlannedFrame &frame : plan.frames) {
        if (!(frame.canvas == first)) {
            ThrowUsage(
                "the frames have no one canvas: with --canvas buffer each is its own "
                "output buffer (" +
                CanvasText(first) + " " + plan.frames.front().what + ", " +
                CanvasText(frame.canvas) + " " + frame.what +
                "); choose --canvas union, layer or WxH+X+Y");
        }
    }
    return first;
}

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

    CheckPaths(plan, options.positional[1], options.compression, !options.printCanvas);
    CheckTimes(plan.frames, request, plan.fps);
    ReadHeaders(plan);
    CheckWithinBudget((plan.inputSequence ? InputRole(plan.frames.front()) : std::string("INPUT")) +
                          " '" + plan.frames.front().input + "'",
                      plan.layerWidth, plan.layerHeight, budget);
    ApplyParameters(store, plan.parameters, plan.layerWidth, plan.layerHeight);

    request.depth = options.depth.value_or(plan.inputDepth);
    const refhost::RenderMemory render = SetUpFrames(plan, effect, request, budget);
    plan.outputRoomBytes = size_t(render.output);
    ChooseCanvases(plan, options.canvas, options.frames.has_value(), budget);

    // As many frames under way as the host has threads and the memory
    // budget holds.
    plan.memoryBudget = ChosenMemoryBudget(options.memoryBudget).bytes;
    plan.memory = MemoryOfFrames(
        render, refhost::World::RowsBytes(plan.layerWidth, plan.layerHeight, request.depth),
        plan.inputSequence);
    plan.framesInFlight = FramesInFlight(int64_t(plan.frames.size()), effect.host->pool().threads(),
                                         plan.memoryBudget, plan.memory, options.framesInFlight);

    plan.quiet = options.quiet;
    plan.progressLines = options.progressLines;
    plan.writing.depth = request.depth;
    plan.writing.pixelAspect = options.pixelAspect.Value();
    plan.writing.compression = options.compression;
    return plan;
}

}  // namespace curvix::cli
