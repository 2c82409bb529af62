// The effect as every front opens it: loaded from its module, or linked into
// the program, on a reference host of the front's own, through global and
// parameter set-up; and the host's words for what it answers.
//
//     std::string error;
//     std::optional<front::Effect> effect =
//         front::OpenEffect(front::EffectSource{path, std::nullopt}, {}, &error);
//     if (!effect) ... error says which step failed and how
//     effect->host->Render(layer, request) ...
#ifndef CURVIX_FRONT_EFFECT_H
#define CURVIX_FRONT_EFFECT_H

#include <memory>
#include <optional>
#include <string>

#include "refhost/host.h"
#include "refhost/module.h"

namespace curvix::front {

struct Effect {
    std::unique_ptr<refhost::Module> module;
    std::unique_ptr<refhost::Host> host;  // after the module, which must outlive it
};

// The module file at modulePath, or, when `linked` holds them, the entry
// points of the effect linked into the program.
struct EffectSource {
    std::string modulePath;
    std::optional<refhost::LinkedEntryPoints> linked;
};

// The effect on a host with those options, global set-up and parameter
// set-up sent. The host keeps no record of calls, whatever the options say:
// a front renders for as long as its user likes, and the record would only
// grow. Empty when any step fails, and `error` names the step and the code.
std::optional<Effect> OpenEffect(const EffectSource &source, refhost::HostOptions options,
                                 std::string *error);

// "516 (PF_Err_BAD_CALLBACK_PARAM)": a host error code with its name.
std::string ErrorText(PF_Err err);

// The version the effect announced (my_version), as major.minor.
std::string VersionText(A_u_long packed);

}  // namespace curvix::front

#endif
