/*
 * Works out, from frame set-up answers and without touching pixels, the size of the written frames
 * and where the layer sits in them. A canvas comes from one buffer, from the layer, or from the
 * union of many buffers, which Spread gathers one at a time before UnionCanvas turns the result
 * into a size and an origin. PlaceOnCanvas then gives a frame's buffer its offset on the chosen
 * canvas.
 */
#include "cli/run/canvas.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cli/cli_error.h"
#include "refhost/pixels/pixels.h"

namespace curvix::cli {

Canvas BufferCanvas(const refhost::FrameSetupResult &setup) {
    return {int(setup.width), int(setup.height), int(setup.originH), int(setup.originV)};
}

Canvas LayerCanvas(const refhost::FrameSetupResult &setup) {
    // A downsample of zero or less counts as 1, full size.
    const int n = std::max(1, setup.request.downsample);
    return {int(refhost::DownsampledSide(setup.layerWidth, n)),
            int(refhost::DownsampledSide(setup.layerHeight, n)), 0, 0};
}

void Spread(BufferSpread &spread, const Canvas &buffer) {
    // The origin is widened before it is negated, so that no int can overflow. A buffer 120 wide
    // with its origin at 10 spans -10 to 110.
    spread.left = std::min(spread.left, -int64_t(buffer.layerX));
    spread.top = std::min(spread.top, -int64_t(buffer.layerY));
    spread.right = std::max(spread.right, int64_t(buffer.width) - buffer.layerX);
    spread.bottom = std::max(spread.bottom, int64_t(buffer.height) - buffer.layerY);
}

Canvas UnionCanvas(const BufferSpread &spread) {
    const int64_t left = spread.left, top = spread.top;
    int64_t width = spread.right - left, height = spread.bottom - top;
    width += width % 2;
    height += height % 2;
    // Checked in 64 bits, before the casts to int below. The offsets are tested both ways, since
    // the layer's corner may lie outside the union.
    if (width > kMaxCanvasSide || height > kMaxCanvasSide || -left > kMaxCanvasOffset ||
        -top > kMaxCanvasOffset || left > kMaxCanvasOffset || top > kMaxCanvasOffset) {
        ThrowFailure("the frames' output buffers spread over " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels, more than one canvas holds (" +
                     std::to_string(kMaxCanvasSide) + " a side); choose --canvas layer or WxH+X+Y");
    }
    return {int(width), int(height), int(-left), int(-top)};
}

Canvas UnionCanvas(const std::vector<Canvas> &buffers) {
    BufferSpread spread;
    for (const Canvas &b : buffers) Spread(spread, b);
    return UnionCanvas(spread);
}

Placement PlaceOnCanvas(const refhost::FrameSetupResult &setup, const Canvas &canvas) {
    // Both origins are where layer pixel (0, 0) lies: in the buffer, and on
    // the canvas.
    // A buffer that far off the canvas shows nothing on it either way.
    constexpr int64_t kFar = int64_t(1) << 30;
    // With the layer at 10 on the canvas and at 4 in the buffer, the buffer starts at 6.
    return {int(std::clamp<int64_t>(int64_t(canvas.layerX) - setup.originH, -kFar, kFar)),
            int(std::clamp<int64_t>(int64_t(canvas.layerY) - setup.originV, -kFar, kFar))};
}

std::string CanvasKindName(CanvasKind kind) {
    switch (kind) {
        case CanvasKind::Buffer: return "buffer";
        case CanvasKind::Layer: return "layer";
        case CanvasKind::Union: return "union";
        case CanvasKind::Fixed: return "WxH+X+Y";
    }
    return "?";
}

}  // namespace curvix::cli
