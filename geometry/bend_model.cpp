/*
 * Turns the effect's parameters into a bend geometry in working units, then maps points through
 * it. WorkingScale supplies the scales that ComputeBendGeometry needs, and the resulting
 * BendGeometry is read-only input to BendPoint and SourcePoint. Those two are usable only when a
 * geometry came back, because a bend without amount or axis yields none.
 */
#include "geometry/bend_model.h"

namespace curvix {

namespace {

// A ratio the host can describe but no picture can have: treated as 1.
bool IsDegenerateRatio(const PF_RationalScale &r) {
    // The denominator is unsigned, so zero is its only bad value; the numerator can also be
    // negative.
    return r.num <= 0 || r.den == 0;
}

double Ratio(const PF_RationalScale &r) {
    return IsDegenerateRatio(r) ? 1.0 : static_cast<double>(r.num) / static_cast<double>(r.den);
}

double InverseRatio(const PF_RationalScale &r) {
    return IsDegenerateRatio(r) ? 1.0 : static_cast<double>(r.den) / static_cast<double>(r.num);
}

}  // namespace

WorkingScales WorkingScale(const PF_InData &inData) {
    // Pixel aspect over downsample: at half resolution (1/2) with square pixels this is 1 / (1 *
    // 0.5) = 2, so a layer 100 pixels wide spans 200 working units.
    const double scaleX =
        1.0 / (InverseRatio(inData.pixel_aspect_ratio) * Ratio(inData.downsample_x));
    const double scaleY = 1.0 / Ratio(inData.downsample_y);
    return {scaleX, scaleY};
}

std::optional<BendGeometry> ComputeBendGeometry(const BendParams &params, double scaleX,
                                                double scaleY, A_long layerWidth,
                                                A_long layerHeight, SqrtFunction hostSqrt) {
    BendGeometry g{};
    g.scaleX = scaleX;
    g.scaleY = scaleY;
    g.style = params.style;
    g.workWidth = layerWidth * scaleX;
    g.workHeight = layerHeight * scaleY;
    g.baseX = params.base.x * kPixelsPerFixed * scaleX;
    g.baseY = params.base.y * kPixelsPerFixed * scaleY;
    g.topX = params.top.x * kPixelsPerFixed * scaleX;
    g.topY = params.top.y * kPixelsPerFixed * scaleY;

    const double amountFactor = params.amount * kAmountFactorPerUnit;
    if (amountFactor == 0.0) return std::nullopt;

    const double dx = g.baseX - g.topX;
    const double dy = g.baseY - g.topY;
    const double len = hostSqrt(dy * dy + dx * dx);
    // Written so that a NaN from the host's square root also means no axis.
    if (!(len >= kMinAxisLength)) return std::nullopt;
    g.axisLength = len;

    const double reach =
        params.adjustToDistance
            ? len
            : hostSqrt(g.workHeight * g.workHeight + g.workWidth * g.workWidth) * 0.5;
    g.magnitude = reach * amountFactor;

    const double ux = -dx / len;
    const double uy = -dy / len;
    // Dividing by the length a second time makes AxisCoordinate 0 at Base and 1 at Top, whatever
    // their distance.
    g.axisX = ux / len;
    g.axisY = uy / len;
    // The components are swapped because points move across the axis. With Base (0, 100) and Top
    // (0, 0), uy is -1, so a positive magnitude moves Top to the right.
    g.shiftX = uy * g.magnitude;
    g.shiftY = ux * g.magnitude;
    return g;
}

MovedPoint BendPoint(const BendGeometry &g, double x, double y) {
    const ProfileValue p = BendProfile(g.style, AxisCoordinate(g, x, y));
    if (!p.bent) return {x, y, false};
    return {x - p.y * g.shiftX, y + p.y * g.shiftY, true};
}

// Undoes BendPoint exactly, apart from rounding: a shift across the axis leaves the axis
// coordinate unchanged, so both read the same profile value.
MovedPoint SourcePoint(const BendGeometry &g, double x, double y) {
    const ProfileValue p = BendProfile(g.style, AxisCoordinate(g, x, y));
    if (!p.bent) return {x, y, false};
    return {x + p.y * g.shiftX, y - p.y * g.shiftY, true};
}

}  // namespace curvix
