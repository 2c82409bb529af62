// A window of a world in straight-alpha bytes: a front whose frame keeps its
// size cuts the effect's output to the layer this way, wherever the output's
// origin puts the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "refhost/pixels/straight_alpha.h"
#include "tests/hostpixels/fixtures.h"

namespace {

using refhost::Depth;
using refhost::World;

TEST(StraightAlphaWindow, IsTheWorldWhereItLiesAndTransparentBlackElsewhere) {
    std::mt19937 rng(14);
    const World world = hostpixels::RandomWorld(rng, 9, 6, Depth::Eight);
    struct Window {
        A_long left, top, width, height;
    };
    const Window windows[] = {
        {0, 0, 9, 6},                         // the world itself
        {2, 1, 4, 3},                         // inside
        {-3, -2, 6, 5},                       // over the top left corner
        {5, 4, 7, 4},                         // over the bottom right corner
        {-2, 2, 13, 1},                       // wider than the world on both sides
        {9, 0, 3, 3},                         // just right of it
        {0, -5, 3, 5},                        // just above it
        {-2147483647 - 1, 2147483647, 2, 2},  // as far off as the corner reaches
    };
    for (const Window &w : windows) {
        const size_t stride = size_t(w.width) * 4 + 8;  // rows padded: the padding stays
        std::vector<uint8_t> out(stride * size_t(w.height), 0x5A);
        refhost::WorldWindowToStraightRgba8(world, w.left, w.top, w.width, w.height, out.data(),
                                            stride);
        for (A_long y = 0; y < w.height; ++y) {
            for (A_long x = 0; x < w.width; ++x) {
                const int64_t wx = int64_t(w.left) + x, wy = int64_t(w.top) + y;
                uint8_t expected[4] = {0, 0, 0, 0};
                if (wx >= 0 && wy >= 0 && wx < world.width() && wy < world.height()) {
                    refhost::UnpremultiplyToStraight8(world.Pixel8(A_long(wx), A_long(wy)),
                                                      expected);
                }
                const uint8_t *got = &out[size_t(y) * stride + size_t(x) * 4];
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(got[c], expected[c])
                        << "window at " << w.left << ", " << w.top << ": pixel " << x << ", " << y;
                }
            }
            for (size_t k = size_t(w.width) * 4; k < stride; ++k) {
                ASSERT_EQ(out[size_t(y) * stride + k], 0x5A) << "row padding written";
            }
        }
    }
}

TEST(StraightAlphaWindow, TakesEightBitWorldsOnly) {
    const World deep(2, 2, Depth::Sixteen);
    uint8_t out[16];
    EXPECT_THROW(refhost::WorldWindowToStraightRgba8(deep, 0, 0, 2, 2, out, 8),
                 std::invalid_argument);
}

}  // namespace
