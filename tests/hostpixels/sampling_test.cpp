// The host's area sampling against the rule written out pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "refhost/pixels/pixels.h"

namespace {

using hostpixels::OracleSample;
using hostpixels::RandomWorld;
using hostpixels::SamePixel;
using refhost::AreaSampler;
using refhost::Depth;
using refhost::SamplerOptions;
using refhost::World;

constexpr PF_Fixed kPixel = 65536;
constexpr PF_Fixed kHalf = 0x8000;
constexpr PF_Fixed kMin = std::numeric_limits<PF_Fixed>::min();
constexpr PF_Fixed kMax = std::numeric_limits<PF_Fixed>::max();

std::string Describe(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool hq) {
    return "at (" + std::to_string(x) + ", " + std::to_string(y) + ") radii (" +
           std::to_string(xr) + ", " + std::to_string(yr) + ")" + (hq ? " high" : " draft");
}

// A position: mostly on or near the world, some far off, some at the limits.
PF_Fixed RandomPosition(std::mt19937 &rng, A_long size) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0: return std::uniform_int_distribution<PF_Fixed>(kMin, kMax)(rng);
        case 1: return std::uniform_int_distribution<int>(0, 1)(rng) ? kMin : kMax;
        case 2: return std::uniform_int_distribution<PF_Fixed>(-3, size + 3)(rng) * kPixel;
        default:
            return std::uniform_int_distribution<PF_Fixed>(-3 * kPixel, (size + 3) * kPixel)(rng);
    }
}

// A radius: the half-pixel box most often, as renders use it, then small and
// large boxes up to the widest the field holds, and values the host must
// raise to half a pixel.
PF_Fixed RandomRadius(std::mt19937 &rng) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0: return std::uniform_int_distribution<PF_Fixed>(kMin, kHalf)(rng);
        case 1: return std::uniform_int_distribution<PF_Fixed>(120 * kPixel, kMax)(rng);
        case 2: return std::uniform_int_distribution<PF_Fixed>(kHalf, 20 * kPixel)(rng);
        case 3:
        case 4: return kHalf;
        default: return std::uniform_int_distribution<PF_Fixed>(kHalf, 4 * kPixel)(rng);
    }
}

template <class Pixel>
PF_Err FreeSample(const PF_EffectWorld &w, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                  bool hq, Pixel *out) {
    if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
        return refhost::AreaSample8(w, x, y, xr, yr, hq, out);
    } else {
        return refhost::AreaSample16(w, x, y, xr, yr, hq, out);
    }
}

template <class Pixel>
PF_Err SamplerSample(const AreaSampler &s, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                     bool hq, Pixel *out) {
    if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
        return s.Sample8(x, y, xr, yr, hq, out);
    } else {
        return s.Sample16(x, y, xr, yr, hq, out);
    }
}

// Every way the host can reach a sample (stateless, pixel-by-pixel sampler,
// sampler answering from its tables, sampler answering from the wide table
// only) against the oracle, on seeded random worlds including 1 x N and
// N x 1, at random positions and radii.
template <class Pixel>
void CompareWithOracle(Depth depth, int worlds, int samplesPerWorld, A_long maxSize) {
    std::mt19937 rng(depth == Depth::Eight ? 20240611u : 20240612u);
    for (int n = 0; n < worlds; ++n) {
        const A_long w = std::uniform_int_distribution<A_long>(1, maxSize)(rng);
        const A_long h = std::uniform_int_distribution<A_long>(1, maxSize)(rng);
        const World world = RandomWorld(rng, w, h, depth);
        const AreaSampler direct(world.effectWorld(), SamplerOptions{1 << 30, 0});
        const AreaSampler table(world.effectWorld(), SamplerOptions{0, int64_t(1) << 26});
        const AreaSampler wide(world.effectWorld(), SamplerOptions{0, int64_t(1) << 26, 0});
        for (int k = 0; k < samplesPerWorld; ++k) {
            const PF_Fixed x = RandomPosition(rng, w), y = RandomPosition(rng, h);
            const PF_Fixed xr = RandomRadius(rng), yr = RandomRadius(rng);
            const bool hq = std::uniform_int_distribution<int>(0, 4)(rng) != 0;
            const Pixel want = OracleSample<Pixel>(world, x, y, xr, yr, hq);
            Pixel got[4];
            ASSERT_EQ(FreeSample(world.effectWorld(), x, y, xr, yr, hq, &got[0]), PF_Err_NONE);
            ASSERT_EQ(SamplerSample(direct, x, y, xr, yr, hq, &got[1]), PF_Err_NONE);
            ASSERT_EQ(SamplerSample(table, x, y, xr, yr, hq, &got[2]), PF_Err_NONE);
            ASSERT_EQ(SamplerSample(wide, x, y, xr, yr, hq, &got[3]), PF_Err_NONE);
            for (int path = 0; path < 4; ++path) {
                ASSERT_TRUE(SamePixel(got[path], want))
                    << "path " << path << " on " << w << " x " << h << " "
                    << Describe(x, y, xr, yr, hq) << ": got " << int(got[path].alpha) << ","
                    << int(got[path].red) << "," << int(got[path].green) << ","
                    << int(got[path].blue) << " want " << int(want.alpha) << "," << int(want.red)
                    << "," << int(want.green) << "," << int(want.blue);
            }
        }
        EXPECT_TRUE(world.GuardsIntact());
    }
}

