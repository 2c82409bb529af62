#include "geometry/output_extent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "extent_cases.h"
#include "tests/support/pixel_numbers.h"

namespace curvix {
namespace {

using test::Fixed;
using test::TestSqrt;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

using testing_extent::Frame;
using testing_extent::kUntouched;
using testing_extent::Point;

// What the host's output record holds before frame set-up, so that an
// untouched record is told apart from one written with the layer's size.
constexpr A_long kSentinelWidth = 4321, kSentinelHeight = 1234;
constexpr PF_Point kSentinelOrigin = {-7, 9};

// The host's records of one frame set-up call, built by hand.
struct FrameRecords {
    explicit FrameRecords(const Frame &f) {
        utils.ansi.sqrt = TestSqrt;
        in.utils = &utils;
        in.pica_basicP = &basic;
        // What a render at 1/N sees of the full-resolution frame.
        const A_long n = f.downsample;
        const double scale = 1.0 / n;
        in.pixel_aspect_ratio = f.pixelAspect;
        in.downsample_x = in.downsample_y = {1, static_cast<A_u_long>(n)};
        out.width = kSentinelWidth;
        out.height = kSentinelHeight;
        out.origin = kSentinelOrigin;
        defs[Input].u.ld.width = (f.layerWidth + n - 1) / n;
        defs[Input].u.ld.height = (f.layerHeight + n - 1) / n;
        defs[Amount].u.fd.value = Fixed(f.amount);
        defs[Style].u.pd.value = f.style;
        defs[AdjustToDistance].u.bd.value = f.adjust ? 1 : 0;
        defs[Top].u.td.x_value = Fixed(f.top.x * scale);
        defs[Top].u.td.y_value = Fixed(f.top.y * scale);
        defs[Base].u.td.x_value = Fixed(f.base.x * scale);
        defs[Base].u.td.y_value = Fixed(f.base.y * scale);
        for (int i = 0; i < NumParams; ++i) params[i] = &defs[i];
    }

    PF_Err Run() {
        RenderContext context(&basic);
        context.inData = &in;
        context.outData = &out;
        context.params = params;
        return FrameSetup(&context);
    }

    bool Untouched() const {
        return out.width == kSentinelWidth && out.height == kSentinelHeight &&
               out.origin.h == kSentinelOrigin.h && out.origin.v == kSentinelOrigin.v;
    }

