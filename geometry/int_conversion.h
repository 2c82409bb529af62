// Doubles leave the effect as host integers in only one way: truncated toward
// zero and saturated to the signed 32-bit range, so that no value the geometry
// can produce (huge, infinite or NaN) turns into undefined behaviour.
#ifndef CURVIX_GEOMETRY_INT_CONVERSION_H
#define CURVIX_GEOMETRY_INT_CONVERSION_H

#include <cstdint>
#include <limits>

namespace curvix {

// NaN gives 0; everything at or beyond a limit gives that limit.
constexpr int32_t TruncateToInt32(double v) {
    // Every double strictly between these two truncates into range.
    constexpr double kAboveMax = 2147483648.0;   // 2^31
    constexpr double kBelowMin = -2147483649.0;  // -2^31 - 1
    if (!(v == v)) return 0;
    if (v >= kAboveMax) return std::numeric_limits<int32_t>::max();
    if (v <= kBelowMin) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace curvix

#endif
