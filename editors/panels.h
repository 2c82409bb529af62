// What the video editors' panels for the frei0r filter are made of, and the
// two files made from it: Kdenlive's effect description and the facts that
// Shotcut's panel reads. Nothing here is written by hand twice: the filter's
// parameters come from the frei0r module as video tools see them (names,
// kinds, defaults, order), and their ranges, entries and labels from the
// definitions the effect registers at parameter set-up.
//
//     std::vector<PanelParameter> panel;
//     std::string error;
//     if (!MakePanel(filter, definitions, &panel, &error)) ...;
//     const std::string xml = KdenliveDescription(filter.plugin, panel);
//
// The parameters' names, mapping and help are the front layer's
// (front/frei0r_parameters.h), which the module is made from too.
//
// Units: Kdenlive divides what it shows by a factor to get the value it hands
// MLT, and can add no offset, so a slider whose range does not start at 0
// shows its value less the range's start ("Amount + 250"). Points show
// percent of the frame in both editors, from kPointPercentMin to
// kPointPercentMax, so that either can place them beyond the frame: MLT hands
// frei0r any value, and the module puts a point at value x width.
#ifndef CURVIX_EDITORS_PANELS_H
#define CURVIX_EDITORS_PANELS_H

#include <string>
#include <vector>

#include "front/frei0r_parameters.h"
#include "refhost/param_store.h"

namespace curvix::editors {

// How far beyond the frame both panels let a point go, in percent of the
// frame's width or height: one frame's size on every side.
inline constexpr double kPointPercentMin = -100.0;
inline constexpr double kPointPercentMax = 200.0;

// A frei0r parameter as f0r_get_param_info and a fresh instance report it.
struct Frei0rParameter {
    std::string name;
    int type = 0;         // F0R_PARAM_*
    double number = 0.0;  // the default of a bool or a double
    std::string text;     // the default of a string
};

struct Frei0rFilter {
    std::string name;         // f0r_plugin_info_t::name
    std::string explanation;  // what the filter does
    std::string author;
    std::vector<Frei0rParameter> parameters;
};

struct PanelParameter {
    front::Frei0rBinding role = front::Frei0rBinding::Slider;
    Frei0rParameter frei0r;
    // The effect's definition it sets; for the quality, which is the host's
    // and not the effect's, a checkbox of the frei0r name with its default.
    refhost::ParamDefinition definition;
    // The effect's name for it: the frei0r name, or the point's for X and Y.
    std::string effectName;
    // One sentence for each panel: what it does, with its range in that
    // panel's units.
    std::string kdenliveHelp, shotcutHelp;
};

// The frei0r parameters matched, in order, to those the front layer makes of
// the effect's definitions (store index 0 is the layer), by name and kind.
// False and a message when a parameter matches nothing, a kind differs, an
// entry cannot be listed, or no help is written for it.
bool MakePanel(const Frei0rFilter &filter, const refhost::ParamStore &definitions,
               std::vector<PanelParameter> *panel, std::string *error);

// Kdenlive's description of the filter (an effects/*.xml file).
std::string KdenliveDescription(const Frei0rFilter &filter,
                                const std::vector<PanelParameter> &panel);

// A JavaScript library for Shotcut's panel (QML imports it): one object per
// parameter, named after it in lowerCamelCase, with its MLT property, label,
// range or entries, default and help, in the units the panel shows.
std::string ShotcutFacts(const Frei0rFilter &filter, const std::vector<PanelParameter> &panel);

}  // namespace curvix::editors

#endif
