// What counts as a good render, one rule for every front: the module
// answered success, the host gave the frame what it asked for, the module
// wrote nowhere outside its worlds, and it left no suite acquired and no
// parameter checked out. A front that shows a frame despite any of these
// would show a frame of a broken effect, or keep a host that is no longer
// in balance.
#ifndef CURVIX_FRONT_ACCEPTANCE_H
#define CURVIX_FRONT_ACCEPTANCE_H

#include <optional>
#include <string>

#include "refhost/host.h"

namespace curvix::front {

// The first thing wrong with a render, in words, or nothing. `what` says
// which frame ("at 0 s") and is woven into the words; empty for none.
std::optional<std::string> RenderProblem(const refhost::RenderResult &result,
                                         const std::string &what = "");
// The same for a frame set-up sent alone, held to the same rule.
std::optional<std::string> FrameSetupProblem(const refhost::FrameSetupResult &result,
                                             const std::string &what = "");

}  // namespace curvix::front

#endif
