// A planned run carried out: every frame read, rendered and written, as many
// at once as the plan says, then the report, then every file in place at
// once, then the summary.
#ifndef CURVIX_CLI_RUN_RENDER_RUN_H
#define CURVIX_CLI_RUN_RENDER_RUN_H

#include <chrono>

#include "cli/run/render_plan.h"

namespace curvix::cli {

// On the effect the plan was made on, its parameters as the plan left them.
// runStart: when the run began, for the report. Returns the exit status;
// failures throw CliError.
int RunRenderPlan(const RenderPlan &plan, front::Effect &effect,
                  std::chrono::steady_clock::time_point runStart);

// What --print-canvas and --print-frames print of a plan-only plan, on
// standard output: the canvas as one line, WxH+X+Y, then every frame's
// output name, each followed by a NUL byte.
void PrintPlan(const RenderPlan &plan, bool canvas, bool frames);

// INPUT OUTPUT [options]: the plan, then its execution or its print.
int RunRender(const Options &options, front::Effect &effect, const PixelBudget &budget);

}  // namespace curvix::cli

#endif
