// The playground's front: the effect linked in, driven through the reference
// host exactly as curvix-render drives the module it loads, behind a handful
// of plain C calls for the page. The page only draws and forwards input; every
// pixel and every fact about the parameters comes from here.
//
// One session per page. Every call answers JSON text (valid until the next
// call) or a pointer into the module's memory, and never throws: a failure is
// {"error": "..."} in words the page can show as they are.
//
//   curvix_open()                       global and parameter set-up; the definitions
//   curvix_layer_buffer(w, h)           room for the page's straight RGBA, w x h
//   curvix_use_layer()                  that buffer becomes the layer
//   curvix_use_test_card(w, h)          the built-in card becomes the layer (and fills the buffer)
//   curvix_set_param(index, x, y)       a constant value, checked as the host checks it
//   curvix_render(downsample, high)     frame set-up and render; the output as straight RGBA,
//                                       or {"cancelled": true} when the page stopped it
//   curvix_output_pixels()              that output, width x height x 4 bytes
#include <emscripten/emscripten.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/test_card.h"
#include "entry/entry_points.h"
#include "host/version_word.h"
#include "refhost/host.h"
#include "refhost/module.h"
#include "refhost/pixels/straight_alpha.h"
#include "web/render_control.h"

namespace {

// The largest layer the page may hand over. The host allocates the output
// beyond it, up to its own budget, and the sampler keeps a table of 16 bytes a
// pixel, all in a 32-bit address space.
constexpr int64_t kMaxLayerPixels = int64_t(1) << 25;
constexpr int kMaxLayerSide = 16384;

struct Session {
    std::unique_ptr<refhost::Module> module;
    std::unique_ptr<refhost::Host> host;
    // What the page fills: the next layer's straight RGBA, then, once it is
    // the layer, that layer's.
    std::vector<uint8_t> layerRgba;
    int bufferWidth = 0, bufferHeight = 0;
    std::optional<refhost::World> layer;
    std::vector<uint8_t> outputRgba;
    std::string answer;  // the last call's JSON
};

Session &TheSession() {
    static Session session;
    return session;
}

std::string Quoted(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

// Shortest text that reads back as the same double, as JSON wants it.
std::string Number(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

const char *Answer(std::string json) {
    Session &s = TheSession();
    s.answer = std::move(json);
    return s.answer.c_str();
}

const char *Error(const std::string &message) {
    return Answer("{\"error\":" + Quoted(message) + "}");
}

// Runs a call's body; whatever escapes becomes the call's error.
template <class Body>
const char *Guarded(Body &&body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return Error("out of memory");
    } catch (const std::exception &e) {
        return Error(e.what());
    } catch (...) {
        return Error("an unknown failure");
    }
}

const char *TypeName(PF_ParamType type) {
    switch (type) {
        case PF_Param_SLIDER: return "slider";
        case PF_Param_FIX_SLIDER: return "slider";
        case PF_Param_CHECKBOX: return "checkbox";
        case PF_Param_POINT: return "point";
        case PF_Param_POPUP: return "popup";
        default: return "other";
    }
}

std::string Definitions(const refhost::Host &host) {
    const refhost::ParamStore &store = host.params();
    std::string json = "[";
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        if (i > 1) json += ",";
        json += "{\"index\":" + std::to_string(i) + ",\"type\":" + Quoted(TypeName(d.type)) +
                ",\"name\":" + Quoted(refhost::DisplayName(d)) +
                ",\"validMin\":" + Number(d.validMin) + ",\"validMax\":" + Number(d.validMax) +
                ",\"sliderMin\":" + Number(d.sliderMin) + ",\"sliderMax\":" + Number(d.sliderMax) +
                ",\"precision\":" + std::to_string(d.precision) + ",\"default\":[" +
                Number(d.dephault.x) + "," + Number(d.dephault.y) + "]" + ",\"choices\":[";
        for (size_t k = 0; k < d.choices.size(); ++k) json += (k ? "," : "") + Quoted(d.choices[k]);
        json += "]}";
    }
    return json + "]";
}

std::string DescribeErr(PF_Err err) {
    switch (err) {
        case PF_Err_OUT_OF_MEMORY: return "error 4 (out of memory)";
        case PF_Err_BAD_CALLBACK_PARAM: return "error 516 (bad callback parameter)";
        default: return "error " + std::to_string(err);
    }
}

bool CheckSize(int width, int height, std::string *error) {
    if (width < 1 || height < 1) {
        *error = "the image is empty";
        return false;
    }
    if (width > kMaxLayerSide || height > kMaxLayerSide ||
        int64_t(width) * height > kMaxLayerPixels) {
        *error = std::to_string(width) + " x " + std::to_string(height) +
                 " is larger than the playground takes (" + std::to_string(kMaxLayerSide) +
                 " a side, " + std::to_string(kMaxLayerPixels / 1000000) + " million pixels)";
        return false;
    }
    return true;
}

const char *LayerAnswer(const refhost::World &layer) {
    return Answer("{\"width\":" + std::to_string(layer.width()) +
                  ",\"height\":" + std::to_string(layer.height()) + "}");
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char *curvix_open() {
    return Guarded([]() -> const char * {
        Session &s = TheSession();
        if (!s.host) {
            std::string error;
            s.module = refhost::Module::FromEntryPoints(
                {"Curvix", curvix::PluginDataEntryFunction2, {{"MainEntry", curvix::MainEntry}}},
                &error);
            if (!s.module) return Error(error);
            refhost::HostOptions options;
            options.threads = curvix::web::HostThreads();
            options.watch = &curvix::web::PlaygroundWatch();
            auto host = std::make_unique<refhost::Host>(*s.module, options);
            PF_Err err = host->GlobalSetup();
            if (err != PF_Err_NONE)
                return Error("the effect failed global set-up: " + DescribeErr(err));
            err = host->ParamsSetup();
            if (err != PF_Err_NONE) {
                return Error("the effect failed parameter set-up: " +
                             (host->lastError().empty() ? DescribeErr(err) : host->lastError()));
            }
            // The page renders for as long as it is open; the record of calls
            // is for tests.
            host->ledger().Clear();
            s.host = std::move(host);
        }
        const A_u_long v = s.host->version();
        return Answer("{\"effect\":" + Quoted(s.module->info().name) + ",\"version\":" +
                      Quoted(std::to_string(curvix::VersionWordMajor(v)) + "." +
                             std::to_string(curvix::VersionWordMinor(v))) +
                      ",\"params\":" + Definitions(*s.host) + "}");
    });
}

// Room for width x height straight RGBA pixels, rows packed; null when the
// size is refused (curvix_message says why). The layer stays as it was until
// curvix_use_layer succeeds.
EMSCRIPTEN_KEEPALIVE uint8_t *curvix_layer_buffer(int width, int height) {
    Session &s = TheSession();
    std::string error;
    if (!CheckSize(width, height, &error)) {
        Error(error);
        return nullptr;
    }
    try {
        s.layerRgba.assign(size_t(width) * size_t(height) * 4, 0);
    } catch (const std::bad_alloc &) {
        Error("out of memory");
        return nullptr;
    }
    s.bufferWidth = width;
    s.bufferHeight = height;
    return s.layerRgba.data();
}

// The straight RGBA the layer was made from, as curvix_layer_buffer sized it.
EMSCRIPTEN_KEEPALIVE const uint8_t *curvix_layer_pixels() {
    return TheSession().layerRgba.data();
}

EMSCRIPTEN_KEEPALIVE const char *curvix_use_layer() {
    return Guarded([]() -> const char * {
        Session &s = TheSession();
        if (s.layerRgba.empty()) return Error("no image has been handed over");
        refhost::World layer(s.bufferWidth, s.bufferHeight, refhost::Depth::Eight);
        refhost::StraightRgba8ToWorld(s.layerRgba.data(), size_t(s.bufferWidth) * 4, layer);
        s.layer = std::move(layer);
        return LayerAnswer(*s.layer);
    });
}

// The card as an 8-bit PNG of it holds it: each premultiplied channel rounded
// to the nearest of 256 steps. The card is opaque, so straight and
// premultiplied are the same.
EMSCRIPTEN_KEEPALIVE const char *curvix_use_test_card(int width, int height) {
    return Guarded([&]() -> const char * {
        using curvix::cli::kMinTestCardSide;
        if (width < kMinTestCardSide || height < kMinTestCardSide) {
            return Error("the test card is at least " + std::to_string(kMinTestCardSide) + " x " +
                         std::to_string(kMinTestCardSide));
        }
        if (!curvix_layer_buffer(width, height)) return TheSession().answer.c_str();
        Session &s = TheSession();
        const curvix::cli::Image card = curvix::cli::MakeTestCard(width, height);
        auto byte = [](float v) {
            return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
        };
        for (size_t i = 0; i < card.pixels.size(); ++i) {
            const curvix::cli::Rgba &p = card.pixels[i];
            uint8_t *d = &s.layerRgba[i * 4];
            d[0] = byte(p.r);
            d[1] = byte(p.g);
            d[2] = byte(p.b);
            d[3] = byte(p.a);
        }
        return curvix_use_layer();
    });
}

// Sliders, popups and checkboxes take x; points take x, y in full-resolution
// layer pixels.
EMSCRIPTEN_KEEPALIVE const char *curvix_set_param(int index, double x, double y) {
    return Guarded([&]() -> const char * {
        Session &s = TheSession();
        if (!s.host) return Error("the effect is not open");
        if (index < 1 || index >= s.host->params().size())
            return Error("the effect has no parameter " + std::to_string(index));
        std::string error;
        if (!s.host->params().Set(index, refhost::ParamValue{x, y}, &error)) return Error(error);
        return Answer("{}");
    });
}

// Frame set-up and render of the layer at time 0, at 1/downsample of full
// resolution, high or draft quality. Answers the output buffer's size, where
// layer pixel (0, 0) lies in it, and the milliseconds the host took.
EMSCRIPTEN_KEEPALIVE const char *curvix_render(int downsample, int highQuality) {
    return Guarded([&]() -> const char * {
        Session &s = TheSession();
        if (!s.host) return Error("the effect is not open");
        if (!s.layer) return Error("there is no image to bend");
        if (downsample < 1 || downsample > 64) return Error("downsample runs from 1 to 64");
        refhost::RenderRequest request;
        request.downsample = downsample;
        request.quality = highQuality ? PF_Quality_HI : PF_Quality_LO;
        request.depth = refhost::Depth::Eight;

        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        refhost::RenderResult r = s.host->Render(*s.layer, request);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        s.host->ledger().Clear();

        // The page stopped it: a newer change has made it stale.
        if (r.err == refhost::kRenderCancelled) return Answer("{\"cancelled\":true}");
        if (r.frameSetupErr != PF_Err_NONE)
            return Error("the effect failed frame set-up: " + DescribeErr(r.frameSetupErr));
        if (r.renderErr != PF_Err_NONE)
            return Error("the effect failed to render: " + DescribeErr(r.renderErr));
        if (r.err != PF_Err_NONE)
            return Error("the host could not render: " +
                         (r.error.empty() ? DescribeErr(r.err) : r.error));
        if (!r.guardsIntact) return Error("the effect wrote outside its worlds");
        if (r.suitesLeftHeld > 0 || r.checkoutsLeftOut > 0)
            return Error("the effect left host suites or parameters checked out");
        if (!r.output) return Error("the host returned no output");

        const refhost::World &out = *r.output;
        s.outputRgba.assign(size_t(out.width()) * size_t(out.height()) * 4, 0);
        refhost::WorldToStraightRgba8(out, s.outputRgba.data(), size_t(out.width()) * 4);
        return Answer("{\"width\":" + std::to_string(out.width()) + ",\"height\":" +
                      std::to_string(out.height()) + ",\"originX\":" + std::to_string(r.originH) +
                      ",\"originY\":" + std::to_string(r.originV) +
                      ",\"downsample\":" + std::to_string(downsample) + ",\"highQuality\":" +
                      (highQuality ? "true" : "false") + ",\"ms\":" + Number(ms) + "}");
    });
}

EMSCRIPTEN_KEEPALIVE const uint8_t *curvix_output_pixels() {
    return TheSession().outputRgba.data();
}

// The last call's answer, for the calls that answer a pointer.
EMSCRIPTEN_KEEPALIVE const char *curvix_message() {
    return TheSession().answer.c_str();
}

}  // extern "C"
