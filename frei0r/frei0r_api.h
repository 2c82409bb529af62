// frei0r's interface, from the system's frei0r.h: C declarations, and the
// module's exports, so they are declared visible while everything else of
// the module stays hidden.
#ifndef CURVIX_FREI0R_FREI0R_API_H
#define CURVIX_FREI0R_FREI0R_API_H

#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop

#endif
