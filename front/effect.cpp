/*
 * Brings an effect to the point where it can render: the module is linked in or loaded, a host is
 * built on it, then global and parameter set-up run in that order. A step that fails writes its
 * reason to *error, which must not be null, and returns nothing; what was built so far goes with
 * the local Effect.
 */
#include "front/effect.h"

#include "host/version_word.h"

namespace curvix::front {
namespace {

// "the effect failed parameter set-up: error 512 (...)", with the host's own
// words for what it refused, when it has any.
std::string StepFailed(const std::string &step, PF_Err err, const std::string &hostWords) {
    return "the effect failed " + step + ": error " + ErrorText(err) +
           (hostWords.empty() ? "" : ": " + hostWords);
}

}  // namespace

std::optional<Effect> OpenEffect(const EffectSource &source, refhost::HostOptions options,
                                 std::string *error) {
    Effect effect;
    std::string why;
    effect.module = source.linked ? refhost::Module::FromEntryPoints(*source.linked, &why)
                                  : refhost::Module::Load(source.modulePath, &why);
    if (!effect.module) {
        const std::string &name = source.linked ? source.linked->name : source.modulePath;
        *error = "cannot load the effect module '" + name + "': " + why;
        return std::nullopt;
    }
    // Overrides whatever the caller put in the options, so no front opened through here has a
    // ledger.
    options.keepLedger = false;
    effect.host = std::make_unique<refhost::Host>(*effect.module, std::move(options));
    if (const PF_Err err = effect.host->GlobalSetup(); err != PF_Err_NONE) {
        *error = StepFailed("global set-up", err, "");
        return std::nullopt;
    }
    if (const PF_Err err = effect.host->ParamsSetup(); err != PF_Err_NONE) {
        *error = StepFailed("parameter set-up", err, effect.host->lastError());
        // Only this step adds the host's own words, which StepFailed leaves out, colon included,
        // when they are empty.
        return std::nullopt;
    }
    return effect;
}

std::string ErrorText(PF_Err err) {
    const char *name = nullptr;
    switch (err) {
        case PF_Err_NONE: name = "PF_Err_NONE"; break;
        case PF_Err_OUT_OF_MEMORY: name = "PF_Err_OUT_OF_MEMORY"; break;
        case PF_Err_INTERNAL_STRUCT_DAMAGED: name = "PF_Err_INTERNAL_STRUCT_DAMAGED"; break;
        case PF_Err_INVALID_INDEX: name = "PF_Err_INVALID_INDEX"; break;
        case PF_Err_UNRECOGNIZED_PARAM_TYPE: name = "PF_Err_UNRECOGNIZED_PARAM_TYPE"; break;
        case PF_Err_INVALID_CALLBACK: name = "PF_Err_INVALID_CALLBACK"; break;
        case PF_Err_BAD_CALLBACK_PARAM: name = "PF_Err_BAD_CALLBACK_PARAM"; break;
        case refhost::kSuiteNotFound: name = "suite not found"; break;
        case refhost::kRenderCancelled: name = "render cancelled"; break;
        default: break;
    }
    // The number stays in front of the name, so a code missing from the switch can still be
    // identified: 516 reads "516 (PF_Err_BAD_CALLBACK_PARAM)".
    return std::to_string(err) + " (" + (name ? name : "an unknown code") + ")";
}

std::string VersionText(A_u_long packed) {
    return std::to_string(VersionWordMajor(packed)) + "." +
           std::to_string(VersionWordMinor(packed));
}

}  // namespace curvix::front
