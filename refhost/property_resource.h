// Reading a module's "PIPL" property resource, the way the host learns what a
// Windows module is before it calls into it.
#ifndef CURVIX_REFHOST_PROPERTY_RESOURCE_H
#define CURVIX_REFHOST_PROPERTY_RESOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "refhost/effect_info.h"

namespace refhost {

// Parses the resource property by property, checking every length and offset
// against `size`. Takes the kind, the names, the category, the x86-64 entry
// point name, the interface version, the effect version, the two flag words,
// the reserved information and the support address. On failure returns false
// with a message in *error and leaves *info untouched.
bool ParsePropertyResource(const uint8_t *data, size_t size, EffectInfo *info, std::string *error);

}  // namespace refhost

#endif
