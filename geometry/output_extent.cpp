#include "geometry/output_extent.h"

namespace curvix {

// Stand-in until the extent lands: the host's proposed size stays.
PF_Err FrameSetup(RenderContext *) { return PF_Err_NONE; }

}  // namespace curvix
