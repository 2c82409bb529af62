/*
 * Loads the effect module into a host and translates between the command line's options and the
 * parameters the effect registered. OpenEffect comes first: it loads the module, builds the host
 * on it and runs both set-up steps, after which the host's parameter store can be searched, listed
 * and filled. Options find their parameter through OptionNameOf, which derives the option's name
 * from the display name, so the listing and the lookups use the same names. Trouble with an
 * option's value ends in a usage error, and a module or effect that fails in a failure error.
 */
#include "cli/effect_session.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "cli/cli_error.h"
#include "cli/interrupt.h"
#include "cli/text_case.h"
#include "host/version_word.h"

namespace curvix::cli {
namespace {

// Six significant digits without trailing zeros: 50.0 reads "50" and 0.25 reads "0.25".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

const char *TypeName(PF_ParamType type) {
    switch (type) {
        case PF_Param_SLIDER: return "slider";
        case PF_Param_FIX_SLIDER: return "slider";
        case PF_Param_ANGLE: return "angle";
        case PF_Param_CHECKBOX: return "checkbox";
        case PF_Param_COLOR: return "color";
        case PF_Param_POINT: return "point";
        case PF_Param_POPUP: return "popup";
        default: return "parameter";
    }
}

void CheckStep(PF_Err err, const std::string &step) {
    if (err != PF_Err_NONE)
        ThrowFailure("the effect failed " + step + ": error " + DescribeError(err));
}

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the length it returns. If the
    // link cannot be read, the current directory stands in for the program's.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    std::string path(buffer, size_t(length));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The parameter an option sets, checked to be of the kind the option's
// values are written for.
int BindOption(const EffectSession &session, const std::string &option, PF_ParamType expected) {
    // The search starts at 1 because index 0 is the effect's input layer by the plug-in
    // interface's convention.
    const refhost::ParamStore &store = session.host->params();
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        if ("--" + OptionNameOf(d) != option) continue;
        // An option that takes a number asks for the fixed-point slider, but a whole-number slider
        // will do as well.
        bool slider = expected == PF_Param_FIX_SLIDER &&
                      (d.type == PF_Param_SLIDER || d.type == PF_Param_FIX_SLIDER);
        // The first parameter of that name decides: if its type is wrong the run ends here,
        // without looking for a later one of the same name. ParameterIndex goes on searching
        // instead.
        if (d.type != expected && !slider) {
            ThrowUsage(option + ": the effect's " + DisplayName(d) + " is a " + TypeName(d.type) +
                       ", not a " + TypeName(expected));
        }
        return i;
    }
    ThrowUsage(option + ": the effect registered no such parameter (see --list-params)");
}

// Converts and stores a track key by key. An animated track adds one keyframe for each key; a
// constant has a single key, whose value is set without a time. When a later key is refused, the
// earlier ones are already in the store, but the exception ends the run's set-up.
template <class T>
void ApplyTrack(EffectSession &session, int index, const std::string &option, const Track<T> &track,
                const std::function<refhost::ParamValue(const T &)> &convert) {
    refhost::ParamStore &store = session.host->params();
    for (const Key<T> &key : track.keys) {
        refhost::ParamValue value = convert(key.value);
        std::string error;
        bool ok = track.animated ? store.SetKeyframe(index, key.time, value, &error)
                                 : store.Set(index, value, &error);
        if (!ok) ThrowUsage(option + ": " + error);
    }
}

}  // namespace

std::string DefaultModulePath() {
    const std::string dir = ExecutableDirectory();
    const std::string name = CURVIX_MODULE_FILE_NAME;
    // Installed, the module has a folder of its own beside the program's
    // (/usr/lib/curvix for /usr/bin), and that one wins. Then beside the tool,
    // as a build folder or a copied pair of files has it; and in a build tree
    // the module also sits in its own folder next to ours.
    const std::string installed = dir + "/" CURVIX_MODULE_DIR_FROM_BIN "/" + name;
    // The first candidate that can be read wins, so the order of this list is the order of
    // preference.
    for (const std::string &candidate : {installed, dir + "/" + name, dir + "/../entry/" + name}) {
        if (access(candidate.c_str(), R_OK) == 0) {
            return std::filesystem::path(candidate).lexically_normal().string();
        }
    }
    // With no readable candidate the installed path is returned all the same, so that the load
    // error in OpenEffect names a definite place. The normal form only tidies the text:
    // "/usr/bin/../lib" becomes "/usr/lib".
    return std::filesystem::path(installed).lexically_normal().string();
}

