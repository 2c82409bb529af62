// Frame set-up: the output buffer that holds the bent layer.
#ifndef CURVIX_GEOMETRY_OUTPUT_EXTENT_H
#define CURVIX_GEOMETRY_OUTPUT_EXTENT_H

#include "entry/render_context.h"
#include "geometry/bend_model.h"

namespace curvix {

struct SampleList {
    static constexpr int kCapacity = 24;
    double x[kCapacity];
    double y[kCapacity];
    int count = 0;
};

// Appends where the line through p with direction (dx, dy) crosses the four
// edges of the layer whose corners are the list's first four entries.
void AddEdgeCrossings(SampleList &list, double px, double py, double dx, double dy);

PF_Err FrameSetup(RenderContext *context);

}  // namespace curvix

#endif
