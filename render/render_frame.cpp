#include "render/render_frame.h"

namespace curvix {

// Stand-in until rendering lands.
PF_Err RenderFrame(RenderContext *) { return PF_Err_NONE; }

}  // namespace curvix
