#include "geometry/output_extent.h"

#include <algorithm>
#include <cstdint>

#include "geometry/int_conversion.h"

namespace curvix {

namespace {

// Rounding of the box to whole pixels: the lower bound keeps about a pixel of
// margin; the upper bound is a ceiling that forgives float noise just above a
// whole pixel rather than growing the buffer by one.
constexpr double kLowerBoundRounding = 0.5;
constexpr double kUpperBoundRounding = 0.99;

// Wavelin's smooth bump is also sampled on its flanks: these are fractions
// of the way from Top to Base (axis coordinates 0.6 and 0.4).
constexpr double kWavelinFlankNearTop = 0.4;
constexpr double kWavelinFlankNearBase = 0.6;

A_long LowerBound(double minimum) {
    const double m = std::max(minimum, kLowestLayerBound);
    A_long lo = TruncateToInt32(m - kLowerBoundRounding);
    // m is at least kLowestLayerBound here, so this cannot leave the range.
    if (m < 0.0) lo -= 1;
    return lo;
}

// One axis of the buffer: from the lower bound to the rounded-up upper one,
// at most kMaxOutputSize wide. When that limit cuts the written window, it
// keeps the end that holds the layer: a window that starts at a bound far
// out on the low side would hold only what the bend threw there, and the
// layer itself would fall outside it.
AxisExtent Window(double minimum, double maximum, A_long layerSize) {
    // In 64 bits, so that a saturated upper bound minus a negative lower bound
    // clamps instead of overflowing.
    int64_t lower = LowerBound(minimum);
    const int64_t upper = TruncateToInt32(maximum + kUpperBoundRounding);
    if (upper - lower > kMaxOutputSize)
        lower = std::max(lower, std::min<int64_t>(upper, layerSize) - kMaxOutputSize);
    const int64_t size = std::clamp<int64_t>(upper - lower, kMinOutputSize, kMaxOutputSize);
    // lower stays between -30001 and 2^31 - 1, so its negation is in range.
    return {static_cast<A_long>(lower), static_cast<A_long>(size)};
}

void Append(SampleList &list, double x, double y) {
    if (list.count >= SampleList::kCapacity) return;
    list.x[list.count] = x;
    list.y[list.count] = y;
    ++list.count;
}

}  // namespace

void AddEdgeCrossings(SampleList &list, double px, double py, double dx, double dy) {
    const double qx = px + dx;
    const double qy = py + dy;
    const double lx = qx - px;
    const double ly = qy - py;
    // Edges top, right, bottom, left: from corner i to corner i + 1.
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double ax = list.x[i];
        const double ay = list.y[i];
        const double ex = list.x[j] - ax;
        const double ey = list.y[j] - ay;
        const double den = ly * ex - lx * ey;
        if (den == 0.0) continue;
        const double s = ((ay - py) * lx - (ax - px) * ly) / den;
        // Both ends count: a line through a corner yields it for both edges.
        if (s >= 0.0 && s <= 1.0) Append(list, ax + s * ex, ay + s * ey);
    }
}

OutputExtent ExtentOfBox(const LayerBox &box, A_long layerWidth, A_long layerHeight) {
    const AxisExtent x = Window(box.minX, box.maxX, layerWidth);
    const AxisExtent y = Window(box.minY, box.maxY, layerHeight);
    return {x.size, y.size, -x.lower, -y.lower};
}

PF_Err FrameSetup(RenderContext *context) {
    PF_InData *inData = context->inData;
    PF_OutData *outData = context->outData;
    PF_ParamDef **params = context->params;
    if (inData == nullptr || outData == nullptr || params == nullptr) ThrowCallbackError();
    for (int i = 0; i < NumParams; ++i) {
        if (params[i] == nullptr) ThrowCallbackError();
    }
    if (inData->utils == nullptr || inData->utils->ansi.sqrt == nullptr) ThrowCallbackError();

    const BendParams values = ReadParamsFromArray(params);
    const PF_LayerDef &layer = params[Input]->u.ld;
    const WorkingScales scales = WorkingScale(*inData);
    const std::optional<BendGeometry> geometry = ComputeBendGeometry(
        values, scales.scaleX, scales.scaleY, layer.width, layer.height, inData->utils->ansi.sqrt);
    if (!geometry) return PF_Err_NONE;
    const BendGeometry &g = *geometry;

    SampleList list;
    Append(list, 0.0, 0.0);
    Append(list, g.workWidth, 0.0);
    Append(list, g.workWidth, g.workHeight);
    Append(list, 0.0, g.workHeight);

    // Across the axis: the profile is constant along these lines, so where
    // they leave the layer is where the outline's extremes can lie.
    const double dx = kCrossingDirectionScale * (g.baseY - g.topY);
    const double dy = kCrossingDirectionScale * (g.topX - g.baseX);
    AddEdgeCrossings(list, g.baseX, g.baseY, dx, dy);
    AddEdgeCrossings(list, g.topX, g.topY, dx, dy);
    AddEdgeCrossings(list, (g.topX + g.baseX) * 0.5, (g.topY + g.baseY) * 0.5, dx, dy);
    if (g.style == Wavelin) {
        AddEdgeCrossings(list, g.topX + kWavelinFlankNearBase * (g.baseX - g.topX),
                         g.topY + kWavelinFlankNearBase * (g.baseY - g.topY), dx, dy);
        AddEdgeCrossings(list, g.topX + kWavelinFlankNearTop * (g.baseX - g.topX),
                         g.topY + kWavelinFlankNearTop * (g.baseY - g.topY), dx, dy);
    }

    const double pixelsPerUnitX = 1.0 / g.scaleX;
    const double pixelsPerUnitY = 1.0 / g.scaleY;
    int bentCount = 0;
    LayerBox box{};
    for (int i = 0; i < list.count; ++i) {
        const MovedPoint moved = BendPoint(g, list.x[i], list.y[i]);
        if (moved.bent) ++bentCount;
        const double x = moved.x * pixelsPerUnitX;
        const double y = moved.y * pixelsPerUnitY;
        if (i == 0) {
            box = {x, x, y, y};
        } else {
            box.minX = std::min(box.minX, x);
            box.maxX = std::max(box.maxX, x);
            box.minY = std::min(box.minY, y);
            box.maxY = std::max(box.maxY, y);
        }
    }
    if (bentCount == 0) return PF_Err_NONE;

    const OutputExtent extent = ExtentOfBox(box, layer.width, layer.height);
    outData->width = extent.width;
    outData->height = extent.height;
    outData->origin.h = extent.originH;
    outData->origin.v = extent.originV;
    return PF_Err_NONE;
}

}  // namespace curvix
