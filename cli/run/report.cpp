/*
 * Turns a carried-out plan and its frame records into text: a JSON report and a one-line summary.
 * ReportText writes the run's settings, then takes each record through FrameFields, while
 * SummaryText works from the canvases and timings alone. The records hold no parameter values;
 * those are evaluated again from the host's store at the frame's time, so the store must still
 * hold what the run was rendered with. Records point at their planned frames, which must therefore
 * outlive them. The JSON type keeps insertion order, so the order of the assignments is the order
 * of the keys.
 */
#include "cli/run/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    // The negative index is ruled out first, so that definition() is not asked for it. Through the
    // empty value a missing checkbox is reported as false and a missing point as [0, 0].
    const int index = front::FindParameter(store, option);
    if (index < 0 || !front::IsOfType(store.definition(index), type)) return {};
    return store.ValueAt(index, time, layerW, layerH);
}

// Needs r.frame to be set. The layer's size goes to every parameter lookup along with the time.
Json FrameFields(const FrameRecord &r, const RenderPlan &plan, const refhost::ParamStore &store) {
    const PlannedFrame &frame = *r.frame;
    const int w = plan.layerWidth, h = plan.layerHeight;
    Json fields;
    // Without a frame number the key is left out, not written as null; ReportText tests the same
    // field to choose the report's shape.
    if (frame.frame) fields["frame"] = *frame.frame;
    if (plan.inputSequence) fields["input"] = frame.input;
    fields["time"] = frame.time;
    fields["output"] = frame.output;
    fields["width"] = frame.setup.width;
    fields["height"] = frame.setup.height;
    fields["origin_x"] = frame.setup.originH;
    fields["origin_y"] = frame.setup.originV;
    // The file as written: its size, where the layer lies in it, and where
    // the output buffer does.
    const Placement placed = PlaceOnCanvas(frame.setup, frame.canvas);
    fields["written_width"] = frame.canvas.width;
    fields["written_height"] = frame.canvas.height;
    fields["layer_x"] = frame.canvas.layerX;
    fields["layer_y"] = frame.canvas.layerY;
    fields["buffer_x"] = placed.bufferX;
    fields["buffer_y"] = placed.bufferY;
    fields["style"] = r.style;
    fields["amount"] = ValueOf(store, "amount", PF_Param_FIX_SLIDER, frame.time, w, h).x;
    // The comparison makes this a JSON boolean where the slider stays a number.
    fields["adjust_to_distance"] =
        ValueOf(store, "adjust-to-distance", PF_Param_CHECKBOX, frame.time, w, h).x != 0.0;
    const refhost::ParamValue top = ValueOf(store, "top", PF_Param_POINT, frame.time, w, h);
    const refhost::ParamValue base = ValueOf(store, "base", PF_Param_POINT, frame.time, w, h);
    // A braced pair of numbers becomes a JSON array, [x, y].
    fields["top"] = {top.x, top.y};
    fields["base"] = {base.x, base.y};
    fields["render_ms"] = r.renderMs;
    return fields;
}

}  // namespace

