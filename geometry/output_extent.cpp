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

A_long Size(double maximum, A_long lowerBound) {
    // In 64 bits, so that a saturated upper bound minus a negative lower bound
    // clamps instead of overflowing.
    const int64_t size =
        int64_t{TruncateToInt32(maximum + kUpperBoundRounding)} - int64_t{lowerBound};
    return static_cast<A_long>(
        std::max<int64_t>(std::min<int64_t>(size, kMaxOutputSize), kMinOutputSize));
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

OutputExtent ExtentOfBox(const LayerBox &box) {
    const A_long loX = LowerBound(box.minX);
    const A_long loY = LowerBound(box.minY);
    // loX is at least -30001, so its negation is always in range.
    return {Size(box.maxX, loX), Size(box.maxY, loY), -loX, -loY};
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

    const OutputExtent extent = ExtentOfBox(box);
    outData->width = extent.width;
    outData->height = extent.height;
    outData->origin.h = extent.originH;
    outData->origin.v = extent.originV;
    return PF_Err_NONE;
}

}  // namespace curvix
