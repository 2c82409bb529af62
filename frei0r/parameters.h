// The filter's parameters as frei0r hosts know them, made from the
// definitions the effect registers at parameter set-up, in the effect's order:
// a slider is a double from 0 to 1 spread over the slider's valid range, a
// popup a string naming one of its entries, a checkbox a bool, a point two
// doubles (fractions of the frame's width and height); and last the host's
// render quality as a bool. Hosts address parameters by number (ffmpeg's
// positional filter_params, MLT's numbered properties), so that order is the
// filter's interface and only grows at the end.
#ifndef CURVIX_FREI0R_PARAMETERS_H
#define CURVIX_FREI0R_PARAMETERS_H

#include <string>
#include <vector>

#include "refhost/param_store.h"

namespace curvix::frei0r {

// What a frei0r parameter sets on the host.
enum class Binding { Slider, Popup, Checkbox, PointX, PointY, Quality };

struct Parameter {
    std::string name;
    int type = 0;  // F0R_PARAM_*
    std::string explanation;
    Binding binding = Binding::Slider;
    int hostIndex = 0;  // the effect's parameter; 0 for the quality
    // The effect's default as the frei0r value: a fraction, 0 or 1; for a
    // popup the entry's number.
    double dephault = 0.0;
    // A popup's entries in lower case, as a popup's value is handed out.
    std::vector<std::string> choices;
};

// Every parameter, for an effect whose parameter store is `store` (index 0
// the layer). Parameters of kinds that frei0r cannot carry are left out.
std::vector<Parameter> MakeParameters(const refhost::ParamStore &store);

}  // namespace curvix::frei0r

#endif