TEST(AreaSample, EightBitMatchesTheRuleOnSmallWorlds) {
    CompareWithOracle<PF_Pixel>(Depth::Eight, 60, 400, 7);
}

TEST(AreaSample, SixteenBitMatchesTheRuleOnSmallWorlds) {
    CompareWithOracle<PF_Pixel16>(Depth::Sixteen, 60, 400, 7);
}

// Bigger worlds, so boxes lie wholly inside as well as across the edges, and
// the table holds sums over many pixels.
TEST(AreaSample, BothDepthsMatchTheRuleOnLargerWorlds) {
    CompareWithOracle<PF_Pixel>(Depth::Eight, 4, 300, 48);
    CompareWithOracle<PF_Pixel16>(Depth::Sixteen, 4, 300, 48);
}

// The boxes a high-quality render hands over most: a few pixels across,
// wholly inside the layer, on whole rows (an upright axis gives those) or
// across several, up to the largest the sum in doubles serves. The host
// takes a quicker way for them; against the oracle, and against the same
// boxes read from the running-sum table. Then the halves:
// a two-pixel box over columns of v and v - 1 averages v - 1/2, which rounds
// up to v, on whole rows and across two.
TEST(AreaSample, SmallBoxesInsideTheLayerMatchTheRule) {
    std::mt19937 rng(31);
    for (Depth depth : {Depth::Eight, Depth::Sixteen}) {
        const World world = RandomWorld(rng, 40, 30, depth);
        const AreaSampler sampler(world.effectWorld());
        const AreaSampler table(world.effectWorld(), SamplerOptions{0, int64_t(1) << 26});
        auto uniform = [&rng](PF_Fixed low, PF_Fixed high) {
            return std::uniform_int_distribution<PF_Fixed>(low, high)(rng);
        };
        for (int k = 0; k < 4000; ++k) {
            const PF_Fixed xr = uniform(kHalf, 6 * kPixel);
            const PF_Fixed yr = k % 3 == 0 ? kHalf : uniform(kHalf, 3 * kPixel);
            const PF_Fixed x = uniform(7 * kPixel, 32 * kPixel);
            const PF_Fixed y =
                k % 2 == 0 ? uniform(4, 25) * kPixel : uniform(4 * kPixel, 25 * kPixel);
            const std::string where = Describe(x, y, xr, yr, true);
            if (depth == Depth::Eight) {
                const PF_Pixel want = OracleSample<PF_Pixel>(world, x, y, xr, yr, true);
                PF_Pixel got{}, free{}, summed{};
                ASSERT_EQ(sampler.Sample8(x, y, xr, yr, true, &got), PF_Err_NONE);
                ASSERT_EQ(refhost::AreaSample8(world.effectWorld(), x, y, xr, yr, true, &free), 0);
                ASSERT_EQ(table.Sample8(x, y, xr, yr, true, &summed), PF_Err_NONE);
                ASSERT_TRUE(SamePixel(got, want) && SamePixel(free, want) &&
                            SamePixel(summed, want))
                    << where;
            } else {
                const PF_Pixel16 want = OracleSample<PF_Pixel16>(world, x, y, xr, yr, true);
                PF_Pixel16 got{}, summed{};
                ASSERT_EQ(sampler.Sample16(x, y, xr, yr, true, &got), PF_Err_NONE);
                ASSERT_EQ(table.Sample16(x, y, xr, yr, true, &summed), PF_Err_NONE);
                ASSERT_TRUE(SamePixel(got, want) && SamePixel(summed, want)) << where;
            }
        }
    }

    World columns(6, 4, Depth::Eight);
    for (int v = 1; v < 256; ++v) {
        for (A_long y = 0; y < 4; ++y) {
            for (A_long x = 0; x < 6; ++x) {
                const auto c = A_u_char(x % 2 == 0 ? v : v - 1);
                columns.Pixel8(x, y) = PF_Pixel{c, c, c, c};
            }
        }
        const AreaSampler sampler(columns.effectWorld());
        const PF_Pixel want{A_u_char(v), A_u_char(v), A_u_char(v), A_u_char(v)};
        // Centred between columns 2 and 3: the box covers both exactly.
        for (PF_Fixed y : {kPixel, kPixel + kHalf}) {
            PF_Pixel got{};
            ASSERT_EQ(sampler.Sample8(2 * kPixel + kHalf, y, kPixel, kHalf, true, &got), 0);
            ASSERT_TRUE(SamePixel(got, want))
                << "v " << v << " " << Describe(2 * kPixel + kHalf, y, kPixel, kHalf, true);
        }
    }
}

