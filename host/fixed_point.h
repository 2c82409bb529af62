// The host's 16.16 fixed point: 65536 is one pixel, or one slider unit.
#ifndef CURVIX_HOST_FIXED_POINT_H
#define CURVIX_HOST_FIXED_POINT_H

namespace curvix {

inline constexpr double kFixedOne = 65536.0;
inline constexpr double kPixelsPerFixed = 1.0 / kFixedOne;

}  // namespace curvix

#endif
