// A front that keeps only a window of the output (a video tool's frame, a
// canvas) says so, and the host fills no more: inside the window every byte
// is the whole render's, outside it the output world stays as it starts, so a
// front that read beyond its window would find transparent black where the
// whole render has the bend.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "front/kept_window.h"
#include "refhost/host.h"
#include "tests/render/module_rig.h"

namespace curvix {
namespace {

using refhost::Depth;
using test::Look;

struct Counts {
    size_t inside = 0;        // bytes inside the filled area
    size_t differing = 0;     // of those, bytes unlike the whole render's
    size_t outsideSet = 0;    // bytes outside it that are not zero
    size_t wholeOutside = 0;  // bytes outside it that the whole render has set
};

Counts Compare(const refhost::World &whole, const refhost::World &kept, const PF_Rect &area) {
    Counts c;
    const size_t pixel = refhost::PixelBytes(whole.depth());
    const PF_EffectWorld &w = whole.effectWorld(), &k = kept.effectWorld();
    for (A_long y = 0; y < w.height; ++y) {
        const auto *a = static_cast<const uint8_t *>(w.data) + ptrdiff_t(y) * w.rowbytes;
        const auto *b = static_cast<const uint8_t *>(k.data) + ptrdiff_t(y) * k.rowbytes;
        for (A_long x = 0; x < w.width; ++x) {
            const bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            for (size_t i = size_t(x) * pixel; i < size_t(x + 1) * pixel; ++i) {
                if (in) {
                    ++c.inside;
                    c.differing += a[i] != b[i];
                } else {
                    c.outsideSet += b[i] != 0;
                    c.wholeOutside += a[i] != 0;
                }
            }
        }
    }
    return c;
}

class KeptWindow : public test::ModuleTest {
protected:
    refhost::RenderResult Render(const refhost::World &layer, refhost::RenderRequest request,
                                 std::optional<PF_Rect> kept, PF_Rect *area = nullptr) {
        request.kept = kept;
        const refhost::FrameSetupResult setup =
            host_->FrameSetup(layer.width(), layer.height(), request);
        EXPECT_EQ(setup.err, PF_Err_NONE) << setup.error;
        if (area != nullptr) *area = refhost::KeptOutputArea(setup);
        host_->ledger().Clear();
        refhost::RenderResult r = host_->Render(layer, setup, 0);
        EXPECT_EQ(r.err, PF_Err_NONE) << r.error;
        EXPECT_TRUE(r.guardsIntact);
        return r;
    }
};

// Rectangles in layer pixels of the render. The bend below grows the output
// to the right of the layer's 100 x 100, so the layer's own rectangle leaves
// bent pixels out.
struct Kept {
    const char *what;
    PF_Rect rect;
};
const Kept kRectangles[] = {
    {"beyond the output on every side", {-5000, -5000, 5000, 5000}},
    {"the layer's rectangle", {0, 0, 100, 100}},
    {"one row of the bend", {-3, 40, 140, 41}},
    {"one pixel", {70, 30, 71, 31}},
    {"across two edges of the output", {60, -20, 400, 55}},
    {"empty", {30, 30, 30, 80}},
    {"wholly off the output", {-900, 0, -800, 100}},
};

TEST_F(KeptWindow, FillsOnlyTheWindowAndThatAsTheWholeRenderDoes) {
    const BendStyle styles[] = {Bend, Wavelin, Sharp, Boxer};
    for (Depth depth : {Depth::Eight, Depth::Sixteen, Depth::Float}) {
        const refhost::World layer = test::PatternLayer(100, 100, depth);
        for (BendStyle style : styles) {
            SetLook(Look{style, 120, false, 50, 20, 50, 80});
            for (PF_Quality quality : {PF_Quality_HI, PF_Quality_LO}) {
                refhost::RenderRequest request;
                request.depth = depth;
                request.quality = quality;
                const int64_t start = host_->areaSamples();
                const refhost::RenderResult whole = Render(layer, request, std::nullopt);
                ASSERT_TRUE(whole.output);
                const std::vector<refhost::LedgerEntry> wholeIterate =
                    host_->ledger().Entries("iterate");
                const int64_t wholeSamples = host_->areaSamples() - start;
                for (const Kept &k : kRectangles) {
                    SCOPED_TRACE(std::string(k.what) + ", style " + std::to_string(style) +
                                 ", depth " + std::to_string(int(depth)) + ", quality " +
                                 std::to_string(quality));
                    PF_Rect area{};
                    const int64_t before = host_->areaSamples();
                    const refhost::RenderResult r = Render(layer, request, k.rect, &area);
                    ASSERT_TRUE(r.output);
                    // The world frame set-up asked for, whatever is kept.
                    EXPECT_EQ(r.output->width(), whole.output->width());
                    EXPECT_EQ(r.output->height(), whole.output->height());
                    const Counts c = Compare(*whole.output, *r.output, area);
                    EXPECT_EQ(c.differing, 0u);
                    EXPECT_EQ(c.outsideSet, 0u);
                    const int64_t areaPixels =
                        int64_t(area.right - area.left) * (area.bottom - area.top);
                    EXPECT_EQ(c.inside, size_t(areaPixels) * refhost::PixelBytes(depth));
                    // The module asks for the same area; the host notes what
                    // it filled.
                    const std::vector<refhost::LedgerEntry> iterate =
                        host_->ledger().Entries("iterate");
                    ASSERT_EQ(iterate.size(), wholeIterate.size());
                    ASSERT_EQ(iterate.size(), 1u);
                    EXPECT_EQ(iterate[0].args, wholeIterate[0].args);
                    EXPECT_TRUE(wholeIterate[0].note.empty());
                    EXPECT_EQ(iterate[0].note, areaPixels == 0
                                                   ? "kept 0,0,0,0"
                                                   : "kept " + std::to_string(area.left) + "," +
                                                         std::to_string(area.top) + "," +
                                                         std::to_string(area.right) + "," +
                                                         std::to_string(area.bottom));
                    // Nothing outside is sampled: an empty window samples
                    // nothing, and no window more than the whole.
                    const int64_t samples = host_->areaSamples() - before;
                    if (areaPixels == 0) {
                        EXPECT_EQ(samples, 0);
                    }
                    EXPECT_LE(samples, wholeSamples);
                    if (std::string(k.what) == "the layer's rectangle") {
                        EXPECT_GT(c.wholeOutside, 0u) << "the bend reaches beyond the layer";
                    }
                }
            }
        }
    }
}

// The copy the effect asks for when nothing bends, and a reduced layer: the
// window in pixels of the layer the module sees.
TEST_F(KeptWindow, TheCopyOfAnUnbentLayerAndAReducedOneKeepTheWindowToo) {
    for (Depth depth : {Depth::Eight, Depth::Sixteen, Depth::Float}) {
        const refhost::World layer = test::PatternLayer(100, 100, depth);
        struct Case {
            double amount;
            int downsample;
            PF_Rect kept;
            const char *call;  // what the module asks the host for
        } cases[] = {
            {0, 1, {10, 20, 60, 21}, "copy"},    {0, 1, {-10, 90, 200, 300}, "copy"},
            {0, 1, {40, 40, 40, 40}, "copy"},    {0, 3, {5, 2, 20, 30}, "copy"},
            {120, 3, {0, 0, 34, 34}, "iterate"}, {120, 2, {20, 10, 70, 12}, "iterate"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.call) + ", downsample " + std::to_string(c.downsample) +
                         ", depth " + std::to_string(int(depth)));
            SetLook(Look{Bend, c.amount, false, 50, 20, 50, 80});
            refhost::RenderRequest request;
            request.depth = depth;
            request.downsample = c.downsample;
            const refhost::RenderResult whole = Render(layer, request, std::nullopt);
            PF_Rect area{};
            const refhost::RenderResult r = Render(layer, request, c.kept, &area);
            ASSERT_TRUE(whole.output && r.output);
            const Counts counts = Compare(*whole.output, *r.output, area);
            EXPECT_EQ(counts.differing, 0u);
            EXPECT_EQ(counts.outsideSet, 0u);
            EXPECT_GT(counts.wholeOutside, 0u);
            const std::vector<refhost::LedgerEntry> entries = host_->ledger().Entries(c.call);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].note.rfind("kept ", 0), 0u) << entries[0].note;
        }
    }
}

