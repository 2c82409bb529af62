/*
 * Turns the command line's parameter texts into values the host's store takes, in two steps.
 * ReadParameters looks up each name and parses its text by the type registered there, which needs
 * no layer; ApplyParameters, once the layer's size is known, resolves percentages and hands over
 * every key. The option's name and the text as written travel along in BoundValue and BoundKey for
 * the messages.
 */
#include "cli/run/parameter_binder.h"

#include "cli/cli_error.h"
#include "front/parameters.h"
#include "front/text.h"

namespace curvix::cli {
namespace {

// Keeps the track's keys in their order. The convert function fills in only the coordinates, as
// time and text are copied over its result; it may throw, which gives up the whole value.
template <class T, class Convert>
BoundValue Bound(int index, const std::string &option, const Track<T> &track, Convert convert) {
    BoundValue bound{index, option, track.animated, {}};
    for (const Key<T> &key : track.keys) {
        BoundKey k = convert(key.value);
        k.time = key.time;
        k.text = key.text;
        bound.keys.push_back(k);
    }
    return bound;
}

// Sets x alone; y keeps its default.
BoundKey Plain(double x) {
    BoundKey key;
    key.x.value = x;
    return key;
}

BoundValue Read(const refhost::ParamDefinition &d, int index, const std::string &option,
                const std::string &text) {
    switch (d.type) {
        case PF_Param_SLIDER:
        case PF_Param_FIX_SLIDER:
            return Bound(index, option, ParseNumberTrack(option, text), Plain);
        case PF_Param_POPUP:
            return Bound(index, option, ParseWordTrack(option, text), [&](const std::string &name) {
                // ChoiceNamed answers 0 for a name it does not find, so choices count from 1, and
                // that number is the value stored.
                const int k = front::ChoiceNamed(d, name);
                if (k == 0) {
                    ThrowUsage(option + " '" + name + "' is not one of the effect's " +
                               front::AsciiLower(refhost::DisplayName(d)) +
                               "s: " + front::ChoiceList(d));
                }
                return Plain(k);
            });
        case PF_Param_CHECKBOX:
            return Bound(index, option, ParseSwitchTrack(option, text),
                         [](bool on) { return Plain(on ? 1.0 : 0.0); });
        case PF_Param_POINT:
            return Bound(index, option, ParsePointTrack(option, text), [](const PointValue &p) {
                // The percent flags are kept as written, since the layer's size is not known here.
                BoundKey key;
                key.x = p.x;
                key.y = p.y;
                return key;
            });
        default:
            ThrowUsage(option + ": the effect's " + refhost::DisplayName(d) + " is a " +
                       front::TypeName(d.type) + ", which the command line does not set");
    }
}

// A coordinate of 25 percent on a side of 1920 becomes 480; one without percent passes unchanged.
double InPixels(const Coord &c, int side) {
    return c.percent ? c.value / 100.0 * side : c.value;
}

}  // namespace

std::vector<BoundValue> ReadParameters(const refhost::ParamStore &store,
                                       const std::vector<ParameterText> &texts) {
    std::vector<BoundValue> values;
    for (const ParameterText &t : texts) {
        const std::string option = "--" + t.name;
        const int index = front::FindParameter(store, t.name);
        if (index < 0) {
            ThrowUsage(option + ": the effect registered no such parameter (see --list-params)");
        }
        // Values keep the order of the texts, and a name that comes twice gives two values,
        // applied one after the other.
        values.push_back(Read(store.definition(index), index, option, t.text));
    }
    return values;
}

void ApplyParameters(refhost::ParamStore &store, const std::vector<BoundValue> &values,
                     int layerWidth, int layerHeight) {
    for (const BoundValue &v : values) {
        const refhost::ParamDefinition &d = store.definition(v.index);
        for (const BoundKey &key : v.keys) {
            const refhost::ParamValue value{InPixels(key.x, layerWidth),
                                            InPixels(key.y, layerHeight)};
            std::string error;
            // A track marked animated goes in as keyframes even if it has a single key. The first
            // refusal throws, and nothing here takes back the values the store took before it.
            const bool taken = v.animated ? store.SetKeyframe(v.index, key.time, value, &error)
                                          : store.Set(v.index, value, &error);
            if (taken) continue;
            // A number the grammar took is finite, so the store refuses it
            // for a fixed slider only for its range, which the user reads
            // best beside the text they wrote.
            if (d.type == PF_Param_FIX_SLIDER) {
                ThrowUsage(v.option + " " + key.text + " is outside " + refhost::DisplayName(d) +
                           "'s range, " + front::ShortNumber(d.validMin, front::kBriefDigits) +
                           " to " + front::ShortNumber(d.validMax, front::kBriefDigits));
            }
            ThrowUsage(v.option + ": " + error);
        }
    }
}

}  // namespace curvix::cli
