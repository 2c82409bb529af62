// A window of a world in straight-alpha bytes: a front whose frame keeps its
// size cuts the effect's output to the layer this way, wherever the output's
// origin puts the window.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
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

// A frame shared out over threads by rows comes to the same world as one
// converted whole, and rows outside the range stay as they were.
TEST(StraightAlphaRows, ConvertOnlyTheirRangeToTheWholeFramesPixels) {
    const A_long w = 7, h = 5;
    std::vector<uint8_t> rgba(size_t(w * h * 4));
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 + 11);
    World whole(w, h, Depth::Eight), byRows(w, h, Depth::Eight);
    refhost::StraightRgba8ToWorld(rgba.data(), size_t(w) * 4, whole);
    refhost::StraightRgba8ToWorld(rgba.data(), size_t(w) * 4, byRows, 1, 3);
    for (A_long y = 0; y < h; ++y) {
        for (A_long x = 0; x < w; ++x) {
            const PF_Pixel &p = byRows.Pixel8(x, y);
            const PF_Pixel expected = y >= 1 && y < 3 ? whole.Pixel8(x, y) : PF_Pixel{};
            ASSERT_EQ(std::memcmp(&p, &expected, sizeof p), 0) << x << ", " << y;
        }
    }
    refhost::StraightRgba8ToWorld(rgba.data(), size_t(w) * 4, byRows, 0, 1);
    refhost::StraightRgba8ToWorld(rgba.data(), size_t(w) * 4, byRows, 3);
    EXPECT_TRUE(byRows.SamePixels(whole));
}

// Frames are mostly runs of opaque or clear pixels, which the conversions
// take four at a time; every run length, at every start, cut short by a
// pixel of partial alpha or by the end of an odd-width row, both ways, to
// the bytes of the one-pixel conversions.
TEST(StraightAlphaRows, RunsOfOpaqueAndClearPixelsConvertAsSinglePixelsDo) {
    const A_long w = 23, h = 40;
    std::mt19937 rng(5);
    std::vector<uint8_t> rgba(size_t(w * h * 4));
    for (A_long y = 0; y < h; ++y) {
        for (A_long x = 0; x < w; ++x) {
            uint8_t *p = &rgba[size_t((y * w + x) * 4)];
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(rng());
            // Row y: a run of y % 10 opaque or clear pixels from column y / 10,
            // broken by one of partial alpha, the rest a mix of all three.
            const A_long from = y / 10, run = y % 10;
            const bool opaque = y % 2 == 0;
            p[3] = x >= from && x < from + run ? (opaque ? 255 : 0)
                   : x == from + run           ? uint8_t(1 + rng() % 254)
                                     : uint8_t(std::array<int, 3>{0, 255, 128}[rng() % 3]);
        }
    }
    World world(w, h, Depth::Eight);
    refhost::StraightRgba8ToWorld(rgba.data(), size_t(w) * 4, world);
    std::vector<uint8_t> back(rgba.size(), 0x5A);
    refhost::WorldToStraightRgba8(world, back.data(), size_t(w) * 4);
    for (A_long y = 0; y < h; ++y) {
        for (A_long x = 0; x < w; ++x) {
            const uint8_t *in = &rgba[size_t((y * w + x) * 4)];
            const PF_Pixel want = refhost::PremultiplyStraight8(in);
            ASSERT_EQ(std::memcmp(&world.Pixel8(x, y), &want, sizeof want), 0) << x << ", " << y;
            uint8_t wantBack[4];
            refhost::UnpremultiplyToStraight8(want, wantBack);
            ASSERT_EQ(std::memcmp(&back[size_t((y * w + x) * 4)], wantBack, 4), 0)
                << x << ", " << y;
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
