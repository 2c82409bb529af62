// The effect, loaded on a reference host and set up, as the tool uses it:
// what it says about itself and the parameters it registered.
#ifndef CURVIX_CLI_EFFECT_SESSION_H
#define CURVIX_CLI_EFFECT_SESSION_H

#include <memory>
#include <string>

#include "cli/args.h"
#include "refhost/host.h"

namespace curvix::cli {

struct EffectSession {
    std::unique_ptr<refhost::Module> module;
    std::unique_ptr<refhost::Host> host;
};

// The effect module this program loads when not told: the installed one
// (../lib/curvix/ from the program's folder), else the one beside it, else
// the build tree's; the installed one's path when there is none.
std::string DefaultModulePath();

// Loads the module and runs global set-up and parameter set-up, on a host
// that gives a world at most pixelBudget pixels and whose renders a signal
// cancels. Throws CliError naming the step and the code when any of it fails.
EffectSession OpenEffect(const std::string &modulePath, int threads, int64_t pixelBudget);

// "516 (PF_Err_BAD_CALLBACK_PARAM)": a host error code with its name.
std::string DescribeError(PF_Err err);

// my_version as major.minor, the way the host packs it.
std::string EffectVersion(A_u_long packed);

std::string AboutText(EffectSession &session);
std::string ParameterListing(const EffectSession &session);

// The option a parameter is set with: its registered name (a nameless
// checkbox: its label) in lower case, words joined by '-'.
std::string OptionNameOf(const refhost::ParamDefinition &definition);

// The index of the parameter that option (without "--") sets, if it is of
// that type (a fixed slider also answers for PF_Param_SLIDER); -1 if none.
int ParameterIndex(const EffectSession &session, const std::string &option, PF_ParamType type);

// Hands the command line's parameter values to the host's store: constants
// or keyframes, points resolved from percent against the full-resolution
// layer. Throws CliError (usage) for a value outside the range the effect
// registered, a style that is not one of its entries, or an option that
// names no parameter of the effect.
void ApplyParameters(EffectSession &session, const Options &options, int layerWidth,
                     int layerHeight);

// The registered name of the style in effect at a time.
std::string StyleNameAt(const EffectSession &session, double timeSeconds, int layerWidth,
                        int layerHeight);

}  // namespace curvix::cli

#endif