// Boxes that meet more of the world than 64-bit sums or the narrow table
// hold: spans above 2^15 pixels summed directly, above 65536 from the wide
// table, and the whole world under boxes of every size up to the field's
// widest, with the oracle as the judge.
TEST(AreaSample, WideSpansMatchTheRule) {
    std::mt19937 rng(23);
    for (Depth depth : {Depth::Eight, Depth::Sixteen}) {
        const World world = RandomWorld(rng, 300, 260, depth);
        const AreaSampler sampler(world.effectWorld());
        const AreaSampler direct(world.effectWorld(), SamplerOptions{1 << 30, 0});
        const PF_Fixed radii[] = {150 * kPixel + 999, 200 * kPixel, 30000 * kPixel, kMax};
        for (int k = 0; k < 24; ++k) {
            const PF_Fixed x = std::uniform_int_distribution<PF_Fixed>(-60, 360)(rng) * 4099;
            const PF_Fixed y = std::uniform_int_distribution<PF_Fixed>(-60, 320)(rng) * 3989;
            const PF_Fixed xr = radii[k % 4], yr = radii[(k / 4) % 4];
            for (const AreaSampler *s : {&sampler, &direct}) {
                if (depth == Depth::Eight) {
                    PF_Pixel got{}, free{};
                    ASSERT_EQ(s->Sample8(x, y, xr, yr, true, &got), 0);
                    ASSERT_EQ(refhost::AreaSample8(world.effectWorld(), x, y, xr, yr, true, &free),
                              0);
                    const PF_Pixel want = OracleSample<PF_Pixel>(world, x, y, xr, yr, true);
                    EXPECT_TRUE(SamePixel(got, want)) << Describe(x, y, xr, yr, true);
                    EXPECT_TRUE(SamePixel(free, want)) << Describe(x, y, xr, yr, true);
                } else {
                    PF_Pixel16 got{}, free{};
                    ASSERT_EQ(s->Sample16(x, y, xr, yr, true, &got), 0);
                    ASSERT_EQ(refhost::AreaSample16(world.effectWorld(), x, y, xr, yr, true, &free),
                              0);
                    const PF_Pixel16 want = OracleSample<PF_Pixel16>(world, x, y, xr, yr, true);
                    EXPECT_TRUE(SamePixel(got, want)) << Describe(x, y, xr, yr, true);
                    EXPECT_TRUE(SamePixel(free, want)) << Describe(x, y, xr, yr, true);
                }
            }
        }
        EXPECT_TRUE(sampler.TableBuilt());
    }
}

