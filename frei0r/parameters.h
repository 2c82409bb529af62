// The filter's parameters as frei0r hosts know them: the front layer's
// (front/frei0r_parameters.h: their order, names, defaults, mapping and
// help), each with frei0r's type.
#ifndef CURVIX_FREI0R_PARAMETERS_H
#define CURVIX_FREI0R_PARAMETERS_H

#include "front/frei0r_parameters.h"

namespace curvix::frei0r {

using Parameter = front::Frei0rParameter;

// F0R_PARAM_DOUBLE, F0R_PARAM_BOOL or F0R_PARAM_STRING.
int TypeOf(const Parameter &parameter);

}  // namespace curvix::frei0r

#endif
