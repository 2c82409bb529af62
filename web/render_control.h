// What the page decides about its renders besides the values: how many
// threads the host renders on, and the stop it pulls on a render that a newer
// change has made stale.
#ifndef CURVIX_WEB_RENDER_CONTROL_H
#define CURVIX_WEB_RENDER_CONTROL_H

#include "refhost/host.h"

namespace curvix::web {

// The host's iteration threads: the workers the module was made with, and the
// calling thread; 1 in the single-threaded build.
int HostThreads();

// The watch the playground's host renders under; its cancel flag is the one
// the page sets.
refhost::RenderWatch &PlaygroundWatch();

}  // namespace curvix::web

#endif
