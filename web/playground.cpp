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
//   curvix_command_lines(w, h, high, name)
//                                       curvix-render's, ffmpeg's and melt's lines for the
//                                       values set, on a w x h layer read from the file
//                                       `name`, at high or draft quality
#include <emscripten/emscripten.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "front/acceptance.h"
#include "front/effect.h"
#include "front/linked_effect.h"
#include "front/parameters.h"
#include "front/test_card.h"
#include "front/text.h"
#include "refhost/pixels/straight_alpha.h"
#include "web/command_lines.h"
#include "web/render_control.h"

namespace {

// The largest layer the page may hand over. The host allocates the output
// beyond it, up to its own budget, and the sampler keeps a table of 16 bytes a
// pixel, all in a 32-bit address space.
constexpr int64_t kMaxLayerPixels = int64_t(1) << 25;
constexpr int kMaxLayerSide = 16384;

struct Session {
    std::optional<curvix::front::Effect> effect;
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
    std::string text;
    for (int digits = 1; digits <= std::numeric_limits<double>::max_digits10; ++digits) {
        text = curvix::front::ShortNumber(value, digits);
        if (std::strtod(text.c_str(), nullptr) == value) break;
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

std::string Definitions(const refhost::Host &host) {
    const refhost::ParamStore &store = host.params();
    std::string json = "[";
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        if (i > 1) json += ",";
        json += "{\"index\":" + std::to_string(i) +
                ",\"type\":" + Quoted(curvix::front::TypeName(d.type)) +
                ",\"name\":" + Quoted(refhost::DisplayName(d)) +
                ",\"option\":" + Quoted(curvix::front::OptionNameOf(d)) +
                ",\"validMin\":" + Number(d.validMin) + ",\"validMax\":" + Number(d.validMax) +
                ",\"sliderMin\":" + Number(d.sliderMin) + ",\"sliderMax\":" + Number(d.sliderMax) +
                ",\"precision\":" + std::to_string(d.precision) + ",\"default\":[" +
                Number(d.dephault.x) + "," + Number(d.dephault.y) + "]" + ",\"choices\":[";
        for (size_t k = 0; k < d.choices.size(); ++k) json += (k ? "," : "") + Quoted(d.choices[k]);
        json += "]}";
    }
    return json + "]";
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
        if (!s.effect) {
            refhost::HostOptions options;
            options.threads = curvix::web::HostThreads();
            options.watch = &curvix::web::PlaygroundWatch();
            std::string error;
            s.effect =
                curvix::front::OpenEffect(curvix::front::LinkedEffect("Curvix"), options, &error);
            if (!s.effect) return Error(error);
        }
        const refhost::Host &host = *s.effect->host;
        return Answer("{\"effect\":" + Quoted(s.effect->module->info().name) +
                      ",\"version\":" + Quoted(curvix::front::VersionText(host.version())) +
                      ",\"params\":" + Definitions(host) + "}");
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
        using curvix::front::kMinTestCardSide;
        if (width < kMinTestCardSide || height < kMinTestCardSide) {
            return Error("the test card is at least " + std::to_string(kMinTestCardSide) + " x " +
                         std::to_string(kMinTestCardSide));
        }
        if (!curvix_layer_buffer(width, height)) return TheSession().answer.c_str();
        Session &s = TheSession();
        const curvix::front::Image card = curvix::front::MakeTestCard(width, height);
        auto byte = [](float v) {
            return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
        };
        for (size_t i = 0; i < card.pixels.size(); ++i) {
            const curvix::front::Rgba &p = card.pixels[i];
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
        if (!s.effect) return Error("the effect is not open");
        refhost::ParamStore &store = s.effect->host->params();
        if (index < 1 || index >= store.size())
            return Error("the effect has no parameter " + std::to_string(index));
        std::string error;
        if (!store.Set(index, refhost::ParamValue{x, y}, &error)) return Error(error);
        return Answer("{}");
    });
}

// Frame set-up and render of the layer at time 0, at 1/downsample of full
// resolution, high or draft quality. Answers the output buffer's size, where
// layer pixel (0, 0) lies in it, and the milliseconds the host took.
EMSCRIPTEN_KEEPALIVE const char *curvix_render(int downsample, int highQuality) {
    return Guarded([&]() -> const char * {
        Session &s = TheSession();
        if (!s.effect) return Error("the effect is not open");
        if (!s.layer) return Error("there is no image to bend");
        if (downsample < 1 || downsample > 64) return Error("downsample runs from 1 to 64");
        refhost::RenderRequest request;
        request.downsample = downsample;
        request.quality = highQuality ? PF_Quality_HI : PF_Quality_LO;
        request.depth = refhost::Depth::Eight;

        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        refhost::RenderResult r = s.effect->host->Render(*s.layer, request);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

        // The page stopped it: a newer change has made it stale.
        if (r.err == refhost::kRenderCancelled) return Answer("{\"cancelled\":true}");
        if (std::optional<std::string> problem = curvix::front::RenderProblem(r)) {
            return Error(*problem);
        }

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

// The page shows these beside the picture; a copy of the module on the
// page's own thread answers them, so that they follow every change at once
// while the render engine may be busy for seconds.
EMSCRIPTEN_KEEPALIVE const char *curvix_command_lines(int width, int height, int highQuality,
                                                      const char *inputName) {
    return Guarded([&]() -> const char * {
        Session &s = TheSession();
        if (!s.effect) return Error("the effect is not open");
        if (width < 1 || height < 1) return Error("the image is empty");
        if (inputName == nullptr) return Error("the command lines need the input's name");
        const curvix::web::CommandLines lines = curvix::web::MakeCommandLines(
            s.effect->host->params(), width, height, highQuality != 0, inputName);
        return Answer(
            "{\"render\":" + Quoted(lines.render) + ",\"ffmpeg\":" + Quoted(lines.ffmpeg) +
            ",\"melt\":" + (lines.melt.empty() ? std::string("null") : Quoted(lines.melt)) +
            ",\"ffmpegWidthMultiple\":" + std::to_string(curvix::web::kFfmpegFrei0rWidthMultiple) +
            "}");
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
