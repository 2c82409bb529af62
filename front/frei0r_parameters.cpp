/*
 * Turns the effect's registered definitions into the numbered parameter list of a frei0r filter,
 * and converts single values between the two sides. The list is built first, with the quality
 * switch at its end, and the help sentences are filled in afterwards from the same store. Slider
 * conversions are handed on to the ones all fronts share, while points and switches are converted
 * here. No state is kept between calls.
 */
#include "front/frei0r_parameters.h"

#include "front/parameters.h"
#include "front/text.h"

namespace curvix::front {
namespace {

Frei0rParameter Made(std::string name, Frei0rKind kind, Frei0rBinding binding, int hostIndex,
                     double dephault) {
    Frei0rParameter p;
    p.name = std::move(name);
    p.kind = kind;
    p.binding = binding;
    p.hostIndex = hostIndex;
    p.dephault = dephault;
    return p;
}

// Points default to percent of the layer, as the effect defines them.
double PercentAsValue(double percent) {
    return percent / 100.0;
}

}  // namespace

std::vector<Frei0rParameter> Frei0rParameters(const refhost::ParamStore &store) {
    std::vector<Frei0rParameter> parameters;
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        const std::string &name = refhost::DisplayName(d);
        switch (d.type) {
            case PF_Param_FIX_SLIDER:
                parameters.push_back(Made(name, Frei0rKind::Number, Frei0rBinding::Slider, i,
                                          Frei0rSliderValue(d, d.dephault.x)));
                break;
            case PF_Param_POPUP: {
                // The default stays the entry's number, counted from 1, and is not turned into a
                // fraction or a name.
                Frei0rParameter p =
                    Made(name, Frei0rKind::Text, Frei0rBinding::Popup, i, d.dephault.x);
                for (const std::string &choice : d.choices) p.choices.push_back(AsciiLower(choice));
                parameters.push_back(std::move(p));
                break;
            }
            case PF_Param_CHECKBOX:
                parameters.push_back(Made(name, Frei0rKind::Switch, Frei0rBinding::Checkbox, i,
                                          Frei0rSwitchValue(d.dephault.x != 0.0)));
                break;
            // One point becomes two neighbouring entries with the same hostIndex, X before Y. From
            // here on the frei0r numbers run ahead of the effect's, so code must go through
            // hostIndex and not through the position in the list.
            case PF_Param_POINT:
                parameters.push_back(Made(name + " X", Frei0rKind::Number, Frei0rBinding::PointX, i,
                                          PercentAsValue(d.dephault.x)));
                parameters.push_back(Made(name + " Y", Frei0rKind::Number, Frei0rBinding::PointY, i,
                                          PercentAsValue(d.dephault.y)));
                break;
            // Other types get no entry, which also shifts the numbers of those that follow.
            default: break;
        }
    }
    // High quality is what a host renders at unless told otherwise.
    parameters.push_back(Made(kFrei0rQualityName, Frei0rKind::Switch, Frei0rBinding::Quality, 0,
                              Frei0rSwitchValue(true)));
    for (Frei0rParameter &p : parameters) {
        std::string missing;
        // Every parameter the effect registers has its words (the editors'
        // panels refuse to be made otherwise); its name stands in until then.
        p.help = Frei0rHelp(store, p, Frei0rHelpUnits{}, &missing).value_or(p.name);
    }
    return parameters;
}

// Held to the slider's range: for -250 to 250, 0.5 gives 0 and 1.2 gives 250.
double Frei0rSliderUnits(const refhost::ParamDefinition &slider, double value) {
    return SliderUnits(slider, value);
}

// Not held to 0 ... 1: units outside the valid range give a fraction outside it.
double Frei0rSliderValue(const refhost::ParamDefinition &slider, double units) {
    return SliderFraction(slider, units);
}

// No clamping, so points may lie off the frame: 0.5 of 1920 is 960, and -0.1 is -192.
double Frei0rPointPixels(double value, A_long extent) {
    return value * extent;
}

// The division is in floating point, so no fraction is lost; extent must not be 0.
double Frei0rPointValue(double pixels, A_long extent) {
    return pixels / extent;
}

bool Frei0rSwitchOn(double value) {
    return value >= 0.5;
}

double Frei0rSwitchValue(bool on) {
    return on ? 1.0 : 0.0;
}

}  // namespace curvix::front
