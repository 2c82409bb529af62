// The per-render constants and each style's sampling set-up, on the example
// frame and its variants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "render/kernel_context.h"
#include "tests/render/example_frame.h"

namespace curvix {
namespace {

using test::Frame;
using test::FrameRecords;

TEST(ComputeKernelContext, CarriesTheGeometryAndTheFrameRecords) {
    Frame f;
    f.originX = 10;
    f.originY = -20;
    f.highQuality = true;
    FrameRecords records(f);
    const auto geometry = test::GeometryOf(f, records.inData);
    ASSERT_TRUE(geometry);
    const KernelContext k = ComputeKernelContext(*geometry, records.render);

    EXPECT_DOUBLE_EQ(k.baseX, 50);
    EXPECT_DOUBLE_EQ(k.baseY, 75);
    EXPECT_NEAR(k.shiftX, -35.3553, 1e-4);
    EXPECT_DOUBLE_EQ(k.shiftY, 0);
    EXPECT_DOUBLE_EQ(k.axisX, 0);
    EXPECT_DOUBLE_EQ(k.axisY, -0.02);
    EXPECT_DOUBLE_EQ(k.profileStep, 0.02);
    EXPECT_DOUBLE_EQ(k.fixedPerUnitX, 65536);
    EXPECT_DOUBLE_EQ(k.fixedPerUnitY, 65536);
    EXPECT_NEAR(k.radiusGainX, 2317047.5006, 1e-3);
    EXPECT_DOUBLE_EQ(k.radiusGainY, 0);
    EXPECT_TRUE(k.highQuality);
    EXPECT_EQ(k.originX, 10);
    EXPECT_EQ(k.originY, -20);
    EXPECT_EQ(k.inData, &records.inData);

    // The box waits for the style; the rest of the template stays clear.
    const PF_SampPB &s = k.sampling;
    EXPECT_EQ(s.src, &records.input);
    EXPECT_EQ(s.x_radius | s.y_radius | s.area | s.samp_behave | s.allow_asynch | s.motion_blur |
                  s.comp_mode | s.opacity,
              0);
    EXPECT_EQ(s.mask0, nullptr);
    for (A_long r : s.reserved) EXPECT_EQ(r, 0);
}

struct StyleCase {
    std::string name;
    Frame frame;
    double profileStep;
    double gainX, gainY;
    PF_Fixed xRadius, yRadius, area;
};

Frame With(BendStyle style) {
    Frame f;
    f.style = style;
    return f;
}

std::vector<StyleCase> StyleCases() {
    std::vector<StyleCase> cases = {
        {"Bend", With(Bend), 0.0142, 2317047.5006, 0, 0x8000, 0x8000, 0x10000},
        // Wavelin and Boxer get Bend's half-pixel box for normal quality.
        {"Wavelin", With(Wavelin), 0.01, 4634095.0012, 0, 0x8000, 0x8000, 0x10000},
        {"Sharp", With(Sharp), 0.0282, 65340.7395, 0, 98108, 32768, 196216},
        {"Boxer", With(Boxer), 0.02, 2317047.5006, 0, 0x8000, 0x8000, 0x10000},
    };
    Frame f = With(Sharp);
    f.adjustToDistance = true;
    cases.push_back({"SharpAdjustToDistance", f, 0.0282, 46202.88, 0, 78970, 32768, 157940});

    f = With(Sharp);
    f.baseX = 25, f.baseY = 75, f.topX = 75, f.topY = 25;
    f.amount = 20;
    f.adjustToDistance = true;
    cases.push_back({"SharpDiagonal", f, 0.019940, 6534.0740, 6534.0740, 39302, 39302, 94276});

    f = With(Sharp);
    f.downsample = 2;
    f.width = 50, f.height = 50;
    f.topX = 25, f.topY = 12.5, f.baseX = 25, f.baseY = 37.5;
    cases.push_back({"SharpHalfResolution", f, 0.0282, 32670.3698, 0, 65438, 32768, 130876});

    f = With(Sharp);
    f.baseX = 25, f.baseY = 50, f.topX = 75, f.topY = 50;
    cases.push_back({"SharpHorizontalAxis", f, 0.0282, 0, 65340.7395, 32768, 98108, 196216});

    // A negative Amount flips the shifts, not the gains or the box.
    f = With(Sharp);
    f.amount = -100;
    cases.push_back({"SharpNegativeAmount", f, 0.0282, 65340.7395, 0, 98108, 32768, 196216});
    return cases;
}

class StyleSampling : public ::testing::TestWithParam<StyleCase> {};

TEST_P(StyleSampling, MatchesTheTable) {
    const StyleCase &c = GetParam();
    FrameRecords records(c.frame);
    const auto geometry = test::GeometryOf(c.frame, records.inData);
    ASSERT_TRUE(geometry);
    KernelContext k = ComputeKernelContext(*geometry, records.render);
    ASSERT_TRUE(SetUpStyleSampling(k, c.frame.style));

    EXPECT_NEAR(k.profileStep, c.profileStep, 1e-6);
    EXPECT_NEAR(k.radiusGainX, c.gainX, 1e-3);
    EXPECT_NEAR(k.radiusGainY, c.gainY, 1e-3);
    EXPECT_EQ(k.sampling.x_radius, c.xRadius);
    EXPECT_EQ(k.sampling.y_radius, c.yRadius);
    EXPECT_EQ(k.sampling.area, c.area);
    EXPECT_EQ(k.sampling.src, &records.input);
    if (c.frame.downsample == 2) {
        EXPECT_DOUBLE_EQ(k.fixedPerUnitX, 32768);
        EXPECT_DOUBLE_EQ(k.fixedPerUnitY, 32768);
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, StyleSampling, ::testing::ValuesIn(StyleCases()),
                         [](const auto &param) { return param.param.name; });

TEST(SetUpStyleSampling, UnknownStyleChangesNothing) {
    Frame f;
    FrameRecords records(f);
    const auto geometry = test::GeometryOf(f, records.inData);
    KernelContext k = ComputeKernelContext(*geometry, records.render);
    KernelContext before;
    std::memcpy(&before, &k, sizeof k);  // padding included
    for (int style : {0, 5, -1, std::numeric_limits<int32_t>::max()}) {
        EXPECT_FALSE(SetUpStyleSampling(k, static_cast<BendStyle>(style))) << style;
        EXPECT_EQ(std::memcmp(&k, &before, sizeof k), 0) << style;
    }
}

// A Base-Top distance just above the minimum with the full reach: the Sharp
// gain is far beyond any radius, and the box is held where its area fits.
TEST(SetUpStyleSampling, SharpBoxIsHeldToTheRadiusRange) {
    Frame f = With(Sharp);
    f.amount = 250;
    f.baseX = 50, f.baseY = 50;
    f.topX = 50.0 + 70.0 / 65536.0, f.topY = 50;
    FrameRecords records(f);
    const auto geometry = test::GeometryOf(f, records.inData);
    ASSERT_TRUE(geometry);
    KernelContext k = ComputeKernelContext(*geometry, records.render);
    ASSERT_TRUE(SetUpStyleSampling(k, Sharp));
    EXPECT_GT(k.radiusGainY, 1e9);
    EXPECT_EQ(k.sampling.x_radius, kMinSampleRadius);
    EXPECT_EQ(k.sampling.y_radius, kMaxSampleRadius);
    EXPECT_EQ(k.sampling.area, SampleArea(kMinSampleRadius, kMaxSampleRadius));
    EXPECT_GT(k.sampling.area, 0);
}

TEST(SampleRadius, TruncatesAddsHalfAPixelAndHoldsTheRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double gain;
        PF_Fixed radius;
    } cases[] = {
        {0.0, 0x8000},
        {0.999, 0x8000},
        {65340.7395, 98108},
        {0x5A8000 - 0x8000 - 0.5, 0x5A8000 - 1},
        {0x5A8000 - 0x8000, 0x5A8000},
        {1e12, 0x5A8000},
        {inf, 0x5A8000},
        {-5.0, 0x8000},
        {-inf, 0x8000},
        {std::nan(""), 0x8000},
    };
    for (const auto &c : cases) EXPECT_EQ(SampleRadius(c.gain), c.radius) << c.gain;
}

TEST(SampleArea, IsTheFullBoxIn64BitArithmetic) {
    EXPECT_EQ(SampleArea(0x8000, 0x8000), 0x10000);
    EXPECT_EQ(SampleArea(98108, 32768), 196216);  // the product passes 2^31
    // The largest box still has an area below 2^31.
    EXPECT_EQ(SampleArea(kMaxSampleRadius, kMaxSampleRadius), 2147024896);
}

}  // namespace
}  // namespace curvix
