// The frame each output file is written as, from the frames' set-up alone.
//
// A compositing host shows a layer in a composition of one size, and the
// layer stays where it is while its buffer grows with the bend. A sequence
// written frame by frame needs the same: one frame size for every file, and
// the layer at one place in each, or a video tool squeezes the frames to the
// first one's size and the layer jumps about. So a run chooses a canvas, and
// each frame's output buffer is placed on it at the buffer's own offset from
// the layer; what the buffer does not cover is transparent.
//
// All of this is arithmetic on frame set-up's answers, so a whole sequence's
// canvas is known before any pixel is read.
#ifndef CURVIX_CLI_RUN_CANVAS_H
#define CURVIX_CLI_RUN_CANVAS_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cli/args.h"
#include "refhost/host.h"

namespace curvix::cli {

// The frame's own output buffer, the layer where the buffer's origin puts it.
Canvas BufferCanvas(const refhost::FrameSetupResult &setup);

// The layer's own rectangle, at the size the module renders it (a downsample
// makes it smaller), as a composition of the layer's size shows it.
Canvas LayerCanvas(const refhost::FrameSetupResult &setup);

// The rectangle the buffers seen so far cover, in layer pixels of the
// render: a buffer spans [-origin, size - origin). A sequence's union is
// gathered frame by frame, so that no list of its buffers is needed.
struct BufferSpread {
    int64_t left = std::numeric_limits<int64_t>::max();
    int64_t top = std::numeric_limits<int64_t>::max();
    int64_t right = std::numeric_limits<int64_t>::min();
    int64_t bottom = std::numeric_limits<int64_t>::min();
};
void Spread(BufferSpread &spread, const Canvas &buffer);

// The smallest rectangle that holds every frame's output buffer (each as
// BufferCanvas gives it), each placed by its origin, with both sides rounded
// up to even numbers (a transparent column at the right, a row at the
// bottom), since most video codecs take only even sizes. Throws CliError
// (failure) when it would be larger than --canvas takes. At least one frame.
Canvas UnionCanvas(const BufferSpread &spread);
Canvas UnionCanvas(const std::vector<Canvas> &buffers);

// Where the frame's output buffer lies on the canvas: the written pixel
// (x, y) is the buffer's pixel (x - bufferX, y - bufferY).
struct Placement {
    int bufferX = 0;
    int bufferY = 0;
};
Placement PlaceOnCanvas(const refhost::FrameSetupResult &setup, const Canvas &canvas);

// "buffer", "layer", "union", "WxH+X+Y": the choice as --canvas names it.
std::string CanvasKindName(CanvasKind kind);

}  // namespace curvix::cli

#endif