EffectSession OpenEffect(const std::string &modulePath, int threads, int64_t pixelBudget) {
    EffectSession session;
    std::string error;
    // The host is built on a reference to the module, so the module has to be loaded first and
    // must live as long as the host.
    session.module = refhost::Module::Load(modulePath, &error);
    if (!session.module)
        ThrowFailure("cannot load the effect module '" + modulePath + "': " + error);
    refhost::HostOptions hostOptions;
    hostOptions.threads = threads;
    hostOptions.pixelBudget = pixelBudget;
    hostOptions.watch = &InterruptWatch();
    // A record of every call would only grow over a long sequence, and
    // renders on several threads would write it at once.
    hostOptions.keepLedger = false;
    session.host = std::make_unique<refhost::Host>(*session.module, hostOptions);
    // Global set-up has to run before parameter set-up, and the parameter store holds the effect's
    // definitions only after the second. Either failure throws, so a caller never receives a
    // half-opened session.
    CheckStep(session.host->GlobalSetup(), "global set-up");
    CheckStep(session.host->ParamsSetup(), "parameter set-up");
    return session;
}

std::string DescribeError(PF_Err err) {
    const char *name = nullptr;
    switch (err) {
        case PF_Err_NONE: name = "PF_Err_NONE"; break;
        case PF_Err_OUT_OF_MEMORY: name = "PF_Err_OUT_OF_MEMORY"; break;
        case PF_Err_INTERNAL_STRUCT_DAMAGED: name = "PF_Err_INTERNAL_STRUCT_DAMAGED"; break;
        case PF_Err_INVALID_INDEX: name = "PF_Err_INVALID_INDEX"; break;
        case PF_Err_UNRECOGNIZED_PARAM_TYPE: name = "PF_Err_UNRECOGNIZED_PARAM_TYPE"; break;
        case PF_Err_INVALID_CALLBACK: name = "PF_Err_INVALID_CALLBACK"; break;
        case PF_Err_BAD_CALLBACK_PARAM: name = "PF_Err_BAD_CALLBACK_PARAM"; break;
        case refhost::kSuiteNotFound: name = "suite not found"; break;
        case refhost::kRenderCancelled: name = "render cancelled"; break;
        default: break;
    }
    // The number is printed even for a known code, so an unlisted one can still be looked up.
    return std::to_string(err) + " (" + (name ? name : "an unknown code") + ")";
}

// Gives only the major and minor parts, joined as in "1.0"; whatever else the packed word carries
// is not shown.
std::string EffectVersion(A_u_long packed) {
    return std::to_string(VersionWordMajor(packed)) + "." +
           std::to_string(VersionWordMinor(packed));
}

std::string AboutText(EffectSession &session) {
    std::string text;
    CheckStep(session.host->About(&text), "the about command");
    // The host shows \r as a line break; so do we.
    for (char &c : text) {
        if (c == '\r') c = '\n';
    }
    return text;
}

// Lower-cases the display name and turns each run of other characters into one hyphen, with none
// at either end: "Adjust to Distance" becomes "adjust-to-distance" and "Top (X)" becomes "top-x".
// Names that differ only in case or punctuation give the same option, and the lookups then take
// the first that fits.
std::string OptionNameOf(const refhost::ParamDefinition &definition) {
    std::string option;
    for (char c : Lower(DisplayName(definition))) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for bytes outside ASCII.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            option += c;
        } else if (!option.empty() && option.back() != '-') {
            option += '-';
        }
    }
    while (!option.empty() && option.back() == '-') option.pop_back();
    return option;
}

std::string ParameterListing(const EffectSession &session) {
    const refhost::ParamStore &store = session.host->params();
    std::ostringstream out;
    out << "Parameters of " << session.module->info().name << " "
        << EffectVersion(session.host->version()) << ", as the effect registered them:\n";
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        std::string option = "--" + OptionNameOf(d);
        char head[96];
        // The widths are minimums, so a long name pushes its row out of line. Past 95 characters
        // snprintf cuts the text rather than overrun the buffer.
        std::snprintf(head, sizeof head, "  %-22s %-20s %-9s", option.c_str(),
                      DisplayName(d).c_str(), TypeName(d.type));
        out << head;
        switch (d.type) {
            case PF_Param_SLIDER:
            case PF_Param_FIX_SLIDER:
                // The valid range is the one ApplyParameters enforces for the amount; the slider
                // range is printed for information.
                out << "range " << Number(d.validMin) << " to " << Number(d.validMax) << " (slider "
                    << Number(d.sliderMin) << " to " << Number(d.sliderMax) << "), default "
                    << Number(d.dephault.x);
                break;
            case PF_Param_POPUP: {
                std::string entries;
                for (const std::string &choice : d.choices) {
                    entries += (entries.empty() ? "" : ", ") + Lower(choice);
                }
                // Popup values count from 1, so a default of 2 names choices[1]. A value outside
                // the list is printed as a number instead.
                int k = int(d.dephault.x);
                out << entries << "; default "
                    << (k >= 1 && k <= int(d.choices.size()) ? Lower(d.choices[size_t(k - 1)])
                                                             : Number(d.dephault.x));
                break;
            }
            case PF_Param_CHECKBOX:
                out << "default " << (d.dephault.x != 0.0 ? "on" : "off");
                break;
            case PF_Param_POINT:
                out << "X,Y in layer pixels or %; default " << Number(d.dephault.x) << "%,"
                    << Number(d.dephault.y) << "%";
                break;
            default: break;
        }
        out << "\n";
    }
    return out.str();
}

