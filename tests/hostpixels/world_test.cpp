// Host-owned worlds: their layout, and the guards that catch a module writing
// outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "refhost/pixels/pixels.h"

namespace {

using refhost::Depth;
using refhost::PixelBytes;
using refhost::World;

constexpr Depth kDepths[] = {Depth::Eight, Depth::Sixteen, Depth::Float};

uint8_t *Bytes(World &w) {
    return static_cast<uint8_t *>(w.effectWorld().data);
}

TEST(World, LayoutOfEachDepth) {
    struct Case {
        Depth depth;
        size_t bytes;
        PF_PixelFormat format;
        A_long deepFlag;
    } cases[] = {{Depth::Eight, 4, PF_PixelFormat_ARGB32, 0},
                 {Depth::Sixteen, 8, PF_PixelFormat_ARGB64, PF_WorldFlag_DEEP},
                 {Depth::Float, 16, PF_PixelFormat_ARGB128, 0}};
    for (const Case &c : cases) {
        World w(5, 3, c.depth);
        const PF_EffectWorld &e = w.effectWorld();
        EXPECT_EQ(PixelBytes(c.depth), c.bytes);
        EXPECT_EQ(refhost::PixelFormatOf(c.depth), c.format);
        EXPECT_EQ(e.world_flags & PF_WorldFlag_DEEP, c.deepFlag);
        EXPECT_GT(size_t(e.rowbytes), 5 * c.bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e.data) % alignof(PF_PixelFloat), 0u);
        EXPECT_EQ(e.rowbytes % A_long(alignof(PF_PixelFloat)), 0);
        EXPECT_EQ(e.extent_hint.left, 0);
        EXPECT_EQ(e.extent_hint.top, 0);
        EXPECT_EQ(e.extent_hint.right, 5);
        EXPECT_EQ(e.extent_hint.bottom, 3);
        // Transparent black, and the accessors agree with data + y * rowbytes.
        const auto packed = w.PackedPixels();
        EXPECT_EQ(packed.size(), 15 * c.bytes);
        for (uint8_t b : packed) ASSERT_EQ(b, 0);
        void *p = nullptr;
        switch (c.depth) {
            case Depth::Eight: p = &w.Pixel8(4, 2); break;
            case Depth::Sixteen: p = &w.Pixel16(4, 2); break;
            case Depth::Float: p = &w.PixelFloat(4, 2); break;
        }
        EXPECT_EQ(static_cast<uint8_t *>(p), Bytes(w) + 2 * e.rowbytes + 4 * c.bytes);
        EXPECT_TRUE(w.GuardsIntact());
    }
}

TEST(World, EmptyAndThinWorlds) {
    for (Depth d : kDepths) {
        World none(0, 0, d), noRows(7, 0, d), noColumns(0, 7, d);
        for (World *w : {&none, &noRows, &noColumns}) {
            EXPECT_EQ(w->effectWorld().data, nullptr);
            EXPECT_TRUE(w->GuardsIntact());
            EXPECT_TRUE(w->PackedPixels().empty());
            EXPECT_TRUE(w->SamePixels(w->Clone()));
        }
        World column(1, 9, d);
        std::memset(Bytes(column) + 8 * column.effectWorld().rowbytes, 0xFF, PixelBytes(d));
        EXPECT_TRUE(column.GuardsIntact());
    }
}

TEST(World, BadSizesAreRefused) {
    EXPECT_THROW(World(-1, 3, Depth::Eight), std::invalid_argument);
    EXPECT_THROW(World(3, -1, Depth::Eight), std::invalid_argument);
    EXPECT_THROW(World(3, 3, Depth::Eight, -4), std::invalid_argument);
    EXPECT_THROW(World(3, 3, Depth::Float, 6), std::invalid_argument);
    EXPECT_THROW(World(0x10000000, 1, Depth::Float), std::length_error);
    World w(2, 2, Depth::Eight);
    EXPECT_THROW(w.Pixel8(2, 0), std::out_of_range);
    EXPECT_THROW(w.Pixel8(0, -1), std::out_of_range);
    EXPECT_THROW(w.Pixel16(0, 0), std::logic_error);
}

// One stray byte anywhere around the pixels is noticed: before the first row,
// in any row's padding, after the last row, whether the rows are checked on
// the caller's thread or on a pool's. Writing every pixel is not.
TEST(World, GuardsCatchOneByteOutside) {
    refhost::WorkerPool pool(3);
    for (Depth d : kDepths) {
        for (A_long padding : {A_long(4), World::kDefaultRowPadding}) {
            const A_long width = 3, height = 4;
            World fresh(width, height, d, padding);
            const A_long rb = fresh.effectWorld().rowbytes;
            const ptrdiff_t rowPixels = ptrdiff_t(width * PixelBytes(d));
            for (A_long y = 0; y < height; ++y) {
                std::memset(Bytes(fresh) + y * rb, 0xEE, size_t(rowPixels));
            }
            ASSERT_TRUE(fresh.GuardsIntact());
            ASSERT_TRUE(fresh.GuardsIntact(&pool));
            const ptrdiff_t strays[] = {-1,
                                        -64,
                                        rowPixels,                     // just past the first row
                                        rb + rowPixels + padding - 1,  // end of row 1's padding
                                        (height - 1) * ptrdiff_t(rb) + rowPixels,
                                        ptrdiff_t(height) * rb,  // past the whole buffer
                                        ptrdiff_t(height) * rb + 63};
            for (ptrdiff_t at : strays) {
                World w = fresh.Clone();
                ASSERT_TRUE(w.GuardsIntact());
                Bytes(w)[at] ^= 0x01;
                EXPECT_FALSE(w.GuardsIntact()) << "a byte at offset " << at << " went unnoticed";
                EXPECT_FALSE(w.GuardsIntact(&pool)) << "on the pool, offset " << at;
            }
        }
    }
}