// The tables' memory, counted by hand for a 300 x 260 world: (301 x 261)
// lattice points of four sums, and per row the sums left of each of the
// ceil(300 / 64) = 5 column bands and of the first, four sums each. An 8-bit
// world of this size sums to less than 2^32, so its narrow table (32-bit
// sums) answers every box; a 16-bit world needs the wide one (64-bit sums)
// for boxes that meet more than 65536 pixels.
TEST(AreaSample, TablesHoldWhatTheyShould) {
    std::mt19937 rng(5);
    constexpr int64_t kPoints = 301 * 261, kBandStarts = 260 * 6;
    const World eight = RandomWorld(rng, 300, 260, Depth::Eight);
    const World sixteen = RandomWorld(rng, 300, 260, Depth::Sixteen);
    const AreaSampler s8(eight.effectWorld()), s16(sixteen.effectWorld());
    EXPECT_EQ(s8.TableBytes(), 0);
    PF_Pixel p8{};
    PF_Pixel16 p16{};
    // 11 x 11 pixels: the narrow table.
    ASSERT_EQ(s8.Sample8(150 * kPixel, 130 * kPixel, 5 * kPixel, 5 * kPixel, true, &p8), 0);
    ASSERT_EQ(s16.Sample16(150 * kPixel, 130 * kPixel, 5 * kPixel, 5 * kPixel, true, &p16), 0);
    EXPECT_EQ(s8.TableBytes(), kPoints * 16 + kBandStarts * 16);
    EXPECT_EQ(s16.TableBytes(), kPoints * 16 + kBandStarts * 16);
    // The whole world.
    ASSERT_EQ(s8.Sample8(150 * kPixel, 130 * kPixel, kMax, kMax, true, &p8), 0);
    ASSERT_EQ(s16.Sample16(150 * kPixel, 130 * kPixel, kMax, kMax, true, &p16), 0);
    EXPECT_EQ(s8.TableBytes(), kPoints * 16 + kBandStarts * 16);
    EXPECT_EQ(s16.TableBytes(), kPoints * (16 + 32) + kBandStarts * (16 + 32));
}

// The most a sampler of such a world may come to hold, as the test above
// counts it: the narrow table where it answers every span, both tables where
// it does not; none for a float world or one beyond the table's limit.
TEST(AreaSample, MostTableBytesIsWhatTheTablesComeTo) {
    constexpr int64_t kPoints = 301 * 261, kBandStarts = 260 * 6;
    EXPECT_EQ(AreaSampler::MostTableBytes(300, 260, Depth::Eight), kPoints * 16 + kBandStarts * 16);
    EXPECT_EQ(AreaSampler::MostTableBytes(300, 260, Depth::Sixteen),
              kPoints * (16 + 32) + kBandStarts * (16 + 32));
    EXPECT_EQ(AreaSampler::MostTableBytes(300, 260, Depth::Float), 0);
    refhost::SamplerOptions small;
    small.maxTablePoints = kPoints - 1;
    EXPECT_EQ(AreaSampler::MostTableBytes(300, 260, Depth::Eight, small), 0);
    // 16 bits of a world of at most 65536 pixels sum in 32 bits.
    EXPECT_EQ(AreaSampler::MostTableBytes(256, 256, Depth::Sixteen),
              AreaSampler::MostTableBytes(256, 256, Depth::Eight));
}

