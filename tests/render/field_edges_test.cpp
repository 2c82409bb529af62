// Renders at the edges of what the host's fields and buffers hold, through
// the module and the reference host, each against the naive render and
// against values worked out by hand from the written rules: sampling boxes
// from half a pixel to beyond the width of their fields, as the host's ledger
// records them, and buffers whose size is cut at 30000 pixels.
#include <gtest/gtest.h>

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

class FieldEdges : public test::ModuleTest {
protected:
    // One render of the look; its widest sampling box from the ledger.
    template <class Pixel>
    refhost::RenderResult Render(const refhost::World &layer, const Look &look, bool highQuality,
                                 std::vector<int64_t> *widestBox = nullptr) {
        SetLook(look);
        refhost::RenderRequest request;
        request.depth = sizeof(Pixel) == 4 ? Depth::Eight : Depth::Sixteen;
        request.quality = highQuality ? PF_Quality_HI : PF_Quality_LO;
        host_->ledger().Clear();
        refhost::RenderResult r = host_->Render(layer, request);
        EXPECT_EQ(r.err, PF_Err_NONE) << r.error;
        EXPECT_TRUE(r.guardsIntact);
        EXPECT_EQ(r.suitesLeftHeld, 0);
        const std::vector<refhost::LedgerEntry> boxes = host_->ledger().Entries("area_sample");
        if (widestBox != nullptr) {
            EXPECT_EQ(boxes.size(), 1u) << host_->ledger().Dump();
            if (!boxes.empty()) *widestBox = boxes.back().args;
        }
        return r;
    }
};

// A 64 x 257 layer, Bend, Amount 250, an axis of a tenth of a pixel across
// the layer's middle, turned both ways, and the same on its side. Each
// buffer is cut at 30000 pixels along the bend and holds the whole layer:
// it starts 29743 = 30000 - 257 pixels before it when the bend runs to the
// negative side, at the layer when it runs the other way.
TEST_F(FieldEdges, ACutBufferHoldsTheWholeLayer) {
    struct Case {
        const char *name;
        A_long width, height;
        Look look;
        A_long outWidth, outHeight, originH, originV;
    } cases[] = {
        {"to -y", 64, 257, {Bend, 250, false, 32, 128, 32.1, 128}, 64, 30000, 0, 29743},
        {"to +y", 64, 257, {Bend, 250, false, 32.1, 128, 32, 128}, 64, 30000, 0, 0},
        {"to -x", 257, 64, {Bend, 250, false, 128, 32.1, 128, 32}, 30000, 64, 29743, 0},
        {"to +x", 257, 64, {Bend, 250, false, 128, 32, 128, 32.1}, 30000, 64, 0, 0},
    };
    for (const Case &c : cases) {
        const refhost::World layer = test::PatternLayer(c.width, c.height, Depth::Eight);
        for (bool highQuality : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (highQuality ? " high" : " normal"));
            const refhost::RenderResult r = Render<PF_Pixel>(layer, c.look, highQuality);
            ASSERT_TRUE(r.output);
            EXPECT_EQ(r.output->width(), c.outWidth);
            EXPECT_EQ(r.output->height(), c.outHeight);
            EXPECT_EQ(r.originH, c.originH);
            EXPECT_EQ(r.originV, c.originV);
            // The unbent half of the layer (axis coordinate t <= 0), whole, where
            // the origin puts it.
            const Look &l = c.look;
            A_long copied = 0;
            for (A_long y = 0; y < c.height; ++y) {
                for (A_long x = 0; x < c.width; ++x) {
                    const double along =
                        (x - l.baseX) * (l.topX - l.baseX) + (y - l.baseY) * (l.topY - l.baseY);
                    if (along > 0) continue;
                    const PF_Pixel &got = r.output->Pixel8(x + r.originH, y + r.originV);
                    const PF_Pixel &want = layer.Pixel8(x, y);
                    EXPECT_TRUE(got.alpha == want.alpha && got.red == want.red &&
                                got.green == want.green && got.blue == want.blue)
                        << "layer pixel (" << x << ", " << y << ")";
                    ++copied;
                }
            }
            EXPECT_GE(copied, 31 * 64);
            EXPECT_EQ(test::OracleDifferences<PF_Pixel>(layer, c.look, 1, highQuality, r), "");
        }
    }
}

// A 1920 x 1080 layer, Amount 150, Base-Top 8 px: Sharp's box is
// 9574704 x 0x8000 (146.1 px by half a pixel), area 2 x 9574704, and the host
// is handed exactly that.
TEST_F(FieldEdges, TheHdSharpBoxReachesTheHostAsWritten) {
    const refhost::World layer = test::PatternLayer(1920, 1080, Depth::Eight);
    const Look look{Sharp, 150, false, 960, 536, 960, 544};
    std::vector<int64_t> widest;
    const refhost::RenderResult r = Render<PF_Pixel>(layer, look, true, &widest);
    ASSERT_TRUE(r.output);
    EXPECT_EQ(widest, (std::vector<int64_t>{9574704, 32768, 19149408}));
    EXPECT_EQ(test::OracleDifferences<PF_Pixel>(layer, look, 1, true, r), "");
    EXPECT_EQ(host_->badAreaSamples(), 0);
}