TEST(World, CloneMoveAndCompare) {
    World a(3, 2, Depth::Sixteen);
    a.Pixel16(2, 1) = PF_Pixel16{32768, 1, 2, 3};
    World b = a.Clone();
    EXPECT_NE(b.effectWorld().data, a.effectWorld().data);
    EXPECT_TRUE(b.SamePixels(a));
    EXPECT_EQ(b.PackedPixels(), a.PackedPixels());

    // Padding is not compared, depth and size are.
    World padded(3, 2, Depth::Sixteen, 40);
    padded.Pixel16(2, 1) = PF_Pixel16{32768, 1, 2, 3};
    EXPECT_TRUE(padded.SamePixels(a));
    b.Pixel16(0, 0).blue = 1;
    EXPECT_FALSE(b.SamePixels(a));
    EXPECT_FALSE(World(3, 2, Depth::Eight).SamePixels(World(3, 2, Depth::Sixteen)));
    EXPECT_FALSE(World(3, 2, Depth::Eight).SamePixels(World(2, 3, Depth::Eight)));

    void *data = a.effectWorld().data;
    World moved(std::move(a));
    EXPECT_EQ(moved.effectWorld().data, data);
    EXPECT_EQ(moved.Pixel16(2, 1).red, 1);
    EXPECT_TRUE(moved.GuardsIntact());
    EXPECT_EQ(a.effectWorld().data, nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.width(), 0);                   // NOLINT(bugprone-use-after-move)
}

// A frame-sized world takes over the bytes of one given back before, of its
// own size or up to twice it: it still starts transparent black with its
// guards in place, whether it is cleared on the caller's thread or on a pool.
TEST(World, AReusedFrameStartsTransparentBlack) {
    constexpr A_long kWidth = 1500, kHeight = 400;  // past the size worlds are recycled from
    const struct {
        const char *given;
        A_long width;
        Depth depth;
    } before[] = {
        {"the same world", kWidth, Depth::Eight},
        {"one twice as wide", 2 * kWidth, Depth::Eight},
        {"one of twice the bytes", kWidth, Depth::Sixteen},
    };
    refhost::WorkerPool pool(4);
    for (int round = 0; round < 2; ++round) {
        for (const auto &b : before) {
            for (bool onPool : {false, true}) {
                // Only the dirty world's bytes kept, for the next to take.
                refhost::ReleaseCachedPages();
                {
                    World dirty(b.width, kHeight, b.depth);
                    const PF_EffectWorld &e = dirty.effectWorld();
                    for (A_long y = 0; y < kHeight; ++y) {
                        std::memset(Bytes(dirty) + ptrdiff_t(y) * e.rowbytes, 0xA7,
                                    size_t(b.width) * PixelBytes(b.depth));
                    }
                }
                const World w = onPool ? World(kWidth, kHeight, Depth::Eight, pool)
                                       : World(kWidth, kHeight, Depth::Eight);
                const std::vector<uint8_t> pixels = w.PackedPixels();
                EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0),
                          std::ptrdiff_t(pixels.size()))
                    << "after " << b.given
                    << (onPool ? ", on the pool" : ", on the caller's thread");
                EXPECT_TRUE(w.GuardsIntact()) << "after " << b.given;
            }
        }
    }
}

#if defined(__linux__)
// A sequence's outputs grow from frame to frame. A world made with room for
// a larger one hands that larger one its bytes once given back, cleared;
// without the room the larger one maps bytes of its own.
TEST(World, RoomForALargerWorldServesIt) {
    constexpr A_long kHeight = 1000, kSmall = 1000, kLarge = 1600;  // past the recycled size
    refhost::WorkerPool pool(4);
    const size_t room =
        size_t(kLarge * A_long(PixelBytes(Depth::Eight)) + World::kDefaultRowPadding) * kHeight;
    for (bool withRoom : {true, false}) {
        refhost::ReleaseCachedPages();
        const uint8_t *given = nullptr;
        {
            World small(kSmall, kHeight, Depth::Eight, pool, withRoom ? room : 0);
            std::memset(Bytes(small), 0xA7, size_t(small.effectWorld().rowbytes) * kHeight);
            given = Bytes(small);
        }
        World large(kLarge, kHeight, Depth::Eight, pool, room);
        EXPECT_EQ(Bytes(large) == given, withRoom) << (withRoom ? "with room" : "without room");
        const std::vector<uint8_t> pixels = large.PackedPixels();
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), std::ptrdiff_t(pixels.size()));
        EXPECT_TRUE(large.GuardsIntact());
    }
}
#endif

}  // namespace
