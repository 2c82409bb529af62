// A run of curvix-render, planned before a pixel is read: every check that
// can refuse it, every frame's set-up, and the memory its frames will hold.
// The plan is plain values (no open file, no reference into the host), so
// that it can be printed, held to expectations in a test, or handed on to
// whatever executes it.
#ifndef CURVIX_CLI_RUN_RENDER_PLAN_H
#define CURVIX_CLI_RUN_RENDER_PLAN_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/io/image_io.h"
#include "cli/run/canvas.h"
#include "cli/run/frames_in_flight.h"
#include "cli/run/parameter_binder.h"
#include "cli/run/pixel_budget.h"
#include "front/effect.h"

namespace curvix::cli {

struct PlannedFrame {
    std::optional<int64_t> frame;  // sequences only
    double time = 0.0;
    std::string input;  // the layer's file: INPUT, or this frame's of an input sequence
    std::string output;
    std::string what;  // "at frame 3 (0.1 s)", for messages
    // Frame set-up's answer: the output's size and origin, and the request
    // the frame renders with.
    refhost::FrameSetupResult setup;
    double setupMs = 0.0;
    // The frame its file is written as, the output buffer placed on it.
    Canvas canvas;
};

// The frames a command line names, held as the names' patterns rather than
// as a list: frame i's number, time and files are made when asked, in the
// one way a run and a plan-only print share, so that a print of millions of
// frames holds none of them.
struct FrameSpan {
    std::string input;                // INPUT as given
    std::string output;               // OUTPUT as given
    FramePattern inputPattern;        // an input sequence's; none for a still layer
    FramePattern outputPattern;       // none for a still
    std::optional<FrameRange> range;  // empty: a still, one frame at stillTime
    double stillTime = 0.0;
    Rational fps{30, 1};
};
int64_t FrameCount(const FrameSpan &span);
double FrameTime(const FrameSpan &span, int64_t index);
std::string OutputName(const FrameSpan &span, int64_t index);
// Everything but the frame's set-up and canvas.
PlannedFrame FrameAt(const FrameSpan &span, int64_t index);

struct RenderPlan {
    std::string input;  // INPUT as given
    bool inputSequence = false;
    std::optional<std::string> reportPath;  // "-": standard output
    bool waitForNames = true;               // while another run writes one of the names
    int layerWidth = 0;
    int layerHeight = 0;
    refhost::Depth inputDepth = refhost::Depth::Eight;  // the still's, or the first frame's
    Rational fps{30, 1};
    Rational pixelAspect;
    std::vector<BoundValue> parameters;  // as the store took them
    FrameSpan span;
    // Every frame, for a run; none for a plan-only print, which walks the
    // span instead.
    std::vector<PlannedFrame> frames;
    CanvasKind canvasKind = CanvasKind::Buffer;  // as chosen, or a still's or a sequence's default
    // The canvas every frame is written as: the one chosen, or with
    // --canvas buffer the frames' buffers when they are all alike. Empty,
    // and noOneCanvas says why, when the buffers differ.
    std::optional<Canvas> oneCanvas;
    std::string noOneCanvas;
    WriteSettings writing;
    // Memory: what the frames hold, the budget they share, and so how many
    // are under way at once. Each frame's output is mapped with room for
    // the largest, so that a frame's output, given back, serves any later one.
    FrameMemory memory;
    int64_t memoryBudget = 0;
    int framesInFlight = 1;
    size_t outputRoomBytes = 0;

    // What the run tells on the way: nothing but errors when quiet; plain
    // progress lines when asked.
    bool quiet = false;
    bool progressLines = false;

    bool reportToFile() const { return reportPath && *reportPath != "-"; }
    const refhost::RenderRequest &request() const { return frames.front().setup.request; }
};

// "input frame 7": a frame of an input sequence, as messages name it.
std::string InputRole(const PlannedFrame &frame);

// Plans INPUT OUTPUT [options] on the effect: the parameters bound to its
// store (which keeps them for the run), the paths, times and headers
// checked, every frame set up and its canvas chosen. Throws CliError for
// whatever would refuse the run. For a plan-only print (--print-canvas,
// --print-frames) nothing will be written, so the output paths are not
// checked (their folder may not be there yet), and no frame is kept.
RenderPlan PlanRender(const Options &options, front::Effect &effect, const PixelBudget &budget);

// The one canvas every frame of the plan is written as; throws CliError
// (usage) when the frames differ, as their output buffers may.
Canvas OneCanvas(const RenderPlan &plan);

}  // namespace curvix::cli

#endif
