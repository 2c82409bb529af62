// The effect as a frei0r filter describes it: the filter's parameters, their
// mapping onto the effect's values both ways, and the one sentence of help a
// host's panel shows for each. What every front that speaks frei0r shares:
// the frei0r module, the editors' panels made from it at build time, and the
// playground's ffmpeg and melt command lines.
//
// The parameters are made from the definitions the effect registers at
// parameter set-up, in the effect's order: a slider is a number from 0 to 1
// spread over the slider's valid range, a popup a text naming one of its
// entries, a checkbox a switch, a point two numbers (fractions of the frame's
// width and height, so that 0.5 is its middle at any size); and last the
// host's render quality as a switch. Hosts address parameters by number
// (ffmpeg's positional filter_params, MLT's numbered properties), so that
// order is the filter's interface and only grows at the end.
//
//     for (const front::Frei0rParameter &p : front::Frei0rParameters(store)) ...
//     store.Set(p.hostIndex, front::Frei0rSliderUnits(store.definition(p.hostIndex), value), &why);
#ifndef CURVIX_FRONT_FREI0R_PARAMETERS_H
#define CURVIX_FRONT_FREI0R_PARAMETERS_H

#include <optional>
#include <string>
#include <vector>

#include "refhost/param_store.h"

namespace curvix::front {

// How frei0r carries a value: a double, a bool (a double too, on at 0.5 and
// above) or a string.
enum class Frei0rKind { Number, Switch, Text };

// What a frei0r parameter sets on the host.
enum class Frei0rBinding { Slider, Popup, Checkbox, PointX, PointY, Quality };

// The host's render quality, which is no parameter of the effect's.
inline constexpr char kFrei0rQualityName[] = "High Quality";

struct Frei0rParameter {
    std::string name;  // the effect's; a point's as "<name> X" and "<name> Y"
    Frei0rKind kind = Frei0rKind::Number;
    Frei0rBinding binding = Frei0rBinding::Slider;
    int hostIndex = 0;  // the effect's parameter; 0 for the quality
    // The effect's default as the frei0r value: a fraction, 0 or 1; for a
    // popup the entry's number.
    double dephault = 0.0;
    // A popup's entries in lower case, as frei0r hands a popup's value out.
    std::vector<std::string> choices;
    // The sentence f0r_get_param_info gives (Frei0rHelp in frei0r's units).
    std::string help;
};

// Every parameter, for an effect whose parameter store is `store` (index 0
// the layer). Parameters of kinds that frei0r cannot carry are left out.
std::vector<Frei0rParameter> Frei0rParameters(const refhost::ParamStore &store);

// The mapping. A slider's frei0r value, held to 0 ... 1, in slider units,
// and back: the trip there and back need not give the same double.
double Frei0rSliderUnits(const refhost::ParamDefinition &slider, double value);
double Frei0rSliderValue(const refhost::ParamDefinition &slider, double units);
// A point's coordinate: the frei0r value times the frame's width (for X) or
// height (for Y) in layer pixels, and back. Values below 0 and above 1 lie
// beyond the frame, where a host passes them.
double Frei0rPointPixels(double value, A_long extent);
double Frei0rPointValue(double pixels, A_long extent);
// A switch is on at 0.5 and above; on is handed out as 1, off as 0.
bool Frei0rSwitchOn(double value);
double Frei0rSwitchValue(bool on);

// The units a help sentence gives its numbers in.
struct Frei0rHelpUnits {
    // frei0r's own: a slider's 0 ... 1 with the effect's values beside it,
    // points as fractions of the frame, entries as frei0r takes them.
    bool frei0r = true;
    // An editor's panel, when not frei0r's: a slider as the effect's value
    // less sliderStart, points in percent of the frame and reaching from
    // pointMin to pointMax, entries as the effect registered them.
    double sliderStart = 0.0;
    double pointMin = 0.0, pointMax = 0.0;
};

// The one sentence a host's panel shows for `parameter` of an effect whose
// store is `store`: what it does, in a user's words, with its useful range in
// those units. Empty, and `missing` says what, when no words are written for
// the parameter or one of its entries: a parameter the effect gains needs its
// sentence here.
std::optional<std::string> Frei0rHelp(const refhost::ParamStore &store,
                                      const Frei0rParameter &parameter,
                                      const Frei0rHelpUnits &units, std::string *missing);

}  // namespace curvix::front

#endif
