/*
 * Maps a parameter's kind to frei0r's type code; a kind the switch doesn't return for is a double.
 */
#include "frei0r/parameters.h"

#include "frei0r/frei0r_api.h"

namespace curvix::frei0r {

int TypeOf(const Parameter &parameter) {
    switch (parameter.kind) {
        case front::Frei0rKind::Switch: return F0R_PARAM_BOOL;
        case front::Frei0rKind::Text: return F0R_PARAM_STRING;
        case front::Frei0rKind::Number: break;
    }
    return F0R_PARAM_DOUBLE;
}

}  // namespace curvix::frei0r