    PF_UtilCallbacks utils{};
    SPBasicSuite basic{};  // frame set-up acquires no suite
    PF_InData in{};
    PF_OutData out{};
    PF_ParamDef defs[NumParams]{};
    PF_ParamDef *params[NumParams] = {};
};

TEST(FrameSetup, ExtentOfTheWorkedExamples) {
    auto cases = testing_extent::WorkedExtentCases();
    for (const auto &c : testing_extent::LongLayerExtentCases()) cases.push_back(c);
    cases.push_back({"style 0", testing_extent::With([](Frame &f) { f.style = 0; }), kUntouched});
    cases.push_back({"style 5", testing_extent::With([](Frame &f) { f.style = 5; }), kUntouched});
    for (const testing_extent::ExtentCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecords records(c.frame);
        EXPECT_EQ(records.Run(), PF_Err_NONE);
        if (c.expected.width == kUntouched.width) {
            EXPECT_TRUE(records.Untouched());
            continue;
        }
        EXPECT_EQ(records.out.width, c.expected.width);
        EXPECT_EQ(records.out.height, c.expected.height);
        EXPECT_EQ(records.out.origin.h, c.expected.originH);
        EXPECT_EQ(records.out.origin.v, c.expected.originV);
    }
}

TEST(FrameSetup, BrokenHostRecordsAreRefusedWithoutWriting) {
    struct Case {
        const char *name;
        void (*breakIt)(FrameRecords &);
    };
    const Case cases[] = {
        {"no utility callbacks", [](FrameRecords &r) { r.in.utils = nullptr; }},
        {"no square root", [](FrameRecords &r) { r.utils.ansi.sqrt = nullptr; }},
        {"no Base parameter", [](FrameRecords &r) { r.params[Base] = nullptr; }},
        {"no layer parameter", [](FrameRecords &r) { r.params[Input] = nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecords records{Frame{}};
        c.breakIt(records);
        try {
            records.Run();
            ADD_FAILURE() << "accepted";
        } catch (const CallbackError &e) {
            EXPECT_EQ(e.code, PF_Err_BAD_CALLBACK_PARAM);
        }
        EXPECT_TRUE(records.Untouched());
    }
}

TEST(ExtentOfBox, RoundsTheBoundsAndClampsTheSizes) {
    struct Case {
        double min, max;
        A_long size, origin;
    };
    // On a 100-pixel layer, with no window cut by the size limit.
    const Case cases[] = {
        {0.0, 100.0, 100, 0},  // whole pixels keep their size
        {0.0, 100.005, 100, 0},
        {0.0, 100.02, 101, 0},
        {-0.2, 100.0, 101, 1},
        {0.7, 100.0, 100, 0},
        {1.6, 100.0, 99, -1},  // the buffer starts right of the layer's edge
        {-70.7107, 100.0, 172, 72},
        {0.0, 5.0, 16, 0},
        {0.0, 30000.0, 30000, 0},
        {0.0, 30001.0, 30000, 0},
        {0.0, 3e9, 30000, 0},
        {kNaN, kNaN, 16, 0},
        {kNaN, 50.0, 50, 0},
        // Every point moved far to +x: the origin keeps its full value.
        {40000.0, 40100.0, 101, -39999},
        {1e12, 1e12, 16, -kIntMax},
        // Every point moved far to -x: the window ends before the layer.
        {-1e9, -5.0, 29997, 30001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << c.min << " ... " << c.max);
        const OutputExtent e = ExtentOfBox({c.min, c.max, c.min, c.max}, 100, 100);
        EXPECT_EQ(e.width, c.size);
        EXPECT_EQ(e.height, c.size);
        EXPECT_EQ(e.originH, c.origin);
        EXPECT_EQ(e.originV, c.origin);
    }
}

// Where the size limit cuts the window, it keeps the end that holds the layer:
// the lower bound rises to min(right end, layer size) - 30000 when that is
// higher. A window that already holds the layer does not move.
TEST(ExtentOfBox, AWindowCutBySizeKeepsTheLayer) {
    struct Case {
        double min, max;
        A_long layer;
        A_long size, origin;
    };
    const Case cases[] = {
        // Far to the negative side: the written window would run from -30001
        // to -2 or so and miss the layer altogether.
        {-1e9, 100.0, 100, 30000, 29900},
        {-29999.7, 0.0, 100, 30000, 30000},
        {-1e300, 1e300, 100, 30000, 29900},
        {-kInf, kInf, 100, 30000, 29900},
        {-kInf, kNaN, 100, 30000, 30000},  // no right end: 0
        // Both ways past the limit on a layer wider than it: its right part.
        {-20000.0, 40000.0, 35000, 30000, -5000},
        // Held already: exactly 30000, or less.
        {-28999.3, 999.5, 3000, 30000, 29000},
        {-25000.0, 3000.0, 3000, 28001, 25001},
        // A layer record no real host sends changes nothing and overflows
        // nothing.
        {-1e9, 100.0, -5, 30000, 30001},
        {-1e9, 100.0, std::numeric_limits<A_long>::min(), 30000, 30001},
        {-1e9, 1e12, kIntMax, 30000, -(kIntMax - 30000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "box " << c.min << " ... " << c.max << " on " << c.layer);
        const OutputExtent e = ExtentOfBox({c.min, c.max, c.min, c.max}, c.layer, c.layer);
        EXPECT_EQ(e.width, c.size);
        EXPECT_EQ(e.height, c.size);
        EXPECT_EQ(e.originH, c.origin);
        EXPECT_EQ(e.originV, c.origin);
    }
    // Each axis by its own layer size.
    const OutputExtent e = ExtentOfBox({-1e9, 64.0, 0.0, 257.0}, 64, 257);
    EXPECT_EQ(e.width, 30000);
    EXPECT_EQ(e.originH, 29936);
    EXPECT_EQ(e.height, 257);
    EXPECT_EQ(e.originV, 0);
}

TEST(AddEdgeCrossings, FindsWhereALineLeavesTheLayer) {
    struct Case {
        const char *name;
        Point p, d;
        std::vector<Point> added;  // in the order top, right, bottom, left
    };
    const Case cases[] = {
        {"horizontal through Base", {50, 75}, {1.5e6, 0}, {{100, 75}, {0, 75}}},
        {"vertical", {30, 500}, {0, 7}, {{30, 0}, {30, 100}}},
        {"slanted", {50, 50}, {-1, 2}, {{75, 0}, {25, 100}}},
        {"through two corners, each found twice",
         {50, 50},
         {3, 3},
         {{0, 0}, {100, 100}, {100, 100}, {0, 0}}},
        {"misses the layer", {50, 175}, {1, 0}, {}},
        {"along the top edge", {20, 0}, {-5, 0}, {{100, 0}, {0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SampleList list;
        const Point corners[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        for (const Point &q : corners) {
            list.x[list.count] = q.x;
            list.y[list.count] = q.y;
            ++list.count;
        }
        AddEdgeCrossings(list, c.p.x, c.p.y, c.d.x, c.d.y);
        ASSERT_EQ(list.count, 4 + static_cast<int>(c.added.size()));
        for (size_t i = 0; i < c.added.size(); ++i) {
            EXPECT_NEAR(list.x[4 + i], c.added[i].x, 1e-9) << "crossing " << i;
            EXPECT_NEAR(list.y[4 + i], c.added[i].y, 1e-9) << "crossing " << i;
        }
    }
    // A full list takes no more.
    SampleList full;
    full.count = SampleList::kCapacity;
    for (int i = 0; i < SampleList::kCapacity; ++i) full.x[i] = full.y[i] = 0.0;
    full.x[1] = full.x[2] = full.y[2] = full.y[3] = 100.0;
    AddEdgeCrossings(full, 50, 50, 1, 0);
    EXPECT_EQ(full.count, SampleList::kCapacity);
}

bool ExtentIsSound(const FrameRecords &r) {
    return r.Untouched() ||
           testing_extent::IsSoundExtent(r.out.width, r.out.height, r.out.origin.h, r.out.origin.v);
}

TEST(FrameSetup, AbsurdValuesGiveAClampedExtent) {
    constexpr double kFar = 32767.0;
    const Point points[] = {{kFar, kFar}, {-kFar, -kFar}, {kFar, -kFar}, {0, 0}, {0, 0.001}};
    for (int style = 0; style <= 5; ++style) {
        for (double amount : {-250.0, 250.0}) {
            for (const Point &top : points) {
                for (const Point &base : points) {
                    for (A_long size : {1, 100, 30000}) {
                        Frame f;
                        f.style = style;
                        f.amount = amount;
                        f.top = top;
                        f.base = base;
                        f.layerWidth = f.layerHeight = size;
                        FrameRecords records(f);
                        EXPECT_EQ(records.Run(), PF_Err_NONE);
                        EXPECT_TRUE(ExtentIsSound(records))
                            << "style " << style << " amount " << amount << " top (" << top.x
                            << ", " << top.y << ") base (" << base.x << ", " << base.y << ") layer "
                            << size << ": " << records.out.width << " x " << records.out.height
                            << " at " << records.out.origin.h << ", " << records.out.origin.v;
                    }
                }
            }
        }
    }
}

// Whatever the host sends, the extent stays in range; run under the
// sanitizers, any undefined conversion or overflow also fails it.
TEST(FrameSetup, RandomRecordsNeverLeaveTheRange) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> anyInt(std::numeric_limits<int32_t>::min(), kIntMax);
    std::uniform_int_distribution<int32_t> small(-3, 8);
    std::uniform_int_distribution<uint32_t> anyDen(0, 5);
    for (int i = 0; i < 20000; ++i) {
        FrameRecords r{Frame{}};
        const bool plausible = i % 2 == 0;
        auto value = [&](int32_t lo, int32_t hi) {
            return plausible ? std::uniform_int_distribution<int32_t>(lo, hi)(rng) : anyInt(rng);
        };
        r.defs[Input].u.ld.width = value(0, 4000);
        r.defs[Input].u.ld.height = value(0, 4000);
        r.defs[Amount].u.fd.value = value(Fixed(-250), Fixed(250));
        r.defs[Style].u.pd.value = small(rng);
        r.defs[AdjustToDistance].u.bd.value = value(0, 1);
        r.defs[Top].u.td.x_value = value(Fixed(-500), Fixed(4500));
        r.defs[Top].u.td.y_value = value(Fixed(-500), Fixed(4500));
        r.defs[Base].u.td.x_value = value(Fixed(-500), Fixed(4500));
        r.defs[Base].u.td.y_value = value(Fixed(-500), Fixed(4500));
        r.in.pixel_aspect_ratio = {small(rng), anyDen(rng)};
        r.in.downsample_x = {small(rng), anyDen(rng)};
        r.in.downsample_y = {small(rng), anyDen(rng)};
        ASSERT_EQ(r.Run(), PF_Err_NONE);
        ASSERT_TRUE(ExtentIsSound(r))
            << "case " << i << ": " << r.out.width << " x " << r.out.height << " at "
            << r.out.origin.h << ", " << r.out.origin.v;
    }
}

}  // namespace
}  // namespace curvix
