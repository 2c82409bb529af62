// The effect as curvix-render opens it: the module it finds or is told of,
// on a host whose renders a signal cancels.
#ifndef CURVIX_CLI_RUN_TOOL_EFFECT_H
#define CURVIX_CLI_RUN_TOOL_EFFECT_H

#include <cstdint>
#include <string>

#include "front/effect.h"

namespace curvix::cli {

// The effect module this program loads when not told: the installed one
// (../lib/curvix/ from the program's folder), else the one beside it, else
// the build tree's; the installed one's path when there is none.
std::string DefaultModulePath();

// Loads the module and runs global set-up and parameter set-up, on a host
// that gives a world at most pixelBudget pixels and whose renders a signal
// cancels. Throws CliError naming the step and the code when any of it fails.
front::Effect OpenToolEffect(const std::string &modulePath, int threads, int64_t pixelBudget);

// The effect's about text, its line breaks as the terminal shows them.
std::string AboutText(front::Effect &effect);

}  // namespace curvix::cli

#endif