// The widest sums the host keeps, of the largest values: a 256 x 256 box of
// whole pixels, and boxes of the field's widest radius over the whole world,
// whose S passes 2^64. Channels above 32768 are not valid 16-bit values, but a
// module may leave them in a world; they average and clamp.
TEST(AreaSample, WidestBoxesOfLargestValuesAreExact) {
    std::mt19937 rng(7);
    World full(262, 262, Depth::Sixteen);
    World over(262, 262, Depth::Sixteen);
    World random = RandomWorld(rng, 262, 262, Depth::Sixteen);
    for (A_long y = 0; y < 262; ++y) {
        for (A_long x = 0; x < 262; ++x) {
            full.Pixel16(x, y) = PF_Pixel16{32768, 32768, 32768, 0};
            over.Pixel16(x, y) = PF_Pixel16{65535, 65535, A_u_short(x < 131 ? 65535 : 0), 0};
        }
    }
    // Centred on a pixel edge, the 128-pixel box covers 256 x 256 whole pixels.
    const PF_Fixed positions[] = {130 * kPixel + kHalf, 130 * kPixel, 131 * kPixel + 12345};
    for (PF_Fixed r : {128 * kPixel, kMax}) {
        for (const World *w : {&full, &over, &random}) {
            const AreaSampler table(w->effectWorld(), SamplerOptions{0, int64_t(1) << 26});
            const AreaSampler wide(w->effectWorld(), SamplerOptions{0, int64_t(1) << 26, 0});
            for (PF_Fixed p : positions) {
                const PF_Pixel16 want = OracleSample<PF_Pixel16>(*w, p, p, r, r, true);
                PF_Pixel16 a{}, b{}, c{};
                refhost::AreaSample16(w->effectWorld(), p, p, r, r, true, &a);
                table.Sample16(p, p, r, r, true, &b);
                wide.Sample16(p, p, r, r, true, &c);
                EXPECT_TRUE(SamePixel(a, want)) << Describe(p, p, r, r, true);
                EXPECT_TRUE(SamePixel(b, want)) << Describe(p, p, r, r, true);
                EXPECT_TRUE(SamePixel(c, want)) << Describe(p, p, r, r, true);
            }
        }
    }
    const PF_Fixed centre = 130 * kPixel + kHalf;
    const PF_Fixed r = 128 * kPixel;
    PF_Pixel16 out{};
    refhost::AreaSample16(full.effectWorld(), centre, centre, r, r, true, &out);
    EXPECT_TRUE(SamePixel(out, PF_Pixel16{32768, 32768, 32768, 0}));
    refhost::AreaSample16(over.effectWorld(), centre, centre, r, r, true, &out);
    EXPECT_TRUE(
        SamePixel(out, PF_Pixel16{32768, 32768, 32768, 0}));  // alpha clamped; green 32767.5
    // The widest box over the whole world of 65535: S = 65535 * 262^2 * 2^32
    // against A = 4 * (2^31 - 1)^2, a mean of 1.047, which rounds to 1; green,
    // on half the columns, 0.524, rounds to 1 as well.
    refhost::AreaSample16(over.effectWorld(), centre, centre, kMax, kMax, true, &out);
    EXPECT_TRUE(SamePixel(out, PF_Pixel16{1, 1, 1, 0}));
}

// The half-pixel box is bilinear interpolation; with the rounding and the
// transparent black outside, in numbers small enough to check by hand.
TEST(AreaSample, HalfPixelBoxIsBilinear) {
    World w(2, 2, Depth::Eight);
    w.Pixel8(0, 0) = PF_Pixel{255, 100, 0, 10};
    w.Pixel8(1, 0) = PF_Pixel{255, 200, 0, 20};
    w.Pixel8(0, 1) = PF_Pixel{255, 0, 50, 30};
    w.Pixel8(1, 1) = PF_Pixel{255, 1, 51, 41};
    struct Case {
        PF_Fixed x, y;
        PF_Pixel want;
    } cases[] = {
        {0, 0, {255, 100, 0, 10}},                          // on a pixel centre
        {kHalf, 0, {255, 150, 0, 15}},                      // halfway along a row
        {kHalf, kHalf, {255, 75, 25, 25}},                  // 75.25, 25.25, 25.25
        {kPixel / 4, 0, {255, 125, 0, 13}},                 // 12.5 rounds up
        {-kHalf, 0, {128, 50, 0, 5}},                       // half off the left edge: 127.5 up
        {kPixel + kHalf, kPixel + kHalf, {64, 0, 13, 10}},  // a quarter inside
        {-kPixel, 0, {0, 0, 0, 0}},                         // wholly outside
    };
    for (const Case &c : cases) {
        PF_Pixel got{};
        ASSERT_EQ(refhost::AreaSample8(w.effectWorld(), c.x, c.y, kHalf, kHalf, true, &got), 0);
        EXPECT_TRUE(SamePixel(got, c.want))
            << Describe(c.x, c.y, kHalf, kHalf, true) << ": " << int(got.alpha) << ","
            << int(got.red) << "," << int(got.green) << "," << int(got.blue);
    }
}

