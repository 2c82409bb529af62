/*
 * Passes the effect's identity constants to the host's callback, which takes them by position, so
 * their order here must follow its signature; a null callback is answered before use.
 */
#include "entry/registration.h"

#include "entry/effect_identity.h"

namespace curvix {

PF_Err RegisterEffect(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback) {
    if (inCallback == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return inCallback(inPtr, identity::kDisplayName, identity::kMatchName, identity::kCategory,
                      identity::kEntryPointName, identity::kEffectKind, identity::kApiMajorVersion,
                      identity::kApiMinorVersion, identity::kRegistrationReservedInfo,
                      identity::kSupportUrl);
}

}  // namespace curvix
