// Numbers as the effect's tests write them: pixels turned into the host's
// 16.16 (rounded, so that 0.1 px is the nearest step and not one below), and
// the plain square root the host would hand over.
#ifndef CURVIX_TESTS_SUPPORT_PIXEL_NUMBERS_H
#define CURVIX_TESTS_SUPPORT_PIXEL_NUMBERS_H

#include <cmath>

#include "host/effect_api.h"
#include "host/fixed_point.h"

namespace curvix::test {

inline PF_Fixed Fixed(double pixels) {
    return static_cast<PF_Fixed>(std::lround(pixels * kFixedOne));
}

inline double TestSqrt(double v) {
    return std::sqrt(v);
}

}  // namespace curvix::test

#endif
