// Registration: the facts the host learns in one call before it sends any
// command.
#ifndef CURVIX_ENTRY_REGISTRATION_H
#define CURVIX_ENTRY_REGISTRATION_H

#include "host/effect_api.h"

namespace curvix {

// Makes the host's registration call once and returns its result unchanged.
// A host that hands over no callback gets 516 rather than a crash.
PF_Err RegisterEffect(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback);

}  // namespace curvix

#endif