// Draft quality takes the nearest pixel; the halves round up, and one step
// past the outer half-pixel is outside.
TEST(AreaSample, NearestPixelAtTheEdges) {
    World w(3, 2, Depth::Sixteen);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 3; ++x) {
            w.Pixel16(x, y) = PF_Pixel16{32768, A_u_short(10 * x + y + 1), 0, 0};
        }
    }
    struct Case {
        PF_Fixed x, y;
        int red;  // 0: transparent black
    } cases[] = {
        {-kHalf, 0, 1},
        {-kHalf - 1, 0, 0},
        {2 * kPixel + kHalf - 1, 0, 21},
        {2 * kPixel + kHalf, 0, 0},
        {0, kPixel + kHalf - 1, 2},
        {0, kPixel + kHalf, 0},
        {kHalf - 1, -kHalf, 1},
        {kHalf, 0, 11},
        {kMin, 0, 0},
        {0, kMax, 0},
    };
    for (const Case &c : cases) {
        PF_Pixel16 got{1, 1, 1, 1};
        ASSERT_EQ(refhost::AreaSample16(w.effectWorld(), c.x, c.y, 5 * kPixel, kHalf, false, &got),
                  0);
        const PF_Pixel16 want = c.red ? PF_Pixel16{32768, A_u_short(c.red), 0, 0} : PF_Pixel16{};
        EXPECT_TRUE(SamePixel(got, want)) << Describe(c.x, c.y, 5 * kPixel, kHalf, false);
    }
}

// A world the call cannot read as its depth is refused, not misread; a world
// with no pixels samples as transparent black.
TEST(AreaSample, WrongDepthIsRefusedAndEmptyWorldsAreBlack) {
    World eight(4, 4, Depth::Eight), sixteen(4, 4, Depth::Sixteen);
    PF_Pixel p8{};
    PF_Pixel16 p16{};
    EXPECT_EQ(refhost::AreaSample8(sixteen.effectWorld(), 0, 0, kHalf, kHalf, true, &p8),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(refhost::AreaSample16(eight.effectWorld(), 0, 0, kHalf, kHalf, true, &p16),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(AreaSampler(sixteen.effectWorld()).Sample8(0, 0, kHalf, kHalf, true, &p8),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(AreaSampler(eight.effectWorld()).Sample16(0, 0, kHalf, kHalf, true, &p16),
              PF_Err_BAD_CALLBACK_PARAM);

    for (const World &empty : {World(0, 0, Depth::Eight), World(0, 5, Depth::Eight)}) {
        const AreaSampler table(empty.effectWorld(), SamplerOptions{0, int64_t(1) << 26});
        for (PF_Fixed r : {kHalf, 3 * kPixel}) {
            for (bool hq : {false, true}) {
                PF_Pixel a{9, 9, 9, 9}, b{9, 9, 9, 9};
                EXPECT_EQ(refhost::AreaSample8(empty.effectWorld(), 0, 0, r, r, hq, &a), 0);
                EXPECT_EQ(table.Sample8(0, 0, r, r, hq, &b), 0);
                EXPECT_TRUE(SamePixel(a, PF_Pixel{}));
                EXPECT_TRUE(SamePixel(b, PF_Pixel{}));
            }
        }
    }
}

// A world too large for the table still samples, pixel by pixel, the same.
TEST(AreaSample, WithoutRoomForTheTableBigBoxesAreStillExact) {
    std::mt19937 rng(11);
    const World w = RandomWorld(rng, 20, 20, Depth::Eight);
    const AreaSampler noRoom(w.effectWorld(), SamplerOptions{0, 10});
    PF_Pixel got{};
    ASSERT_EQ(noRoom.Sample8(9 * kPixel + 777, 8 * kPixel, 6 * kPixel, 5 * kPixel + 3, true, &got),
              0);
    EXPECT_FALSE(noRoom.TableBuilt());
    EXPECT_TRUE(SamePixel(got, OracleSample<PF_Pixel>(w, 9 * kPixel + 777, 8 * kPixel, 6 * kPixel,
                                                      5 * kPixel + 3, true)));
}

}  // namespace