// Sharp's one box per render, from a 96 x 20 16-bit layer with an axis of a
// few thousandths of a pixel through pixel (48, 10) (Top and Base d units of
// 1/65536 either side of it), across the widths the fields hold and beyond.
// The radii and areas are worked out by hand from the rule: the integer part
// of the gain plus 0x8000, at most 2^31 - 1; where x_radius * y_radius passes
// 2^45 - 1, the short side stays and the long one becomes
// floor((2^45 - 1) / short), or both become 5931641; area
// ((x_radius * y_radius) >> 16) * 4. At 16 bits the averages of the widest
// boxes still leave the pixels above 0.
struct BoxCase {
    const char *name;
    double amount;
    int dx, dy;  // Top = (48, 10) - (dx, dy) / 65536, Base = (48, 10) + (dx, dy) / 65536
    std::vector<int64_t> box;
};

const BoxCase kBoxCases[] = {
    {"90.5 px", 200, 0, 25171, {5930917, 32768, 11861832}},
    {"146 px", 200, 0, 15559, {9574660, 32768, 19149320}},
    {"16383.98 px", 5877214 / 65536.0, 0, 62, {1073740544, 32768, 2147481088}},
    // gain 1073709055.33: x_radius 1073741823, a product just below 2^45.
    {"product below 2^45 stays", 5877221 / 65536.0, 0, 62, {1073741823, 32768, 2147483644}},
    // gain 1073709056.70: x_radius 2^30, a product of exactly 2^45.
    {"product 2^45 shrinks", 12607587 / 65536.0, 0, 133, {1073741823, 32768, 2147483644}},
    {"beyond 32768 px", 200, 0, 68, {1073741823, 32768, 2147483644}},
    {"both beyond", 250, 43, 43, {5931641, 5931641, 2147483212}},
    {"both 146 px", 100, 3867, 3867, {5931641, 5931641, 2147483212}},
    // 10031576 x 4032291 before: 4032291 stays.
    {"short side kept", 100, 2560, 6400, {8725653, 4032291, 2147483644}},
};

TEST_F(FieldEdges, SharpBoxesAcrossTheFields) {
    const refhost::World layer = test::PatternLayer(96, 20, Depth::Sixteen);
    for (const BoxCase &c : kBoxCases) {
        SCOPED_TRACE(c.name);
        const Look look{Sharp,
                        c.amount,
                        false,
                        48 - c.dx / 65536.0,
                        10 - c.dy / 65536.0,
                        48 + c.dx / 65536.0,
                        10 + c.dy / 65536.0};
        std::vector<int64_t> widest;
        const refhost::RenderResult r = Render<PF_Pixel16>(layer, look, true, &widest);
        ASSERT_TRUE(r.output);
        EXPECT_EQ(widest, c.box);
        EXPECT_EQ(test::OracleDifferences<PF_Pixel16>(layer, look, 1, true, r), "");
        // The pixel at the axis's midpoint is bent, with Y = 1, and its box
        // meets enough of the layer to leave it some colour.
        EXPECT_GT(int(r.output->Pixel16(48 + r.originH, 10 + r.originV).alpha), 0);
    }
    EXPECT_EQ(host_->badAreaSamples(), 0);
}

// The styles whose boxes follow the profile, at high quality, on the same
// axes: every box the kernels form on the way, up to and beyond the fields,
// and for Bend a buffer cut at 30000 pixels.
TEST_F(FieldEdges, ProfileBoxesAcrossTheFields) {
    const refhost::World layer = test::PatternLayer(96, 20, Depth::Sixteen);
    for (BendStyle style : {Bend, Wavelin, Boxer}) {
        for (const BoxCase &c : kBoxCases) {
            // Bend runs on without end beyond Top: on a slanting axis this
            // short its buffer is 30000 pixels both ways, more than the host
            // gives a render.
            if (style == Bend && c.dx != 0) continue;
            SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(style));
            const Look look{style,
                            c.amount,
                            false,
                            48 - c.dx / 65536.0,
                            10 - c.dy / 65536.0,
                            48 + c.dx / 65536.0,
                            10 + c.dy / 65536.0};
            const refhost::RenderResult r = Render<PF_Pixel16>(layer, look, true);
            ASSERT_TRUE(r.output);
            EXPECT_EQ(test::OracleDifferences<PF_Pixel16>(layer, look, 1, true, r), "");
        }
    }
    EXPECT_EQ(host_->badAreaSamples(), 0);
}

}  // namespace
}  // namespace curvix