std::string StyleNameAt(const refhost::ParamStore &store, double timeSeconds, int layerWidth,
                        int layerHeight) {
    const int index = front::FindParameter(store, "style");
    // A parameter called style that is not a popup counts as none, since only a popup's value can
    // be looked up as a choice.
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
    // Any quality but PF_Quality_HI is reported as draft.
    json["quality"] = request.quality == PF_Quality_HI ? "high" : "draft";
    json["downsample"] = request.downsample;
    json["pixel_aspect"] = plan.pixelAspect.Value();
    // 0 asks the host for one worker per core.
    int threads = effect.host->options().threads;
    // hardware_concurrency() may return 0 when the count is unknown; the report then says 1.
    if (threads == 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    json["threads"] = threads;
    json["effect"] = effect.module->info().name;
    json["effect_version"] = front::VersionText(effect.host->version());
    // A canvas given as WxH+X+Y is told as it was given.
    json["canvas"] = plan.canvasKind == CanvasKind::Fixed ? CanvasText(plan.frames.front().canvas)
                                                          : CanvasKindName(plan.canvasKind);
    // A lone frame without a number has its fields merged into the top level. A sequence of a
    // single numbered frame still gets the frames array, so a reader can rely on the shape.
    if (records.size() == 1 && !records[0].frame->frame) {
        json.update(FrameFields(records[0], plan, store));
    } else {
        // A sum over frames, which can exceed elapsed_ms when frames overlap: four frames of 50 ms
        // add up to 200 even if two at a time finish in about 100.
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

std::string DurationText(double ms) {
    // Written as a negation so that NaN, which fails every comparison, becomes 0 along with
    // negative times.
    if (!(ms >= 0.0)) ms = 0.0;
    const auto fixed = [](double v, int decimals) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        return std::string(text);
    };
    // Each form up to where rounding would carry it into the next.
    if (ms < 9.95) return fixed(ms, 1) + " ms";
    // 9.96 comes here and reads "10 ms" rather than "10.0 ms"; 999.5 goes on and reads "1.0 s"
    // rather than "1000 ms".
    if (ms < 999.5) return fixed(ms, 0) + " ms";
    const double s = ms / 1000.0;
    if (s < 59.95) return fixed(s, 1) + " s";
    const auto twoDigits = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    // Rounded before it is split, so the seconds part never reaches 60: 119.6 s becomes 120 and
    // reads "2 min 00 s". Likewise 3599.7 s becomes 3600 and moves on to the hours form.
    const int64_t seconds = std::llround(s);
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + " min " + twoDigits(seconds % 60) + " s";
    }
    // Rounded from s, not from the rounded seconds, to avoid rounding twice: 3689.6 s is 61.49
    // minutes and gives 61, where 3690 s would give 61.5 and so 62.
    const int64_t minutes = std::llround(s / 60.0);
    return std::to_string(minutes / 60) + " h " + twoDigits(minutes % 60) + " min";
}

// Needs at least one record, and the records in frame order, since the first and last are the ones
// named.
std::string SummaryText(const RenderPlan &plan, const std::vector<FrameRecord> &records,
                        double elapsedMs) {
    const auto size = [](const Canvas &c) {
        return std::to_string(c.width) + " x " + std::to_string(c.height);
    };
    const auto origin = [](const Canvas &c) {
        return "origin (" + std::to_string(c.layerX) + ", " + std::to_string(c.layerY) + ")";
    };
    // A canvas given as WxH+X+Y is the size and origin shown.
    const bool named = plan.canvasKind == CanvasKind::Layer || plan.canvasKind == CanvasKind::Union;
    const std::string kind = named ? " (" + CanvasKindName(plan.canvasKind) + ")" : "";
    // The depth written to the files; the report's depth is that of the render request.
    const std::string depth = "depth " + std::string(DepthName(plan.writing.depth));
    // Only the count decides here, so a one-frame sequence also reads as a single file, timed by
    // its render and not by elapsedMs.
    if (records.size() == 1) {
        const PlannedFrame &frame = *records[0].frame;
        return "wrote " + EscapedForMessage(frame.output) + ": " + size(frame.canvas) + kind +
               ", " + origin(frame.canvas) + ", " + depth + ", " +
               DurationText(records[0].renderMs) + "\n";
    }
    // One size for every frame but with --canvas buffer, where each frame is
    // its own buffer: then the smallest and the largest.
    const Canvas *smallest = &records.front().frame->canvas, *largest = smallest;
    bool same = true;
    for (const FrameRecord &r : records) {
        const Canvas &c = r.frame->canvas;
        // While same holds, smallest is still the first canvas, because an equal one has no
        // smaller area. Once false, same stays false.
        same = same && c == *smallest;
        // Areas are compared in 64 bits, as 50000 x 50000 already overflows an int. On a tie the
        // earlier canvas stays.
        if (int64_t(c.width) * c.height < int64_t(smallest->width) * smallest->height)
            smallest = &c;
        if (int64_t(c.width) * c.height > int64_t(largest->width) * largest->height) largest = &c;
    }
    const std::string frames = same ? size(*smallest) + kind + ", " + origin(*smallest)
                                    : size(*smallest) + " to " + size(*largest) +
                                          ", each its own output buffer and origin";
    return "wrote " + std::to_string(records.size()) + " frames, " +
           EscapedForMessage(records.front().frame->output) + " to " +
           EscapedForMessage(records.back().frame->output) + ": " + frames + ", " + depth + ", " +
           DurationText(elapsedMs) + "\n";
}

}  // namespace curvix::cli
