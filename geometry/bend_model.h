// The bend model shared by frame set-up and every kernel. Pure math: numbers
// in, numbers out; the one outside service is the square root it is handed.
#ifndef CURVIX_GEOMETRY_BEND_MODEL_H
#define CURVIX_GEOMETRY_BEND_MODEL_H

#include <optional>

#include "host/effect_api.h"
#include "host/fixed_point.h"
#include "params/bend_params.h"

namespace curvix {

using SqrtFunction = double (*)(double);

// Amount is in slider units; 200 of them make the full reach.
inline constexpr double kAmountFactorPerUnit = 0.005;
// Below this Base-Top distance (working units) the axis has no direction.
inline constexpr double kMinAxisLength = 0.001;

struct WorkingScales {
    double scaleX;
    double scaleY;
};

// Working units are pixels of the full-resolution, square-pixel layer.
struct BendGeometry {
    double scaleX, scaleY;
    double baseX, baseY;
    double topX, topY;
    double axisLength;
    double axisX, axisY;
    double magnitude;
    double shiftX, shiftY;
    BendStyle style;
    double workWidth, workHeight;
};

struct MovedPoint {
    double x, y;
    bool bent;
};

struct ProfileValue {
    bool bent;
    double y;  // meaningful only when bent
    // Wavelin and Sharp: the folded coordinate u their profile is taken at,
    // which the kernels' profile change reads again.
    double u;
};

// A host ratio that is zero, negative or has a zero denominator describes no
// real resolution or pixel shape; it counts as 1 so the scales stay finite
// and positive.
WorkingScales WorkingScale(const PF_InData &inData);

// No geometry when nothing bends: amountFactor 0 (then no square root is
// taken at all) or a Base-Top distance below kMinAxisLength (or NaN).
std::optional<BendGeometry> ComputeBendGeometry(const BendParams &params, double scaleX,
                                                double scaleY, A_long layerWidth,
                                                A_long layerHeight, SqrtFunction hostSqrt);

inline double AxisCoordinate(const BendGeometry &g, double x, double y) {
    return (y - g.baseY) * g.axisY + (x - g.baseX) * g.axisX;
}

inline double SmoothStep(double v) {
    if (v <= 0.0) return 0.0;
    if (v >= 1.0) return 1.0;
    return (3.0 - (v + v)) * (v * v);
}

// The profile of one style, written once so that frame set-up and every kernel
// make the same comparisons at t = 0, 0.5 and 1. Styles outside 1..4 bend
// nothing.
template <BendStyle S>
inline ProfileValue StyleProfile(double t) {
    if (!(t > 0.0)) return {false, 0.0, 0.0};
    if constexpr (S == Bend) {
        return {true, t <= 1.0 ? t * t : t + t - 1.0, 0.0};
    } else if constexpr (S == Boxer) {
        return {true, t >= 1.0 ? 1.0 : (3.0 - (t + t)) * (t * t), 0.0};
    } else {
        if (!(t < 1.0)) return {false, 0.0, 0.0};
        double u = t + t;
        if (u > 1.0) u = 2.0 - u;
        if constexpr (S == Wavelin)
            return {true, SmoothStep(u), u};
        else
            return {true, u, u};
    }
}

inline ProfileValue BendProfile(BendStyle style, double t) {
    switch (style) {
        case Bend: return StyleProfile<Bend>(t);
        case Wavelin: return StyleProfile<Wavelin>(t);
        case Sharp: return StyleProfile<Sharp>(t);
        case Boxer: return StyleProfile<Boxer>(t);
    }
    return {false, 0.0, 0.0};
}

MovedPoint BendPoint(const BendGeometry &g, double x, double y);
MovedPoint SourcePoint(const BendGeometry &g, double x, double y);

}  // namespace curvix

#endif