// The window the fronts hand over: a frame of width x height with layer
// pixel (0, 0) at (layerX, layerY) on it, as the output's pixels it fills.
TEST(KeptWindowArithmetic, AFramesWindowIsTheLayerPixelsItShows) {
    struct Case {
        int64_t layerX, layerY, width, height;
        PF_Rect want;
    } cases[] = {
        {0, 0, 100, 60, {0, 0, 100, 60}},    // the layer's own frame
        {12, 5, 40, 30, {-12, -5, 28, 25}},  // a canvas with the layer inside
        {-7, 3, 10, 10, {7, -3, 17, 7}},     // one cut into the layer
        {0, 0, 0, 9, {0, 0, 0, 9}},          // no columns: nothing kept
        {int64_t(1) << 40, 0, 5, 5, {INT32_MIN, 0, INT32_MIN, 5}},  // held to the record
    };
    for (const Case &c : cases) {
        const PF_Rect r = front::KeptWindow(c.layerX, c.layerY, c.width, c.height);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }

    // Where frame set-up's origin puts it in the output, held to the output.
    refhost::FrameSetupResult setup;
    setup.width = 150;
    setup.height = 100;
    setup.originH = 20;
    setup.originV = 0;
    const auto area = [&setup](std::optional<PF_Rect> kept) {
        setup.request.kept = kept;
        const PF_Rect a = refhost::KeptOutputArea(setup);
        return std::vector<A_long>{a.left, a.top, a.right, a.bottom};
    };
    EXPECT_EQ(area(std::nullopt), (std::vector<A_long>{0, 0, 150, 100}));
    EXPECT_EQ(area(PF_Rect{0, 0, 100, 100}), (std::vector<A_long>{20, 0, 120, 100}));
    EXPECT_EQ(area(PF_Rect{-50, -9, 10, 200}), (std::vector<A_long>{0, 0, 30, 100}));
    EXPECT_EQ(area(PF_Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}),
              (std::vector<A_long>{0, 0, 150, 100}));
    EXPECT_EQ(area(PF_Rect{200, 0, 300, 100}), (std::vector<A_long>{0, 0, 0, 0}));
    EXPECT_EQ(area(PF_Rect{50, 50, 40, 60}), (std::vector<A_long>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace curvix
