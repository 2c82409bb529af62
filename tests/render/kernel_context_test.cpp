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
    EXPECT_EQ(k.floatSums, nullptr);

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
// gain is far beyond the field, and the box keeps its short side, half a
// pixel, and gives up of its long side what the area field needs:
// floor((2^45 - 1) / 0x8000) = 2^30 - 1.
TEST(SetUpStyleSampling, SharpBoxBeyondTheFieldsKeepsItsShortSide) {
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
    EXPECT_EQ(k.sampling.x_radius, 0x8000);
    EXPECT_EQ(k.sampling.y_radius, 1073741823);
    EXPECT_EQ(k.sampling.area, 2147483644);
}

// A 1920 x 1080 layer, Amount 150, a Base-Top axis of 8 px: Sharp's box is
// 146.1 px wide on x, well inside the fields, and handed over as it is.
TEST(SetUpStyleSampling, SharpBoxOfAnHdFrameIsTheWrittenOne) {
    Frame f = With(Sharp);
    f.width = 1920, f.height = 1080;
    f.amount = 150;
    f.topX = 960, f.topY = 536, f.baseX = 960, f.baseY = 544;
    FrameRecords records(f);
    const KernelContext k = test::StyledContext(f, records);
    EXPECT_EQ(k.sampling.x_radius, 9574704);
    EXPECT_EQ(k.sampling.y_radius, 0x8000);
    EXPECT_EQ(k.sampling.area, 19149408);
}

// Radii and areas computed by hand from the rule: the integer part of the
// gain plus 0x8000, at most 2^31 - 1; where x_radius * y_radius passes
// 2^45 - 1 the short side stays and the long one becomes
// floor((2^45 - 1) / short), or both become 5931641 when both are above it;
// area ((x_radius * y_radius) >> 16) * 4.
TEST(SamplingBox, WrittenWhereTheFieldsHoldItAndShrunkOnlyBeyond) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *what;
        double gainX, gainY;
        PF_Fixed xRadius, yRadius, area;
    } cases[] = {
        {"nothing", 0.0, 0.0, 0x8000, 0x8000, 0x10000},
        {"below a unit", 0.999, 0.0, 0x8000, 0x8000, 0x10000},
        {"the Sharp example", 65340.7395, 0.0, 98108, 32768, 196216},
        {"90.5 px less a unit", 5898239.9, 0.0, 5931007, 32768, 11862012},
        {"90.5 px", 5898240.0, 0.0, 5931008, 32768, 11862016},
        {"90.5 px square", 5898240.0, 5898240.0, 5931008, 5931008, 2147024896},
        {"the HD example, 146.1 px", 9541936.0, 0.0, 9574704, 32768, 19149408},
        {"the largest square", 5898873.0, 5898873.0, 5931641, 5931641, 2147483212},
        {"one unit longer still fits", 5898874.0, 5898873.0, 5931642, 5931641, 2147483572},
        {"both one unit longer", 5898874.0, 5898874.0, 5931641, 5931641, 2147483212},
        {"146 px square", 9541936.0, 9541936.0, 5931641, 5931641, 2147483212},
        {"product 2^45 - 2^15 stays", 1073709055.0, 0.0, 1073741823, 32768, 2147483644},
        {"16384 px x 0.5 px, product 2^45", 1073709056.0, 0.0, 1073741823, 32768, 2147483644},
        {"beyond 32768 px", 3e9, 0.0, 1073741823, 32768, 2147483644},
        {"short side kept, long one shrunk", 9998808.5, 3999523.5, 8725653, 4032291, 2147483644},
        {"long side on y", 0.0, 3e9, 32768, 1073741823, 2147483644},
        {"both beyond", 1e300, 1e300, 5931641, 5931641, 2147483212},
        {"both infinite", inf, inf, 5931641, 5931641, 2147483212},
        {"no number", nan, 0.0, 0x8000, 0x8000, 0x10000},
        {"no number beside a long side", nan, 3e9, 32768, 1073741823, 2147483644},
        {"negative", -5.0, -inf, 0x8000, 0x8000, 0x10000},
    };
    for (const auto &c : cases) {
        const SampleBox b = SamplingBox(c.gainX, c.gainY);
        EXPECT_EQ(b.xRadius, c.xRadius) << c.what;
        EXPECT_EQ(b.yRadius, c.yRadius) << c.what;
        EXPECT_EQ(b.area, c.area) << c.what;
    }
    // The radius alone reaches the field's end before any shrinking.
    EXPECT_EQ(SampleRadius(2147450878.9), 2147483646);
    EXPECT_EQ(SampleRadius(2147450879.9), 2147483647);
    EXPECT_EQ(SampleRadius(2147450880.0), 2147483647);
    EXPECT_EQ(SampleRadius(inf), 2147483647);
}

}  // namespace
}  // namespace curvix
