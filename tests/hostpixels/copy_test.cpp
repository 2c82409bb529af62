// The host's whole-world copy and its reduction of a layer for a downsampled
// render.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>

#include "fixtures.h"
#include "refhost/pixels/pixels.h"

namespace {

using refhost::Depth;
using refhost::PixelBytes;
using refhost::World;

uint8_t *ByteAt(World &w, A_long x, A_long y, size_t k) {
    return static_cast<uint8_t *>(w.effectWorld().data) + y * w.effectWorld().rowbytes +
           x * PixelBytes(w.depth()) + k;
}

uint8_t ByteOf(const World &w, A_long x, A_long y, size_t k) {
    return static_cast<const uint8_t *>(
        w.effectWorld().data)[y * w.effectWorld().rowbytes + x * PixelBytes(w.depth()) + k];
}

// The overlap of a 3 x 2 and a 2 x 3 world, corner on corner: 2 x 2 pixels
// move, every byte of each, and nothing else in the destination changes.
TEST(CopyWorld, CopiesTheOverlapFromTheCorners) {
    for (Depth d : {Depth::Eight, Depth::Sixteen, Depth::Float}) {
        World src(3, 2, d), dst(2, 3, d);
        for (A_long y = 0; y < 3; ++y) {
            for (A_long x = 0; x < 3; ++x) {
                for (size_t k = 0; k < PixelBytes(d); ++k) {
                    if (x < 3 && y < 2) *ByteAt(src, x, y, k) = uint8_t(1 + x + 3 * y + 16 * k);
                    if (x < 2) *ByteAt(dst, x, y, k) = 0xEE;
                }
            }
        }
        refhost::CopyWorld(src.effectWorld(), dst.effectWorld(), d);
        for (A_long y = 0; y < 3; ++y) {
            for (A_long x = 0; x < 2; ++x) {
                for (size_t k = 0; k < PixelBytes(d); ++k) {
                    const uint8_t want = y < 2 ? uint8_t(1 + x + 3 * y + 16 * k) : 0xEE;
                    ASSERT_EQ(*ByteAt(dst, x, y, k), want) << x << "," << y << " byte " << k;
                }
            }
        }
        EXPECT_TRUE(dst.GuardsIntact());
        EXPECT_TRUE(src.GuardsIntact());
    }
    // Nothing to copy from or to: no write, no fault.
    World empty(0, 0, Depth::Eight), some(2, 2, Depth::Eight);
    refhost::CopyWorld(empty.effectWorld(), some.effectWorld(), Depth::Eight);
    refhost::CopyWorld(some.effectWorld(), empty.effectWorld(), Depth::Eight);
    EXPECT_TRUE(some.SamePixels(World(2, 2, Depth::Eight)));
}

// Within a rectangle of the destination, only the overlap's pixels inside it
// move, on the caller's thread or by rows on a pool; rectangles reaching past
// either world, or holding nothing, write nothing beyond.
TEST(CopyWorld, WithinARectangleCopiesOnlyItsPart) {
    std::mt19937 rng(7);
    refhost::WorkerPool pool(3);
    const PF_Rect rects[] = {
        {0, 0, 9, 6}, {2, 1, 5, 4}, {-4, -4, 100, 100}, {3, 5, 4, 6},
        {6, 0, 9, 6}, {4, 2, 4, 5}, {-9, -9, -1, 3},    {INT32_MIN, 0, INT32_MAX, 2}};
    for (Depth d : {Depth::Eight, Depth::Sixteen}) {
        const World src = hostpixels::RandomWorld(rng, 7, 6, d);  // the overlap is 7 x 5
        for (const PF_Rect &r : rects) {
            for (refhost::WorkerPool *on : {static_cast<refhost::WorkerPool *>(nullptr), &pool}) {
                World dst = hostpixels::RandomWorld(rng, 9, 5, d);
                const World before = dst.Clone();
                refhost::CopyWorld(src.effectWorld(), dst.effectWorld(), d, &r, on);
                for (A_long y = 0; y < 5; ++y) {
                    for (A_long x = 0; x < 9; ++x) {
                        const bool moved =
                            x < 7 && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                        const World &from = moved ? src : before;
                        for (size_t k = 0; k < PixelBytes(d); ++k) {
                            ASSERT_EQ(ByteOf(dst, x, y, k), ByteOf(from, x, y, k))
                                << x << "," << y << " of " << r.left << "," << r.top << ","
                                << r.right << "," << r.bottom;
                        }
                    }
                }
                EXPECT_TRUE(dst.GuardsIntact());
            }
        }
    }
}

// 5 x 3 by 2 gives 3 x 2: whole blocks, a last column of two, a last row of
// two and a corner of one, each the rounded mean of the pixels it has.
TEST(Downsample, FiveByThreeByTwo) {
    World full(5, 3, Depth::Eight);
    for (A_long y = 0; y < 3; ++y) {
        for (A_long x = 0; x < 5; ++x) {
            full.Pixel8(x, y) = PF_Pixel{255, A_u_char(x + 5 * y), A_u_char(x * y), 3};
        }
    }
    full.Pixel8(0, 0).alpha = 0;
    full.Pixel8(4, 2).blue = 0;
    const World small = refhost::Downsample(full, 2);
    ASSERT_EQ(small.width(), 3);
    ASSERT_EQ(small.height(), 2);
    const PF_Pixel want[2][3] = {
        {{191, 3, 0, 3}, {255, 5, 1, 3}, {255, 7, 2, 3}},  // 191.25; 6.5 up; 0.25, 1.25 down
        {{255, 11, 1, 3}, {255, 13, 5, 3}, {255, 14, 8, 0}},
    };
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 3; ++x) {
            const PF_Pixel &p = small.Pixel8(x, y);
            const PF_Pixel &q = want[y][x];
            EXPECT_TRUE(p.alpha == q.alpha && p.red == q.red && p.green == q.green &&
                        p.blue == q.blue)
                << "block " << x << "," << y << ": " << int(p.alpha) << "," << int(p.red) << ","
                << int(p.green) << "," << int(p.blue);
        }
    }
    EXPECT_TRUE(small.GuardsIntact());
}

