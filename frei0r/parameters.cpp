#include "frei0r/parameters.h"

#include "frei0r/frei0r_api.h"
#include "front/parameters.h"
#include "front/text.h"

namespace curvix::frei0r {
namespace {

std::string Brief(double value) {
    return front::ShortNumber(value, front::kBriefDigits);
}

Parameter SliderParameter(const refhost::ParamDefinition &d, int index) {
    const std::string &name = refhost::DisplayName(d);
    const double span = d.validMax - d.validMin;
    const double dephault = front::SliderFraction(d, d.dephault.x);
    std::string text = "0 ... 1 over the effect's " + name + " from " + Brief(d.validMin) + " to " +
                       Brief(d.validMax) + ": " + name + " = " + Brief(d.validMin) + " + " +
                       Brief(span) + " * value, so " + Brief(dephault) + " is " +
                       Brief(d.dephault.x) + ", the default; held to 0 ... 1";
    return {name, F0R_PARAM_DOUBLE, text, Binding::Slider, index, dephault, {}};
}

Parameter PopupParameter(const refhost::ParamDefinition &d, int index) {
    const std::string entry = front::ChoiceName(d, d.dephault.x);
    const std::string dephault = entry.empty() ? Brief(d.dephault.x) : front::AsciiLower(entry);
    std::string text = "one of " + front::ChoiceList(d) + ", in any case; default " + dephault +
                       "; any other text is refused and the last " +
                       front::AsciiLower(refhost::DisplayName(d)) + " kept";
    std::vector<std::string> choices;
    for (const std::string &choice : d.choices) choices.push_back(front::AsciiLower(choice));
    return {refhost::DisplayName(d),
            F0R_PARAM_STRING,
            text,
            Binding::Popup,
            index,
            d.dephault.x,
            choices};
}

Parameter CheckboxParameter(const refhost::ParamDefinition &d, int index) {
    const bool on = d.dephault.x != 0.0;
    return {refhost::DisplayName(d),
            F0R_PARAM_BOOL,
            std::string("on (1) or off (0); default ") + (on ? "on" : "off"),
            Binding::Checkbox,
            index,
            on ? 1.0 : 0.0,
            {}};
}

// Points default to percent of the layer, as the effect defines them.
Parameter PointParameter(const refhost::ParamDefinition &d, int index, bool x) {
    const std::string axis = x ? "X" : "Y";
    const std::string extent = x ? "width" : "height";
    const double dephault = (x ? d.dephault.x : d.dephault.y) / 100.0;
    std::string text = refhost::DisplayName(d) + "'s " + (x ? "x" : "y") +
                       " as a fraction of the frame's " + extent + ": layer pixel = value * " +
                       extent + "; below 0 or above 1 lies outside the frame; default " +
                       Brief(dephault);
    return {refhost::DisplayName(d) + " " + axis,
            F0R_PARAM_DOUBLE,
            text,
            x ? Binding::PointX : Binding::PointY,
            index,
            dephault,
            {}};
}

}  // namespace

std::vector<Parameter> MakeParameters(const refhost::ParamStore &store) {
    std::vector<Parameter> parameters;
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        switch (d.type) {
            case PF_Param_FIX_SLIDER: parameters.push_back(SliderParameter(d, i)); break;
            case PF_Param_POPUP: parameters.push_back(PopupParameter(d, i)); break;
            case PF_Param_CHECKBOX: parameters.push_back(CheckboxParameter(d, i)); break;
            case PF_Param_POINT:
                parameters.push_back(PointParameter(d, i, true));
                parameters.push_back(PointParameter(d, i, false));
                break;
            default: break;
        }
    }
    parameters.push_back({"High Quality",
                          F0R_PARAM_BOOL,
                          "on (1): the host's high quality, each bent pixel the average of the "
                          "area it comes from; off (0): the nearest pixel; default on",
                          Binding::Quality,
                          0,
                          1.0,
                          {}});
    return parameters;
}

}  // namespace curvix::frei0r
