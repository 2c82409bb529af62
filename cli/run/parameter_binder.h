// The command line's values of the effect's parameters, bound to the host's
// parameter store: each text read by the type its parameter has there (a
// number for a slider, an entry's name for a popup, on or off for a
// checkbox, X,Y for a point, each of them or keyframes of them), and each
// value checked once, by the store, as it takes it.
#ifndef CURVIX_CLI_RUN_PARAMETER_BINDER_H
#define CURVIX_CLI_RUN_PARAMETER_BINDER_H

#include <string>
#include <vector>

#include "cli/args.h"
#include "refhost/param_store.h"

namespace curvix::cli {

// One key of a bound value, in the store's units but for points, which may
// still be in percent of the layer (x of its width, y of its height). A
// slider, popup or checkbox has its value in x.
struct BoundKey {
    double time = 0.0;
    Coord x, y;
    std::string text;  // the value as written, for messages
};

struct BoundValue {
    int index = 0;       // the parameter in the store
    std::string option;  // "--amount", for messages
    bool animated = false;
    std::vector<BoundKey> keys;
};

// Reads every text by its parameter's type. Throws CliError (usage) for an
// option that names no parameter of the effect, a value its type's grammar
// refuses, and a popup entry the effect did not register.
std::vector<BoundValue> ReadParameters(const refhost::ParamStore &store,
                                       const std::vector<ParameterText> &texts);

// Hands the values to the store, constants or keyframes, points in percent
// resolved against the full-resolution layer. Throws CliError (usage) naming
// a value the store refuses: a slider's beyond its range, a point beyond
// what the host's values hold.
void ApplyParameters(refhost::ParamStore &store, const std::vector<BoundValue> &values,
                     int layerWidth, int layerHeight);

}  // namespace curvix::cli

#endif
