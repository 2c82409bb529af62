// The effect linked into the program, as a source to open: for the fronts
// that carry the effect inside them (the frei0r filter, so that no effect
// module lies among a video tool's plug-ins; the playground, where no module
// can be loaded). Those link curvix_front_linked, which links the effect.
#ifndef CURVIX_FRONT_LINKED_EFFECT_H
#define CURVIX_FRONT_LINKED_EFFECT_H

#include <string>

#include "front/effect.h"

namespace curvix::front {

// `name` stands for the module's path in the host's messages.
EffectSource LinkedEffect(const std::string &name);

}  // namespace curvix::front

#endif
