// The render command: pixel format, checkout, and the iteration of the style's
// kernel over the part of the output the host needs.
#ifndef CURVIX_RENDER_RENDER_FRAME_H
#define CURVIX_RENDER_RENDER_FRAME_H

#include "entry/render_context.h"

namespace curvix {

PF_Err RenderFrame(RenderContext *context);

PF_PixelFormat OutputPixelFormat(RenderContext *context);

}  // namespace curvix

#endif
