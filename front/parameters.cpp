/*
 * Reads the registered definitions for the fronts: it finds parameters and popup entries by name,
 * maps slider values to fractions and back, and prints the listing. Everything is worked out from
 * the store on each call and nothing is cached. ParameterListing and FindParameter both take their
 * option names from OptionNameOf, so what is listed is what is found. Popup entries count from 1
 * throughout, which leaves 0 free to mean none.
 */
#include "front/parameters.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "front/text.h"

namespace curvix::front {
namespace {

std::string Brief(double value) {
    return ShortNumber(value, kBriefDigits);
}

bool IsSlider(PF_ParamType type) {
    return type == PF_Param_SLIDER || type == PF_Param_FIX_SLIDER;
}

// A choice's name for a listing: lower case, or the number itself when it
// names no entry.
std::string ChoiceShown(const refhost::ParamDefinition &popup, double k) {
    const std::string name = ChoiceName(popup, k);
    return name.empty() ? Brief(k) : AsciiLower(name);
}

}  // namespace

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

bool IsOfType(const refhost::ParamDefinition &definition, PF_ParamType type) {
    return definition.type == type || (IsSlider(definition.type) && IsSlider(type));
}

std::string OptionNameOf(const refhost::ParamDefinition &definition) {
    std::string option;
    // Each run of other characters becomes a single '-', none is put at the front, and one left at
    // the end is removed below: "Adjust To Distance" gives "adjust-to-distance". Bytes outside
    // ASCII count as separators too.
    for (char c : AsciiLower(refhost::DisplayName(definition))) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (word) {
            option += c;
        } else if (!option.empty() && option.back() != '-') {
            option += '-';
        }
    }
    while (!option.empty() && option.back() == '-') option.pop_back();
    return option;
}

// The name is compared as it stands, so it must come in lower case and without the leading "--".
// If two parameters yield the same option name, the first one registered wins.
int FindParameter(const refhost::ParamStore &store, const std::string &optionName) {
    for (int i = 1; i < store.size(); ++i) {
        if (OptionNameOf(store.definition(i)) == optionName) return i;
    }
    return -1;
}

int ChoiceNamed(const refhost::ParamDefinition &popup, const std::string &name) {
    const std::string wanted = AsciiLower(name);
    for (size_t k = 0; k < popup.choices.size(); ++k) {
        // The store counts entries from 1, the vector from 0.
        if (AsciiLower(popup.choices[k]) == wanted) return int(k + 1);
    }
    return 0;
}

std::string ChoiceName(const refhost::ParamDefinition &popup, double k) {
    // Written as a negated range so that a NaN fails it as well. A fraction within the range is
    // cut off, so 2.7 names the second entry.
    if (!(k >= 1 && k <= double(popup.choices.size()))) return "";
    return popup.choices[size_t(k) - 1];
}

std::string ChoiceList(const refhost::ParamDefinition &popup) {
    std::string entries;
    for (const std::string &choice : popup.choices) {
        entries += (entries.empty() ? "" : ", ") + AsciiLower(choice);
    }
    return entries;
}

// For a range of -250 to 250, 100 gives 350 / 500 = 0.7. The result is not clamped, and a range
// without span gives 0 instead of a division by zero.
double SliderFraction(const refhost::ParamDefinition &slider, double units) {
    const double span = slider.validMax - slider.validMin;
    return span > 0 ? (units - slider.validMin) / span : 0.0;
}

// The fraction is clamped first, so the result stays within the valid range: 0.7 gives 100 again,
// and -0.2 gives -250.
double SliderUnits(const refhost::ParamDefinition &slider, double fraction) {
    return slider.validMin + (slider.validMax - slider.validMin) * std::clamp(fraction, 0.0, 1.0);
}

// Both the module and the host of the effect are dereferenced, so it must be one that was opened
// successfully.
std::string ParameterListing(const Effect &effect) {
    const refhost::ParamStore &store = effect.host->params();
    std::ostringstream out;
    out << "Parameters of " << effect.module->info().name << " "
        << VersionText(effect.host->version()) << ", as the effect registered them:\n";
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        const std::string option = "--" + OptionNameOf(d);
        // The padded columns take 55 characters. Longer names push the later columns to the right,
        // and snprintf cuts the head at 95 characters rather than overrun the buffer.
        char head[96];
        std::snprintf(head, sizeof head, "  %-22s %-20s %-9s", option.c_str(),
                      refhost::DisplayName(d).c_str(), TypeName(d.type));
        out << head;
        switch (d.type) {
            case PF_Param_SLIDER:
            case PF_Param_FIX_SLIDER:
                out << "range " << Brief(d.validMin) << " to " << Brief(d.validMax) << " (slider "
                    << Brief(d.sliderMin) << " to " << Brief(d.sliderMax) << "), default "
                    << Brief(d.dephault.x);
                break;
            case PF_Param_POPUP:
                out << ChoiceList(d) << "; default " << ChoiceShown(d, d.dephault.x);
                break;
            case PF_Param_CHECKBOX:
                out << "default " << (d.dephault.x != 0.0 ? "on" : "off");
                break;
            case PF_Param_POINT:
                out << "X,Y in layer pixels or %; default " << Brief(d.dephault.x) << "%,"
                    << Brief(d.dephault.y) << "%";
                break;
            // Other types, such as angles and colours, are listed with their name and type alone.
            default: break;
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace curvix::front