TEST(Downsample, OtherDepthsFactorsAndSizes) {
    World deep(2, 1, Depth::Sixteen);
    deep.Pixel16(0, 0) = PF_Pixel16{32768, 32767, 0, 1};
    deep.Pixel16(1, 0) = PF_Pixel16{32768, 32768, 1, 2};
    const World deepSmall = refhost::Downsample(deep, 2);
    EXPECT_EQ(deepSmall.Pixel16(0, 0).red, 32768);  // 32767.5 rounds up
    EXPECT_EQ(deepSmall.Pixel16(0, 0).green, 1);    // 0.5 rounds up
    EXPECT_EQ(deepSmall.Pixel16(0, 0).blue, 2);     // 1.5 rounds up

    World flt(1, 3, Depth::Float);
    flt.PixelFloat(0, 0) = PF_PixelFloat{1.0f, 0.25f, 0.0f, 0.0f};
    flt.PixelFloat(0, 1) = PF_PixelFloat{1.0f, 0.5f, 0.0f, 0.0f};
    flt.PixelFloat(0, 2) = PF_PixelFloat{0.0f, 1.0f, 0.0f, 0.0f};
    const World fltSmall = refhost::Downsample(flt, 2);
    ASSERT_EQ(fltSmall.height(), 2);
    EXPECT_EQ(fltSmall.PixelFloat(0, 0).red, 0.375f);
    EXPECT_EQ(fltSmall.PixelFloat(0, 1).alpha, 0.0f);

    // By 1, a copy; by more than the size, one pixel; by 0, refused.
    EXPECT_TRUE(refhost::Downsample(deep, 1).SamePixels(deep));
    const World one = refhost::Downsample(deep, 1 << 30);
    EXPECT_EQ(one.width(), 1);
    EXPECT_EQ(one.height(), 1);
    EXPECT_EQ(refhost::Downsample(World(0, 4, Depth::Eight), 3).height(), 2);
    EXPECT_THROW(refhost::Downsample(deep, 0), std::invalid_argument);
}

// On a pool, by rows, the reduction has the bytes it has on one thread: a
// layer with ragged last blocks, at every depth, by several factors.
TEST(Downsample, OnAPoolTheSameBytes) {
    std::mt19937 rng(11);
    refhost::WorkerPool pool(4);
    for (Depth d : {Depth::Eight, Depth::Sixteen, Depth::Float}) {
        World full =
            d == Depth::Float ? World(203, 131, d) : hostpixels::RandomWorld(rng, 203, 131, d);
        if (d == Depth::Float) {
            std::uniform_real_distribution<float> v(0.0f, 1.0f);
            for (A_long y = 0; y < 131; ++y) {
                for (A_long x = 0; x < 203; ++x)
                    full.PixelFloat(x, y) = {v(rng), v(rng), v(rng), v(rng)};
            }
        }
        for (int n : {1, 2, 3, 7, 64, 300}) {
            const World one = refhost::Downsample(full, n);
            const World many = refhost::Downsample(full, n, &pool);
            EXPECT_TRUE(many.SamePixels(one)) << "by " << n;
            EXPECT_TRUE(many.GuardsIntact());
        }
    }
}

}  // namespace
