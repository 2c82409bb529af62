// Whole renders through the module and the reference host, held against the
// naive oracle, against each other across pixel depths, and across thread
// counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "refhost/host.h"
#include "tests/render/module_rig.h"
#include "tests/render/oracle_check.h"

namespace curvix {
namespace {

using refhost::Depth;
using test::Look;

// The style in the look is only a starting value, as CheckAgainstOracle replaces it with each
// style in turn. Downsample also multiplies the layer's size, so points for a case at 2 are given
// on a layer of 46 x 34.
struct OracleCase {
    const char *name;
    Look look;  // points in full-resolution pixels
    int downsample;
};

// A non-square layer with bends across the whole of it, one that tilts the
// axis, and one with an axis so short that its boxes grow past 90 pixels.
const OracleCase kOracleCases[] = {
    {"Vertical", {Bend, 60, false, 11, 3, 11, 14}, 1},
    {"Diagonal", {Bend, -80, true, 19, 2, 4, 15}, 1},
    {"ShortAxis", {Bend, 250, false, 11, 7.875, 11, 8.125}, 1},
    {"HalfResolution", {Bend, 60, false, 22, 6, 24, 28}, 2},
};

class WholeRender : public test::ModuleTest {
protected:
    // The pixel type decides the depth by its size: four bytes mean 8-bit, anything else 16-bit.
    // It therefore serves PF_Pixel and PF_Pixel16 but not the float pixel, which would be taken
    // for 16-bit.
    template <class Pixel>
    void CheckAgainstOracle(const OracleCase &c, BendStyle style, bool highQuality) {
        const Depth depth = sizeof(Pixel) == 4 ? Depth::Eight : Depth::Sixteen;
        // The layer grows with the downsampling, 23 * 2 = 46 by 17 * 2 = 34, so at half resolution
        // the effect again works on 23 x 17 pixels.
        const A_long full = 23 * c.downsample;
        const refhost::World layer = test::PatternLayer(full, 17 * c.downsample, depth);
        Look look = c.look;
        look.style = style;
        SetLook(look);
        refhost::RenderRequest request;
        request.depth = depth;
        request.downsample = c.downsample;
        request.quality = highQuality ? PF_Quality_HI : PF_Quality_LO;
        const refhost::RenderResult r = host_->Render(layer, request);
        // A failed ASSERT leaves only this helper, so the caller goes on with the remaining cases.
        // The output must be known to exist before it is compared.
        ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
        ASSERT_TRUE(r.output);
        EXPECT_TRUE(r.guardsIntact);
        EXPECT_EQ(r.suitesLeftHeld, 0);

        // The comparison returns a description of what differs, empty when nothing does, so a
        // failure prints that text. The oracle gets the points in full-resolution pixels together
        // with the factor, as the host did.
        EXPECT_EQ(test::OracleDifferences<Pixel>(layer, look, c.downsample, highQuality, r), "");
    }
};

TEST_F(WholeRender, EqualsTheOracleEverywhere) {
    for (const OracleCase &c : kOracleCases) {
        for (BendStyle style : {Bend, Wavelin, Sharp, Boxer}) {
            for (bool highQuality : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(style) +
                             (highQuality ? " high" : " normal"));
                CheckAgainstOracle<PF_Pixel>(c, style, highQuality);
                CheckAgainstOracle<PF_Pixel16>(c, style, highQuality);
            }
        }
    }
    // The host is the same for all 64 renders, so its counters cover the whole run. Without a
    // single area sample the comparisons would say nothing about the sampling boxes.
    EXPECT_GT(host_->areaSamples(), 0);
    EXPECT_EQ(host_->badAreaSamples(), 0);
}

// One frame at the three depths, channels scaled to 0..1. The float render
// is unrounded, 8-bit is off by at most half a step, 16-bit by at most one
// (its layer already carries a rounding).
TEST_F(WholeRender, DepthsAgreeWithinRounding) {
    const refhost::World layer8 = test::PatternLayer(23, 17, Depth::Eight);
    const refhost::World layer16 = test::PatternLayer(23, 17, Depth::Sixteen);
    const refhost::World layerFloat = test::PatternLayer(23, 17, Depth::Float);
    for (BendStyle style : {Bend, Wavelin, Sharp, Boxer}) {
        for (bool highQuality : {false, true}) {
            SCOPED_TRACE(std::string("style ") + std::to_string(style) +
                         (highQuality ? " high" : " normal"));
            // The Diagonal case has an axis that is neither level nor upright, so the bend moves
            // pixels both across and down.
            Look look = kOracleCases[1].look;
            look.style = style;
            SetLook(look);
            refhost::RenderRequest request;
            request.quality = highQuality ? PF_Quality_HI : PF_Quality_LO;
            request.depth = Depth::Eight;
            const refhost::RenderResult r8 = host_->Render(layer8, request);
            request.depth = Depth::Sixteen;
            const refhost::RenderResult r16 = host_->Render(layer16, request);
            request.depth = Depth::Float;
            const refhost::RenderResult rf = host_->Render(layerFloat, request);
            ASSERT_EQ(r8.err, 0) << r8.error;
            ASSERT_EQ(r16.err, 0) << r16.error;
            ASSERT_EQ(rf.err, 0) << rf.error;
            ASSERT_EQ(r8.output->width(), rf.output->width());
            ASSERT_EQ(r16.output->height(), rf.output->height());

            // Only the largest difference of each render is kept, which gives one check per depth
            // instead of one per channel of every pixel.
            double worst8 = 0, worst16 = 0;
            for (A_long y = 0; y < rf.output->height(); ++y) {
                for (A_long x = 0; x < rf.output->width(); ++x) {
                    const PF_PixelFloat &pf = rf.output->PixelFloat(x, y);
                    const PF_Pixel &p8 = r8.output->Pixel8(x, y);
                    const PF_Pixel16 &p16 = r16.output->Pixel16(x, y);
                    const double f[4] = {pf.alpha, pf.red, pf.green, pf.blue};
                    const double e[4] = {double(p8.alpha), double(p8.red), double(p8.green),
                                         double(p8.blue)};
                    const double s[4] = {double(p16.alpha), double(p16.red), double(p16.green),
                                         double(p16.blue)};
                    for (int i = 0; i < 4; ++i) {
                        // Differences are measured in steps of the integer depth, where full value
                        // is 255 in 8 bits and 32768 in 16.
                        worst8 = std::max(worst8, std::fabs(f[i] * 255 - e[i]));
                        worst16 = std::max(worst16, std::fabs(f[i] * 32768 - s[i]));
                    }
                }
            }
            // Normal quality takes one layer pixel as it is, so 8-bit shows only float error and
            // 16-bit the half step its layer was rounded by. High quality averages and rounds once
            // more, adding half a step to each: 0 + 0.5 and 0.5 + 0.5. The small extras allow for
            // float arithmetic.
            EXPECT_LE(worst8, highQuality ? 0.5 + 1e-3 : 1e-3);
            EXPECT_LE(worst16, highQuality ? 1.0 + 1e-2 : 0.5 + 1e-2);
        }
    }
}

// Float is included because its sums aren't rounded to a channel step, so even a changed order of
// additions could show in the bytes.
TEST_F(WholeRender, ThreadCountDoesNotChangeABit) {
    for (Depth depth : {Depth::Eight, Depth::Sixteen, Depth::Float}) {
        const refhost::World layer = test::PatternLayer(64, 48, depth);
        std::vector<uint8_t> bytes[2];
        const int threads[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            refhost::HostOptions options;
            options.threads = threads[i];
            // Each thread count needs a new host, so the look is set again after it is made.
            MakeHost(options);
            SetLook({Boxer, 70, false, 30, 5, 34, 40});
            refhost::RenderRequest request;
            request.depth = depth;
            const refhost::RenderResult r = host_->Render(layer, request);
            ASSERT_EQ(r.err, 0) << r.error;
            bytes[i] = r.output->PackedPixels();
        }
        // Compared inside EXPECT_TRUE, so a failure names the depth without printing both buffers.
        EXPECT_TRUE(bytes[0] == bytes[1]) << "depth " << int(depth);
    }
}

}  // namespace
}  // namespace curvix
