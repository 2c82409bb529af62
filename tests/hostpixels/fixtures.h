// Small worlds with known or seeded contents, and the sampling rule written
// the slow, obvious way to hold the host's sampler to.
#ifndef CURVIX_TESTS_HOSTPIXELS_FIXTURES_H
#define CURVIX_TESTS_HOSTPIXELS_FIXTURES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "refhost/pixels/pixels.h"

namespace hostpixels {

// Exact sums of weights up to 2^32 times channel values up to 2^16 over
// hundreds of thousands of pixels, and areas up to 2^64, need more than 64
// bits.
__extension__ typedef unsigned __int128 Wide;

inline uint16_t RandomChannel(std::mt19937 &rng, refhost::Depth depth) {
    const uint32_t max = depth == refhost::Depth::Eight ? 255u : uint32_t(PF_MAX_CHAN16);
    return uint16_t(std::uniform_int_distribution<uint32_t>(0, max)(rng));
}

inline refhost::World RandomWorld(std::mt19937 &rng, A_long w, A_long h, refhost::Depth depth) {
    refhost::World world(w, h, depth);
    for (A_long y = 0; y < h; ++y) {
        for (A_long x = 0; x < w; ++x) {
            if (depth == refhost::Depth::Eight) {
                world.Pixel8(x, y) = PF_Pixel{
                    A_u_char(RandomChannel(rng, depth)), A_u_char(RandomChannel(rng, depth)),
                    A_u_char(RandomChannel(rng, depth)), A_u_char(RandomChannel(rng, depth))};
            } else {
                world.Pixel16(x, y) =
                    PF_Pixel16{RandomChannel(rng, depth), RandomChannel(rng, depth),
                               RandomChannel(rng, depth), RandomChannel(rng, depth)};
            }
        }
    }
    return world;
}

// The rule, pixel by pixel over the whole world: pixel (i, j) covers
// [i - 1/2, i + 1/2] x [j - 1/2, j + 1/2]; all positions in 1/65536 pixel.
template <class Pixel>
Pixel OracleSample(const refhost::World &world, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                   bool highQuality) {
    auto at = [&](A_long i, A_long j) -> Pixel {
        if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
            return world.Pixel8(i, j);
        } else {
            return world.Pixel16(i, j);
        }
    };
    if (!highQuality) {
        const double i = std::floor(double(x) / 65536.0 + 0.5);
        const double j = std::floor(double(y) / 65536.0 + 0.5);
        if (i < 0 || j < 0 || i >= world.width() || j >= world.height()) return Pixel{};
        return at(A_long(i), A_long(j));
    }
    const int64_t rx = std::max<int64_t>(xr, 0x8000);
    const int64_t ry = std::max<int64_t>(yr, 0x8000);
    const int64_t left = int64_t(x) - rx, right = int64_t(x) + rx;
    const int64_t top = int64_t(y) - ry, bottom = int64_t(y) + ry;
    Wide a = 0, r = 0, g = 0, b = 0;
    for (A_long j = 0; j < world.height(); ++j) {
        const int64_t oy = std::min<int64_t>(bottom, j * 65536 + 32768) -
                           std::max<int64_t>(top, j * 65536 - 32768);
        if (oy <= 0) continue;
        for (A_long i = 0; i < world.width(); ++i) {
            const int64_t ox = std::min<int64_t>(right, i * 65536 + 32768) -
                               std::max<int64_t>(left, i * 65536 - 32768);
            if (ox <= 0) continue;
            const Wide w = Wide(ox) * Wide(oy);
            const Pixel p = at(i, j);
            a += w * p.alpha;
            r += w * p.red;
            g += w * p.green;
            b += w * p.blue;
        }
    }
    const Wide area = Wide(4) * Wide(rx) * Wide(ry);
    const Wide max = sizeof(Pixel) == sizeof(PF_Pixel) ? 255 : PF_MAX_CHAN16;
    auto round = [&](Wide s) { return std::min<Wide>((2 * s + area) / (2 * area), max); };
    using C = decltype(Pixel{}.alpha);
    return Pixel{C(round(a)), C(round(r)), C(round(g)), C(round(b))};
}

template <class Pixel>
bool SamePixel(const Pixel &p, const Pixel &q) {
    return p.alpha == q.alpha && p.red == q.red && p.green == q.green && p.blue == q.blue;
}

}  // namespace hostpixels

#endif
