// Frame set-up: the output buffer that holds the bent layer.
#ifndef CURVIX_GEOMETRY_OUTPUT_EXTENT_H
#define CURVIX_GEOMETRY_OUTPUT_EXTENT_H

#include "entry/render_context.h"
#include "geometry/bend_model.h"

namespace curvix {

// The host is never asked for a buffer outside these sizes, in pixels.
inline constexpr A_long kMinOutputSize = 16;
inline constexpr A_long kMaxOutputSize = 30000;
// A bent outline may reach at most this far left of or above the layer.
inline constexpr double kLowestLayerBound = -30000.0;
// Only scales the crossing lines' direction; the crossings do not depend on it.
inline constexpr double kCrossingDirectionScale = 30000.0;

struct SampleList {
    static constexpr int kCapacity = 24;
    double x[kCapacity];
    double y[kCapacity];
    int count = 0;
};

// Appends where the line through p with direction (dx, dy) crosses the four
// edges of the layer whose corners are the list's first four entries. A full
// list takes no more points.
void AddEdgeCrossings(SampleList &list, double px, double py, double dx, double dy);

// The bent outline's bounding box, in layer pixels of the current render.
struct LayerBox {
    double minX, maxX, minY, maxY;
};

// What frame set-up asks of the host: the buffer's size and where the layer's
// pixel (0, 0) lies in it.
struct OutputExtent {
    A_long width, height;
    A_long originH, originV;
};

struct AxisExtent {
    A_long lower, size;
};

// The buffer that holds the box: whole pixels, clamped to the sizes above,
// and where a size is cut, the part that holds the layer of this size (in
// pixels of the current render) is kept. Any box, however absurd (huge,
// infinite, NaN), gives a defined extent.
OutputExtent ExtentOfBox(const LayerBox &box, A_long layerWidth, A_long layerHeight);

// Writes out_data's width, height and origin when anything bends, and
// nothing otherwise. A host without the records or the square root it needs
// gets the error 516 instead of a crash.
PF_Err FrameSetup(RenderContext *context);

}  // namespace curvix

#endif
