#include "cli/run/report.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/cli_error.h"
#include "cli/io/world_convert.h"
#include "front/parameters.h"
#include "front/text.h"

namespace curvix::cli {
namespace {

using Json = nlohmann::ordered_json;

// A parameter's value at a time, by its option name; zeros when the effect
// has no such parameter of that type.
refhost::ParamValue ValueOf(const refhost::ParamStore &store, const char *option, PF_ParamType type,
                            double time, int layerW, int layerH) {
    const int index = front::FindParameter(store, option);
    if (index < 0 || !front::IsOfType(store.definition(index), type)) return {};
    return store.ValueAt(index, time, layerW, layerH);
}

Json FrameFields(const FrameRecord &r, const RenderPlan &plan, const refhost::ParamStore &store) {
    const PlannedFrame &frame = *r.frame;
    const int w = plan.layerWidth, h = plan.layerHeight;
    Json fields;
    if (frame.frame) fields["frame"] = *frame.frame;
    if (plan.inputSequence) fields["input"] = frame.input;
    fields["time"] = frame.time;
    fields["output"] = frame.output;
    fields["width"] = frame.setup.width;
    fields["height"] = frame.setup.height;
    fields["origin_x"] = frame.setup.originH;
    fields["origin_y"] = frame.setup.originV;
    fields["style"] = r.style;
    fields["amount"] = ValueOf(store, "amount", PF_Param_FIX_SLIDER, frame.time, w, h).x;
    fields["adjust_to_distance"] =
        ValueOf(store, "adjust-to-distance", PF_Param_CHECKBOX, frame.time, w, h).x != 0.0;
    const refhost::ParamValue top = ValueOf(store, "top", PF_Param_POINT, frame.time, w, h);
    const refhost::ParamValue base = ValueOf(store, "base", PF_Param_POINT, frame.time, w, h);
    fields["top"] = {top.x, top.y};
    fields["base"] = {base.x, base.y};
    fields["render_ms"] = r.renderMs;
    return fields;
}

}  // namespace

std::string StyleNameAt(const refhost::ParamStore &store, double timeSeconds, int layerWidth,
                        int layerHeight) {
    const int index = front::FindParameter(store, "style");
    if (index < 0 || store.definition(index).type != PF_Param_POPUP) return "";
    return front::ChoiceName(store.definition(index),
                             store.ValueAt(index, timeSeconds, layerWidth, layerHeight).x);
}

std::string ReportText(const RenderPlan &plan, const std::vector<FrameRecord> &records,
                       const front::Effect &effect, double elapsedMs) {
    const refhost::RenderRequest &request = plan.request();
    const refhost::ParamStore &store = effect.host->params();
    Json json;
    json["input"] = plan.input;
    json["input_width"] = plan.layerWidth;
    json["input_height"] = plan.layerHeight;
    json["depth"] = DepthName(request.depth);
    json["quality"] = request.quality == PF_Quality_HI ? "high" : "draft";
    json["downsample"] = request.downsample;
    json["pixel_aspect"] = plan.pixelAspect.Value();
    // 0 asks the host for one worker per core.
    int threads = effect.host->options().threads;
    if (threads == 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    json["threads"] = threads;
    json["effect"] = effect.module->info().name;
    json["effect_version"] = front::VersionText(effect.host->version());
    if (records.size() == 1 && !records[0].frame->frame) {
        json.update(FrameFields(records[0], plan, store));
    } else {
        double totalRender = 0.0;
        for (const FrameRecord &r : records) totalRender += r.renderMs;
        json["fps"] = plan.fps.Value();
        json["frames_in_flight"] = plan.framesInFlight;
        json["memory_budget"] = plan.memoryBudget;
        json["render_ms"] = totalRender;
        Json frames = Json::array();
        for (const FrameRecord &r : records) frames.push_back(FrameFields(r, plan, store));
        json["frames"] = std::move(frames);
    }
    json["elapsed_ms"] = elapsedMs;
    // A name that is not UTF-8 cannot be told in JSON; its stray bytes read
    // as U+FFFD, which keeps the report readable by every parser.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string SummaryText(const RenderPlan &plan, const std::vector<FrameRecord> &records) {
    if (records.size() == 1) {
        const PlannedFrame &frame = *records[0].frame;
        return "wrote " + EscapedForMessage(frame.output) + ": " +
               std::to_string(frame.setup.width) + " x " + std::to_string(frame.setup.height) +
               ", origin (" + std::to_string(frame.setup.originH) + ", " +
               std::to_string(frame.setup.originV) + "), depth " + DepthName(plan.writing.depth) +
               ", " + front::ShortNumber(records[0].renderMs, front::kPreciseDigits) + " ms\n";
    }
    return "wrote " + std::to_string(records.size()) + " frames, " +
           EscapedForMessage(records.front().frame->output) + " to " +
           EscapedForMessage(records.back().frame->output) + "\n";
}

}  // namespace curvix::cli
