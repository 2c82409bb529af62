// The effect's parameters as the host's parameter store describes them: what
// every front binds its values to. Nothing here knows the effect's own five
// parameters; names, types, choices and ranges are what the effect registered.
#ifndef CURVIX_FRONT_PARAMETERS_H
#define CURVIX_FRONT_PARAMETERS_H

#include <string>

#include "front/effect.h"
#include "refhost/param_store.h"

namespace curvix::front {

// "slider", "popup", "checkbox", "point", ...: a parameter's type in words.
const char *TypeName(PF_ParamType type);

// Both kinds of slider are one type to a front: a number in a range.
bool IsOfType(const refhost::ParamDefinition &definition, PF_ParamType type);

// What a parameter is called on a command line: its name (a nameless
// checkbox: its label) in lower case, words joined by '-'.
std::string OptionNameOf(const refhost::ParamDefinition &definition);

// The parameter of that option name; -1 if none.
int FindParameter(const refhost::ParamStore &store, const std::string &optionName);

// A popup's choice by name, in any case: 1 for the first entry, 0 if none
// is called that.
int ChoiceNamed(const refhost::ParamDefinition &popup, const std::string &name);
// Choice k's name as registered (k = 1 for the first); empty for a k that
// is no choice.
std::string ChoiceName(const refhost::ParamDefinition &popup, double k);
// The entries in lower case: "bend, wavelin, sharp, boxer".
std::string ChoiceList(const refhost::ParamDefinition &popup);

// A slider's value as a fraction of its valid range (0 at validMin, 1 at
// validMax; 0 for a range without span), and a fraction, held to 0 ... 1,
// in slider units. The trip there and back need not give the same double.
double SliderFraction(const refhost::ParamDefinition &slider, double units);
double SliderUnits(const refhost::ParamDefinition &slider, double fraction);

// Every parameter with its option, type, range or entries, and default, as
// curvix-render --list-params prints them.
std::string ParameterListing(const Effect &effect);

}  // namespace curvix::front

#endif
