/*
 * Runs the effect on a private host per instance and translates between frei0r's values and frames
 * and the host's. A catalogue built on first use fixes the parameter list: the index frei0r passes
 * picks an entry there and the matching slot of the instance's fractions and refused vectors.
 * Setters write to the host's store first and record a fraction only once the store has taken it.
 * Update converts the input into the instance's layer, renders it with the values then held, and
 * converts the result back, or copies the input through on failure.
 */
#include "frei0r/instance.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "front/acceptance.h"
#include "front/kept_window.h"
#include "front/linked_effect.h"
#include "front/parameters.h"
#include "front/text.h"
#include "host/version_word.h"
#include "refhost/pixels/straight_alpha.h"

namespace curvix::frei0r {
namespace {

// A style name is read no further than this.
constexpr size_t kMaxText = 256;

// The linked effect on a host of its own, through global and parameter
// set-up.
std::optional<front::Effect> EffectOnThreads(int threads, std::string *error) {
    refhost::HostOptions options;
    options.threads = threads;
    return front::OpenEffect(front::LinkedEffect("curvix (frei0r)"), options, error);
}

// A failure comes back as data in error, with versions 0 and no parameters, and TheCatalogue keeps
// that result, so later calls to MakeInstance fail with the same words.
Catalogue MakeCatalogue() {
    Catalogue catalogue;
    try {
        // One thread: it only sets up, and renders nothing.
        std::optional<front::Effect> effect = EffectOnThreads(1, &catalogue.error);
        if (!effect) return catalogue;
        const A_u_long version = effect->host->version();
        catalogue.majorVersion = VersionWordMajor(version);
        catalogue.minorVersion = VersionWordMinor(version);
        // The host used here ends with this block. Entries name a parameter by hostIndex, which is
        // later applied to each instance's own host, so set-up must give the same order every
        // time.
        catalogue.parameters = front::Frei0rParameters(effect->host->params());
    } catch (const std::exception &e) {
        catalogue.error = std::string("the effect could not be set up: ") + e.what();
    }
    return catalogue;
}

// A parameter's value as frei0r hands it out.
double NumberOf(const Instance &instance, const Parameter &p, size_t index) {
    switch (p.binding) {
        case front::Frei0rBinding::Checkbox: {
            const refhost::ParamValue v = instance.effect.host->params().ValueAt(
                p.hostIndex, 0.0, instance.width, instance.height);
            return front::Frei0rSwitchValue(v.x != 0.0);
        }
        case front::Frei0rBinding::Quality: return front::Frei0rSwitchValue(instance.highQuality);
        default: return instance.fractions[index];
    }
}

// A popup's entry, in lower case, from the catalogue, where it lives as long
// as the module: frei0r hands the text out and keeps no copy.
const std::string &TextOf(const Instance &instance, const Parameter &p) {
    static const std::string kNone;
    const refhost::ParamValue v =
        instance.effect.host->params().ValueAt(p.hostIndex, 0.0, instance.width, instance.height);
    // Popup values count from 1: 1 gives choices[0], and with four choices 4 gives choices[3],
    // while 0 or 5 gives the empty text.
    const auto k = static_cast<size_t>(v.x);
    return k >= 1 && k <= p.choices.size() ? p.choices[k - 1] : kNone;
}

std::string Shown(const Instance &instance, size_t index) {
    const Parameter &p = TheCatalogue().parameters[index];
    if (p.kind == front::Frei0rKind::Text) return "\"" + TextOf(instance, p) + "\"";
    return front::ShortNumber(NumberOf(instance, p, index), front::kBriefDigits);
}

// Only the last refusal is remembered, as text: A, A, B, A prints three lines. Numbers arrive
// already shortened, so two that shorten alike count as the same. Call it before changing
// anything, because Shown reads the value still in force.
void Refuse(Instance &instance, size_t index, const std::string &value, const std::string &why) {
    if (instance.refused[index] == value) return;
    instance.refused[index] = value;
    std::fprintf(stderr, "curvix: %s %s refused (%s); keeping %s\n",
                 TheCatalogue().parameters[index].name.c_str(), value.c_str(), why.c_str(),
                 Shown(instance, index).c_str());
}

// Forgetting the refusal means that the same bad value, sent again after a good one, is told of
// again.
void Accepted(Instance &instance, size_t index) {
    instance.refused[index].clear();
}

void SetText(Instance &instance, size_t index, const Parameter &p, const char *text) {
    // The name need not end within kMaxText bytes; a longer one is cut there. A null pointer is
    // looked up as an empty name but shown as (none), to tell it from a real empty string.
    const std::string given = text != nullptr ? std::string(text, strnlen(text, kMaxText)) : "";
    const std::string shown = text != nullptr ? "\"" + given + "\"" : "(none)";
    refhost::ParamStore &store = instance.effect.host->params();
    const refhost::ParamDefinition &d = store.definition(p.hostIndex);
    const int k = front::ChoiceNamed(d, given);
    if (k == 0) return Refuse(instance, index, shown, "not one of " + front::ChoiceList(d));
    std::string why;
    if (!store.Set(p.hostIndex, double(k), &why)) return Refuse(instance, index, shown, why);
    Accepted(instance, index);
}

void SetNumber(Instance &instance, size_t index, const Parameter &p, double v) {
    // This must come before the clamp, whose comparisons are all false for NaN and would let it
    // through to the store.
    if (std::isnan(v)) return Refuse(instance, index, "nan", "not a number");
    refhost::ParamStore &store = instance.effect.host->params();
    std::string why;
    switch (p.binding) {
        case front::Frei0rBinding::Slider: {
            // A slider out of range is pulled in, not refused: 1.3 is held as 1.0, and
            // GetParameter then reports 1.0.
            const double held = std::clamp(v, 0.0, 1.0);
            if (!store.Set(p.hostIndex,
                           front::Frei0rSliderUnits(store.definition(p.hostIndex), held), &why)) {
                return Refuse(instance, index, front::ShortNumber(v, front::kBriefDigits), why);
            }
            instance.fractions[index] = held;
            return Accepted(instance, index);
        }
        case front::Frei0rBinding::Checkbox:
        case front::Frei0rBinding::Quality: {
            // frei0r's bools are doubles; hosts send 0 and 1.
            const bool on = front::Frei0rSwitchOn(v);
            if (p.binding == front::Frei0rBinding::Quality) {
                instance.highQuality = on;
            } else if (!store.Set(p.hostIndex, on ? 1.0 : 0.0, &why)) {
                return Refuse(instance, index, front::ShortNumber(v, front::kBriefDigits), why);
            }
            return Accepted(instance, index);
        }
        case front::Frei0rBinding::PointX:
        case front::Frei0rBinding::PointY: {
            // The point's other coordinate stays what the host holds, its
            // default until it is set.
            refhost::ParamValue point =
                store.ValueAt(p.hostIndex, 0.0, instance.width, instance.height);
            if (p.binding == front::Frei0rBinding::PointX) {
                point.x = front::Frei0rPointPixels(v, instance.width);
            } else {
                point.y = front::Frei0rPointPixels(v, instance.height);
            }
            if (!store.Set(p.hostIndex, point, &why))
                return Refuse(instance, index, front::ShortNumber(v, front::kBriefDigits), why);
            // Unlike a slider's, this fraction is kept as given: 1.5 stays 1.5 if the store takes
            // the point it maps to.
            instance.fractions[index] = v;
            return Accepted(instance, index);
        }
        case front::Frei0rBinding::Popup: break;
    }
}

// The parameter a host names, for a value it hands over; null for an index
// or a value that is none.
const Parameter *ParameterAt(int index, const void *value) {
    const std::vector<Parameter> &parameters = TheCatalogue().parameters;
    if (value == nullptr || index < 0 || size_t(index) >= parameters.size()) return nullptr;
    return &parameters[size_t(index)];
}

// Whatever happens while a failure is described, the frame still passes
// through.
void Tell(std::string &why, const char *text) noexcept {
    try {
        // The assignment may allocate, and so fail in the very shortage it describes; clear() does
        // not, and leaves the message with empty brackets.
        why = text;
    } catch (...) {
        why.clear();
    }
}

}  // namespace

// The first caller builds the catalogue while other threads wait. A catalogue that carries an
// error is kept for good, but if MakeCatalogue throws, nothing is kept and the next call tries
// again.
const Catalogue &TheCatalogue() {
    static const Catalogue catalogue = MakeCatalogue();
    return catalogue;
}

std::unique_ptr<Instance> MakeInstance(unsigned width, unsigned height, std::string *error) {
    const Catalogue &catalogue = TheCatalogue();
    if (!catalogue.error.empty()) {
        *error = catalogue.error;
        return nullptr;
    }
    // EffectOnThreads leaves the pixel budget at its default, so these default options show the
    // limit the instance's host will have.
    const refhost::HostOptions limits;
    if (width < 1 || height < 1 || int64_t(width) * int64_t(height) > limits.pixelBudget) {
        *error = "a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                 " is not one the host renders (1 to " + std::to_string(limits.pixelBudget) +
                 " pixels)";
        return nullptr;
    }
    auto instance = std::make_unique<Instance>();
    instance->width = A_long(width);
    instance->height = A_long(height);
    std::optional<front::Effect> effect = EffectOnThreads(0, error);
    if (!effect) return nullptr;
    instance->effect = std::move(*effect);
    instance->layer = refhost::World(instance->width, instance->height, refhost::Depth::Eight);

    // Both vectors get one slot per catalogue entry and are not resized later. The setters and
    // NumberOf index them unchecked, relying on ParameterAt having tested the index against the
    // same catalogue.
    const size_t n = catalogue.parameters.size();
    instance->fractions.resize(n);
    instance->refused.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Parameter &p = catalogue.parameters[i];
        // After set-up the store already holds the effect's defaults, so only the copies kept
        // outside it need filling, or GetParameter would report 0 for an untouched slider.
        instance->fractions[i] = p.dephault;
        if (p.binding == front::Frei0rBinding::Quality) {
            instance->highQuality = front::Frei0rSwitchOn(p.dephault);
        }
    }
    return instance;
}

// The kind decides whether the untyped pointer is read as a double or as a char pointer. TypeOf
// tells the host its type from the same field, so the two must change together.
void SetParameter(Instance &instance, int index, const void *value) {
    const Parameter *p = ParameterAt(index, value);
    if (p == nullptr) return;
    if (p->kind == front::Frei0rKind::Text) {
        SetText(instance, size_t(index), *p, *static_cast<const char *const *>(value));
    } else {
        SetNumber(instance, size_t(index), *p, *static_cast<const double *>(value));
    }
}

void GetParameter(const Instance &instance, int index, void *value) {
    const Parameter *p = ParameterAt(index, value);
    if (p == nullptr) return;
    if (p->kind == front::Frei0rKind::Text) {
        *static_cast<const char **>(value) = TextOf(instance, *p).c_str();
    } else {
        *static_cast<double *>(value) = NumberOf(instance, *p, size_t(index));
    }
}

void Update(Instance &instance, const uint32_t *in, uint32_t *out) {
    if (in == nullptr || out == nullptr) return;
    const auto *source = reinterpret_cast<const uint8_t *>(in);
    auto *target = reinterpret_cast<uint8_t *>(out);
    const size_t stride = size_t(instance.width) * 4;
    std::string why;
    try {
        // A frame's conversions take as long as a light render, so they run
        // by rows on the host's threads too.
        refhost::WorkerPool &pool = instance.effect.host->pool();
        pool.ParallelRows(instance.height, [&](A_long begin, A_long end) {
            refhost::StraightRgba8ToWorld(source, stride, instance.layer, begin, end);
            return PF_Err_NONE;
        });
        // The hosts set every parameter for the frame before they call, and
        // pass time in units of their own, so time plays no part.
        refhost::RenderRequest request;
        request.quality = instance.highQuality ? PF_Quality_HI : PF_Quality_LO;
        // Only the layer's rectangle of the output goes back to the tool.
        request.kept = front::KeptWindow(0, 0, instance.width, instance.height);
        const refhost::RenderResult r = instance.effect.host->Render(instance.layer, request);
        // RenderProblem also reports a missing output, which is why r.output can be dereferenced
        // below without a test of its own.
        const std::optional<std::string> problem = front::RenderProblem(r);
        if (!problem) {
            // Layer pixel (0, 0) lies at the origin of the effect's output.
            pool.ParallelRows(instance.height, [&](A_long begin, A_long end) {
                // The sum is made in 64 bits and clamped, so that a large origin cannot overflow
                // A_long. With originV 12, a band starting at layer row 270 reads from output row
                // 282 and writes from byte 270 * stride.
                const auto top = static_cast<A_long>(
                    std::clamp<int64_t>(int64_t(r.originV) + begin, INT32_MIN, INT32_MAX));
                refhost::WorldWindowToStraightRgba8(*r.output, r.originH, top, instance.width,
                                                    end - begin, target + size_t(begin) * stride,
                                                    stride);
                return PF_Err_NONE;
            });
            return;
        }
        why = *problem;
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base class, so that it gets these plainer words.
        Tell(why, "the host ran out of memory");
    } catch (const std::exception &e) {
        Tell(why, e.what());
    } catch (...) {
        Tell(why, "an unknown failure");
    }
    // Reached only on failure. The whole frame is copied, replacing rows a broken-off conversion
    // may have left, and memmove allows the two buffers to overlap.
    if (target != source) std::memmove(target, source, stride * size_t(instance.height));
    // The flag is not cleared again, so an instance prints one such line at most, even if a later
    // frame fails for another reason.
    if (!instance.failureTold) {
        instance.failureTold = true;
        std::fprintf(stderr,
                     "curvix: a frame of %d x %d could not be bent (%s); it passes through "
                     "unchanged, as will any other that fails\n",
                     int(instance.width), int(instance.height), why.c_str());
    }
}

}  // namespace curvix::frei0r
