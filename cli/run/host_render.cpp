#include "cli/run/host_render.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>

#include "cli/cli_error.h"
#include "cli/io/interrupt.h"
#include "front/acceptance.h"

namespace curvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

RenderedFrame Accepted(refhost::RenderResult &result, double ms, const std::string &what) {
    if (result.renderErr == refhost::kRenderCancelled) ThrowIfInterrupted();
    if (std::optional<std::string> problem = front::RenderProblem(result, what)) {
        ThrowFailure(*problem);
    }
    RenderedFrame frame;
    frame.output = std::move(*result.output);
    frame.originX = result.originH;
    frame.originY = result.originV;
    frame.renderMs = ms;
    return frame;
}

}  // namespace

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void TimeBaseFor(const Rational &fps, refhost::RenderRequest &request, int64_t lastFrame) {
    // A thousand ticks a frame keeps --time precise to a millisecond or so
    // at any rate; rates given with large terms keep their own. A sequence
    // whose last frame is beyond the host's 32-bit ticks at that takes fewer
    // ticks a frame, as many as hold its last frame. The module's values do
    // not change with it: frame f is at f x den x ticks ticks, a whole
    // number, and that over the scale is f x den / num seconds to the last
    // bit whatever the ticks, which is the time the host's values are for.
    int64_t ticks = 1000;
    if (fps.num > INT32_MAX / ticks || fps.den > INT32_MAX / ticks) ticks = 1;
    if (lastFrame > 0) ticks = std::clamp<int64_t>(INT32_MAX / (fps.den * lastFrame), 1, ticks);
    request.timeScale = A_u_long(fps.num * ticks);
    request.timeStep = A_long(fps.den * ticks);
}

RenderedFrame RenderOnHost(front::Effect &effect, const refhost::World &layer,
                           const refhost::RenderRequest &request, const std::string &what) {
    const Clock::time_point start = Clock::now();
    refhost::RenderResult result = effect.host->Render(layer, request);
    return Accepted(result, MillisecondsSince(start), what);
}

refhost::FrameSetupResult FrameSetupOnly(front::Effect &effect, int layerWidth, int layerHeight,
                                         const refhost::RenderRequest &request,
                                         const std::string &what) {
    refhost::FrameSetupResult setup = effect.host->FrameSetup(layerWidth, layerHeight, request);
    if (std::optional<std::string> problem = front::FrameSetupProblem(setup, what)) {
        ThrowFailure(*problem);
    }
    if (setup.width < 1 || setup.height < 1) {
        ThrowFailure("the host could not render " + what +
                     ": frame set-up asked for an output of " + std::to_string(setup.width) +
                     " x " + std::to_string(setup.height) + ", which has no pixels");
    }
    return setup;
}

RenderedFrame RenderSetUpFrame(front::Effect &effect, const refhost::World &layer,
                               const refhost::FrameSetupResult &setup, size_t outputRoomBytes,
                               const std::string &what) {
    const Clock::time_point start = Clock::now();
    refhost::RenderResult result = effect.host->Render(layer, setup, outputRoomBytes);
    return Accepted(result, MillisecondsSince(start), what);
}

}  // namespace curvix::cli
