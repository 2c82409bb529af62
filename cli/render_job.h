// Rendering files: one frame or a sequence, with the report.
#ifndef CURVIX_CLI_RENDER_JOB_H
#define CURVIX_CLI_RENDER_JOB_H

#include <string>

#include "cli/args.h"
#include "cli/effect_session.h"
#include "cli/pixel_budget.h"
#include "refhost/host.h"

namespace curvix::cli {

// One rendered frame: the host's output world, the whole output buffer, and
// where layer pixel (0, 0) lies in it.
struct RenderedFrame {
    refhost::World output;
    int originX = 0;
    int originY = 0;
    double renderMs = 0.0;  // frame set-up and render, host time included
};

// Renders one frame; throws CliError naming what failed (the effect's code,
// a refusal of the host, a write outside the output world, a suite or
// parameter the effect kept), or the interrupted status when a signal
// cancelled the render.
RenderedFrame RenderOnHost(EffectSession &session, const refhost::World &layer,
                           const refhost::RenderRequest &request, const std::string &what);

// What frame set-up answers for a layer of that size, without the layer's
// pixels: the output buffer's size and origin. Checked like RenderOnHost.
struct FrameExtent {
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
};
FrameExtent FrameSetupOnly(EffectSession &session, int layerWidth, int layerHeight,
                           const refhost::RenderRequest &request, const std::string &what);

// The host's time base for a frame rate: ticks per second and per frame.
void TimeBaseFor(const Rational &fps, refhost::RenderRequest &request);

// INPUT OUTPUT [options]: everything from reading the input to the report.
// Returns the exit status; failures throw CliError.
int RunRender(const Options &options, EffectSession &session, const PixelBudget &budget);

}  // namespace curvix::cli

#endif