// An option that was not given leaves its parameter as the store has it. The layer's size is
// needed only to turn percentages into pixels.
void ApplyParameters(EffectSession &session, const Options &options, int layerWidth,
                     int layerHeight) {
    if (options.amount) {
        int index = BindOption(session, "--amount", PF_Param_FIX_SLIDER);
        const refhost::ParamDefinition &d = session.host->params().definition(index);
        // All keys are checked before the first is stored, and the message quotes the value as the
        // user wrote it. Both ends of the range are allowed.
        for (const Key<double> &key : options.amount->keys) {
            if (key.value < d.validMin || key.value > d.validMax) {
                ThrowUsage("--amount " + key.text + " is outside " + DisplayName(d) + "'s range, " +
                           Number(d.validMin) + " to " + Number(d.validMax));
            }
        }
        ApplyTrack<double>(session, index, "--amount", *options.amount, [](const double &v) {
            return refhost::ParamValue{v, 0.0};
        });
    }
    if (options.style) {
        int index = BindOption(session, "--style", PF_Param_POPUP);
        const refhost::ParamDefinition &d = session.host->params().definition(index);
        ApplyTrack<std::string>(
            session, index, "--style", *options.style, [&](const std::string &name) {
                for (size_t k = 0; k < d.choices.size(); ++k) {
                    // Case is ignored on both sides, and the position becomes the popup's value
                    // counted from 1: the third choice is stored as 3.
                    if (Lower(d.choices[k]) == Lower(name)) {
                        return refhost::ParamValue{double(k + 1), 0.0};
                    }
                }
                std::string entries;
                for (const std::string &choice : d.choices) {
                    entries += (entries.empty() ? "" : ", ") + Lower(choice);
                }
                // ThrowUsage does not return, so the lambda needs no value after it.
                ThrowUsage("--style '" + name + "' is not one of the effect's styles: " + entries);
            });
    }
    if (options.adjustToDistance) {
        int index = BindOption(session, "--adjust-to-distance", PF_Param_CHECKBOX);
        ApplyTrack<bool>(session, index, "--adjust-to-distance", *options.adjustToDistance,
                         [](const bool &on) {
                             return refhost::ParamValue{on ? 1.0 : 0.0, 0.0};
                         });
    }
    auto toPixels = [&](const PointValue &p) {
        // Each coordinate is converted by itself, so "50%,20" on a layer 640 wide gives 320,20.
        // Nothing is clamped: a point may lie off the layer.
        return refhost::ParamValue{p.x.percent ? p.x.value / 100.0 * layerWidth : p.x.value,
                                   p.y.percent ? p.y.value / 100.0 * layerHeight : p.y.value};
    };
    if (options.top) {
        ApplyTrack<PointValue>(session, BindOption(session, "--top", PF_Param_POINT), "--top",
                               *options.top, toPixels);
    }
    if (options.base) {
        ApplyTrack<PointValue>(session, BindOption(session, "--base", PF_Param_POINT), "--base",
                               *options.base, toPixels);
    }
}

// Takes the option's name without the leading hyphens, unlike BindOption, and reports a missing
// parameter as -1 instead of throwing, for callers that can do without it.
int ParameterIndex(const EffectSession &session, const std::string &option, PF_ParamType type) {
    const refhost::ParamStore &store = session.host->params();
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        bool slider = type == PF_Param_FIX_SLIDER && d.type == PF_Param_SLIDER;
        if (OptionNameOf(d) == option && (d.type == type || slider)) return i;
    }
    return -1;
}

// Gives the style's name with the effect's own capitals, or an empty string when there is no style
// popup or its value lies outside the choices.
std::string StyleNameAt(const EffectSession &session, double timeSeconds, int layerWidth,
                        int layerHeight) {
    int index = ParameterIndex(session, "style", PF_Param_POPUP);
    if (index < 0) return "";
    const refhost::ParamDefinition &d = session.host->params().definition(index);
    // The value at that time is cut to a whole number, so 2.7 would still mean the second choice.
    int k = int(session.host->params().ValueAt(index, timeSeconds, layerWidth, layerHeight).x);
    return k >= 1 && k <= int(d.choices.size()) ? d.choices[size_t(k - 1)] : "";
}

}  // namespace curvix::cli
