// What a front keeps of the effect's output, told to the host so that it
// fills no more. A front that writes a frame of its own size (a video tool's
// frame, a canvas of curvix-render) shows only a window of the output
// buffer, and the host need not render the rest:
//
//     request.kept = front::KeptWindow(0, 0, width, height);  // the layer's own rectangle
//     refhost::RenderResult r = host.Render(layer, request);
//     // r.output's pixels inside the window are as a whole render has them
#ifndef CURVIX_FRONT_KEPT_WINDOW_H
#define CURVIX_FRONT_KEPT_WINDOW_H

#include <cstdint>

#include "host/effect_api.h"

namespace curvix::front {

// The layer pixels a frame of width x height shows when layer pixel (0, 0)
// lies at (layerX, layerY) on it, as RenderRequest::kept takes them (in
// pixels of the layer the module sees), held to what the record holds. An
// empty frame keeps nothing.
PF_Rect KeptWindow(int64_t layerX, int64_t layerY, int64_t width, int64_t height);

}  // namespace curvix::front

#endif
