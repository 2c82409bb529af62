// The five parameters as the host is told about them: names, ranges and
// defaults. Parameter set-up and the checkout fallbacks both read this table,
// so a parameter the host fails to hand over stands in with exactly the value
// a fresh instance of the effect starts with.
#ifndef CURVIX_PARAMS_PARAM_DEFINITIONS_H
#define CURVIX_PARAMS_PARAM_DEFINITIONS_H

#include "host/effect_api.h"
#include "params/bend_params.h"

namespace curvix {

inline constexpr PF_Fixed FixedFromInt(int32_t value) {
    return PF_Fixed(uint32_t(value) << 16);
}

struct FixedSliderDefinition {
    const char *name;
    PF_Fixed validMin, validMax;
    PF_Fixed sliderMin, sliderMax;
    PF_Fixed dephault;
    A_short precision;     // decimal places shown
    A_short displayFlags;  // 0: a plain number, not a percentage
};

struct PopupDefinition {
    const char *name;
    A_short numChoices;
    BendStyle dephault;
    const char *choices;  // entries separated by '|', valued 1, 2, ... in order
};

struct CheckboxDefinition {
    const char *name;
    const char *label;  // shown beside the box
    PF_Boolean dephault;
};

// Point defaults follow the host's convention: percent of the layer's width
// and height, in 16.16.
struct PointDefinition {
    const char *name;
    PF_Fixed xPercent, yPercent;
    PF_Boolean restrictBounds;
};

inline constexpr FixedSliderDefinition kAmountDefinition = {
    "Amount", FixedFromInt(-250), FixedFromInt(250), FixedFromInt(-100), FixedFromInt(100), 0, 1,
    0};

inline constexpr PopupDefinition kStyleDefinition = {"Style", 4, Bend, "Bend|Wavelin|Sharp|Boxer"};

// The checkbox carries its text as the label beside the box, not as a name.
inline constexpr CheckboxDefinition kAdjustToDistanceDefinition = {"", "Adjust To Distance", 0};

inline constexpr PointDefinition kTopDefinition = {"Top", FixedFromInt(50), FixedFromInt(25), 0};
inline constexpr PointDefinition kBaseDefinition = {"Base", FixedFromInt(50), FixedFromInt(75), 0};

// Copies a name into a definition's name field, cut so that the field always
// ends in a terminator.
void CopyParamName(char (&field)[32], const char *name);

// The record handed to add_param for a user parameter (Amount ... Base):
// cleared, then filled from the table. Point values are in percent, as the
// host expects of a definition.
PF_ParamDef MakeParamDefinition(ParamId id);

// What a checkout of the parameter would hold in a fresh instance of the
// effect: its default, with points turned into pixels of a layer of the given
// size.
PF_ParamDef DefaultParamValue(ParamId id, A_long layerWidth, A_long layerHeight);

// A percentage of a layer's extent, in 16.16 layer pixels, truncated toward
// zero.
PF_Fixed PercentOfLayer(PF_Fixed percent, A_long layerExtent);

}  // namespace curvix

#endif
