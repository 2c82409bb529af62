// A frame through the host as the tool sends it: the host's answer held to
// the one rule of a good render (front/acceptance.h), a failure thrown in the
// tool's words.
#ifndef CURVIX_CLI_RUN_HOST_RENDER_H
#define CURVIX_CLI_RUN_HOST_RENDER_H

#include <chrono>
#include <cstddef>
#include <string>

#include "cli/args.h"
#include "front/effect.h"

namespace curvix::cli {

// One rendered frame: the host's output world, the whole output buffer, and
// where layer pixel (0, 0) lies in it.
struct RenderedFrame {
    refhost::World output;
    int originX = 0;
    int originY = 0;
    double renderMs = 0.0;  // what the host took, its frame set-up included if it sent one
};

// Frame set-up and render of one frame; throws CliError naming what failed
// `what` ("at 0 s"): the effect's code, a refusal of the host, a write outside
// the output world, a suite or parameter the effect kept; or the interrupted
// status when a signal cancelled the render.
RenderedFrame RenderOnHost(front::Effect &effect, const refhost::World &layer,
                           const refhost::RenderRequest &request, const std::string &what);

// Frame set-up alone, from the layer's size: its answer, checked the same
// way, and refused when it asks for an output without pixels.
refhost::FrameSetupResult FrameSetupOnly(front::Effect &effect, int layerWidth, int layerHeight,
                                         const refhost::RenderRequest &request,
                                         const std::string &what);

// The render of a frame FrameSetupOnly set up, checked the same way.
RenderedFrame RenderSetUpFrame(front::Effect &effect, const refhost::World &layer,
                               const refhost::FrameSetupResult &setup, size_t outputRoomBytes,
                               const std::string &what);

// What the host took, and what a run took.
double MillisecondsSince(std::chrono::steady_clock::time_point start);

// The host's time base for a frame rate: ticks per second and per frame,
// for times up to that of frame lastFrame (0: a still's).
void TimeBaseFor(const Rational &fps, refhost::RenderRequest &request, int64_t lastFrame = 0);

}  // namespace curvix::cli

#endif
