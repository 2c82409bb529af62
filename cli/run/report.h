// What a run tells when it is done: the JSON report of --report, and the
// one-line summary.
#ifndef CURVIX_CLI_RUN_REPORT_H
#define CURVIX_CLI_RUN_REPORT_H

#include <string>
#include <vector>

#include "cli/run/render_plan.h"

namespace curvix::cli {

// A frame as it was rendered.
struct FrameRecord {
    const PlannedFrame *frame = nullptr;
    std::string style;      // the style popup's entry at the frame's time
    double renderMs = 0.0;  // frame set-up and render, host time included
};

// The registered name of the entry of the popup called --style at that
// time; empty when the effect has no such popup.
std::string StyleNameAt(const refhost::ParamStore &store, double timeSeconds, int layerWidth,
                        int layerHeight);

// The report, ending in a line break. elapsedMs: the whole run.
std::string ReportText(const RenderPlan &plan, const std::vector<FrameRecord> &records,
                       const front::Effect &effect, double elapsedMs);

// "wrote out.png: 89 x 55, origin (0, 19), depth 8, 4.2 ms": the size of the
// file written, where layer pixel (0, 0) lies in it, and what it took, or
// for a sequence its first and last file and its frames' size. elapsedMs:
// the whole run, for a sequence.
std::string SummaryText(const RenderPlan &plan, const std::vector<FrameRecord> &records,
                        double elapsedMs);

// A time as a person reads it: "0.4 ms", "4.2 ms", "64 ms", "3.2 s",
// "2 min 05 s", "1 h 02 min".
std::string DurationText(double ms);

}  // namespace curvix::cli

#endif
