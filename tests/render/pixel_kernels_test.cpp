// The kernels, called the way the host's iteration calls them, with a fake
// host whose area sampling records what it was handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "render/kernel_context.h"
#include "render/pixel_kernels.h"
#include "tests/render/example_frame.h"

namespace curvix {
namespace {

using test::Frame;
using test::FrameRecords;

// A layer whose every channel tells where it came from.
template <class Pixel>
struct Layer {
    static constexpr A_long kPadding = 12;  // bytes after each row
    A_long width, height, rowbytes;
    std::vector<uint8_t> bytes;
    PF_EffectWorld world{};

    Layer(A_long w, A_long h)
        : width(w), height(h), rowbytes(w * A_long(sizeof(Pixel)) + kPadding) {
        bytes.assign(size_t(rowbytes) * size_t(h), 0xEE);
        for (A_long r = 0; r < h; ++r)
            for (A_long c = 0; c < w; ++c) At(c, r) = Expected(c, r);
        world.data = bytes.data();
        world.rowbytes = rowbytes;
        world.width = w;
        world.height = h;
    }
    Pixel &At(A_long c, A_long r) {
        return *reinterpret_cast<Pixel *>(bytes.data() + size_t(r) * size_t(rowbytes) +
                                          size_t(c) * sizeof(Pixel));
    }
    static Pixel Expected(A_long c, A_long r) {
        using Channel = decltype(Pixel{}.alpha);
        return Pixel{Channel(1 + c), Channel(1 + r), Channel(c + r), Channel(200)};
    }
};

struct SampleRecord {
    int calls = 0;
    PF_Fixed x = 0, y = 0;
    PF_SampPB block{};
    const PF_SampPB *blockAddress = nullptr;
    PF_Err result = PF_Err_NONE;
};

template <class Pixel>
PF_Err RecordSample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB *block, Pixel *out) {
    auto *record = static_cast<SampleRecord *>(ref);
    ++record->calls;
    record->x = x;
    record->y = y;
    record->block = *block;
    record->blockAddress = block;
    *out = Pixel{7, 7, 7, 7};
    return record->result;
}

// A render of the frame with the fake host's sampling.
struct KernelRig {
    FrameRecords records;
    PF_UtilCallbacks utils{};
    SampleRecord sample;
    KernelContext context;

    KernelRig(const Frame &f, const PF_EffectWorld &layer) : records(f) {
        utils.area_sample = &RecordSample<PF_Pixel>;
        utils.area_sample16 = &RecordSample<PF_Pixel16>;
        records.inData.utils = &utils;
        records.inData.effect_ref = &sample;
        records.input = layer;
        context = test::StyledContext(f, records);
    }
};

template <class Pixel>
using Kernel = PF_Err (*)(void *, A_long, A_long, Pixel *, Pixel *);

template <class Pixel>
Kernel<Pixel> KernelOf(BendStyle style);
template <>
Kernel<PF_Pixel> KernelOf(BendStyle style) {
    const Kernel<PF_Pixel> kernels[] = {BendKernel8, WavelinKernel8, SharpKernel8, BoxerKernel8};
    return kernels[style - 1];
}
template <>
Kernel<PF_Pixel16> KernelOf(BendStyle style) {
    const Kernel<PF_Pixel16> kernels[] = {BendKernel16, WavelinKernel16, SharpKernel16,
                                          BoxerKernel16};
    return kernels[style - 1];
}
template <>
Kernel<PF_PixelFloat> KernelOf(BendStyle style) {
    const Kernel<PF_PixelFloat> kernels[] = {BendKernelFloat, WavelinKernelFloat, SharpKernelFloat,
                                             BoxerKernelFloat};
    return kernels[style - 1];
}

enum class Outcome { Copied, AlphaCleared, Sampled };

struct Box {
    PF_Fixed xRadius, yRadius, area;
};
constexpr Box kHalfPixel = {0x8000, 0x8000, 0x10000};

struct KernelCase {
    std::string name;
    BendStyle style;
    A_long x, y;  // output pixel
    Outcome outcome;
    PF_Fixed srcX = 0, srcY = 0;
    Box normal = kHalfPixel;  // the box at normal quality
    Box high = kHalfPixel;    // and at high quality
    A_long originX = 0, originY = 0;
};

std::vector<KernelCase> KernelCases() {
    std::vector<KernelCase> cases;
    for (BendStyle s : {Bend, Wavelin, Sharp, Boxer}) {
        const std::string n = std::to_string(int(s));
        cases.push_back({"BelowBase" + n, s, 50, 90, Outcome::Copied});
        cases.push_back({"BelowBaseOutside" + n, s, 150, 90, Outcome::AlphaCleared});
        cases.push_back({"AtBase" + n, s, 50, 75, Outcome::Copied});
        cases.push_back({"LastColumn" + n, s, 99, 90, Outcome::Copied});
        cases.push_back({"PastLastColumn" + n, s, 100, 90, Outcome::AlphaCleared});
    }
    // t = 1.52: beyond Top, unbent for the bumps, and above the layer.
    cases.push_back({"WavelinAboveLayer", Wavelin, 50, -1, Outcome::AlphaCleared});
    cases.push_back({"SharpAboveLayer", Sharp, 50, -1, Outcome::AlphaCleared});

    const Box sharp = {98108, 32768, 196216};
    cases.push_back({"BendMid",
                     Bend,
                     50,
                     50,
                     Outcome::Sampled,
                     2697538,
                     3276800,
                     kHalfPixel,
                     {66137, 32768, 132272}});
    cases.push_back({"BendAtTop",
                     Bend,
                     50,
                     25,
                     Outcome::Sampled,
                     959752,
                     1638400,
                     kHalfPixel,
                     {99039, 32768, 198076}});
    cases.push_back({"BendBeyondTop",
                     Bend,
                     0,
                     0,
                     Outcome::Sampled,
                     -4634095,
                     0,
                     kHalfPixel,
                     {98572, 32768, 197144}});
    cases.push_back({"BendFarBeyondTop",
                     Bend,
                     50,
                     -30000,
                     Outcome::Sampled,
                     INT32_MIN,
                     -1966080000,
                     kHalfPixel,
                     {98572, 32768, 197144}});
    cases.push_back({"BendShiftedOrigin",
                     Bend,
                     60,
                     70,
                     Outcome::Sampled,
                     2697538,
                     3276800,
                     kHalfPixel,
                     {66137, 32768, 132272},
                     10,
                     20});
    cases.push_back({"WavelinPeak", Wavelin, 50, 50, Outcome::Sampled, 959752, 3276800});
    cases.push_back({"WavelinRising",
                     Wavelin,
                     50,
                     60,
                     Outcome::Sampled,
                     1775353,
                     3932160,
                     kHalfPixel,
                     {99211, 32768, 198420}});
    cases.push_back({"WavelinAtTop", Wavelin, 50, 25, Outcome::Copied});
    cases.push_back({"WavelinBeyondTop", Wavelin, 0, 0, Outcome::Copied});
    cases.push_back(
        {"SharpRising", Sharp, 50, 60, Outcome::Sampled, 1886571, 3932160, sharp, sharp});
    cases.push_back({"SharpAtTop", Sharp, 50, 25, Outcome::Copied});
    cases.push_back({"SharpBeyondTop", Sharp, 0, 0, Outcome::Copied});
    cases.push_back({"BoxerRising",
                     Boxer,
                     50,
                     60,
                     Outcome::Sampled,
                     2776317,
                     3932160,
                     kHalfPixel,
                     {92232, 32768, 184464}});
    cases.push_back({"BoxerAtTop", Boxer, 50, 25, Outcome::Sampled, 959752, 1638400});
    cases.push_back({"BoxerBeyondTop", Boxer, 0, 0, Outcome::Sampled, -2317047, 0});
    return cases;
}

// Runs one case at one depth and quality and checks what the kernel wrote and
// what it handed the host.
template <class Pixel>
void CheckKernelCase(const KernelCase &c, bool highQuality) {
    Layer<Pixel> layer(100, 100);
    Frame f;
    f.style = c.style;
    f.highQuality = highQuality;
    f.originX = c.originX;
    f.originY = c.originY;
    KernelRig rig(f, layer.world);
    KernelContext before;
    std::memcpy(&before, &rig.context, sizeof before);  // padding included

    const Pixel prior{9, 10, 11, 12};
    Pixel out = prior;
    const PF_Err err = KernelOf<Pixel>(c.style)(&rig.context, c.x, c.y, nullptr, &out);
    EXPECT_EQ(err, PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&rig.context, &before, sizeof before), 0) << "the context changed";

    const A_long cx = c.x - c.originX, cy = c.y - c.originY;
    switch (c.outcome) {
        case Outcome::Copied: {
            const Pixel expected = Layer<Pixel>::Expected(cx, cy);
            EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
            EXPECT_EQ(rig.sample.calls, 0);
            break;
        }
        case Outcome::AlphaCleared: {
            const Pixel expected{0, prior.red, prior.green, prior.blue};
            EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
            EXPECT_EQ(rig.sample.calls, 0);
            break;
        }
        case Outcome::Sampled: {
            ASSERT_EQ(rig.sample.calls, 1);
            EXPECT_EQ(rig.sample.x, c.srcX);
            EXPECT_EQ(rig.sample.y, c.srcY);
            const Box &box = highQuality ? c.high : c.normal;
            EXPECT_EQ(rig.sample.block.x_radius, box.xRadius);
            EXPECT_EQ(rig.sample.block.y_radius, box.yRadius);
            EXPECT_EQ(rig.sample.block.area, box.area);
            EXPECT_EQ(rig.sample.block.src, &rig.records.input);
            // Sharp hands over the shared template; the others a private copy.
            EXPECT_EQ(rig.sample.blockAddress == &rig.context.sampling, c.style == Sharp);
            const Pixel sampled{7, 7, 7, 7};
            EXPECT_EQ(std::memcmp(&out, &sampled, sizeof out), 0);
            break;
        }
    }
}

class Kernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(Kernels, EightAndSixteenBitsAtBothQualities) {
    for (bool highQuality : {false, true}) {
        SCOPED_TRACE(highQuality ? "high quality" : "normal quality");
        {
            SCOPED_TRACE("8-bit");
            CheckKernelCase<PF_Pixel>(GetParam(), highQuality);
        }
        {
            SCOPED_TRACE("16-bit");
            CheckKernelCase<PF_Pixel16>(GetParam(), highQuality);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, Kernels, ::testing::ValuesIn(KernelCases()),
                         [](const auto &param) { return param.param.name; });

TEST(Kernels, PassTheSamplersResultBack) {
    Layer<PF_Pixel> layer(100, 100);
    Frame f;
    KernelRig rig(f, layer.world);
    rig.sample.result = 1234;
    PF_Pixel out{};
    EXPECT_EQ(BendKernel8(&rig.context, 50, 50, nullptr, &out), 1234);
    EXPECT_EQ(BendKernel8(&rig.context, 50, 90, nullptr, &out), PF_Err_NONE);  // copied
}

TEST(Kernels, WorldWithoutPixelsClearsAlphaOnly) {
    Layer<PF_Pixel16> layer(100, 100);
    layer.world.data = nullptr;
    Frame f;
    KernelRig rig(f, layer.world);
    PF_Pixel16 out{9, 10, 11, 12};
    EXPECT_EQ(SharpKernel16(&rig.context, 50, 90, nullptr, &out), PF_Err_NONE);
    EXPECT_EQ(out.alpha, 0);
    EXPECT_EQ(out.red, 10);
    EXPECT_EQ(out.blue, 12);
}

// Origin and column at opposite ends of the 32-bit range: the layer column
// is about -2^32, which in 32-bit arithmetic would wrap to column 50.
TEST(Kernels, ExtremeOriginDoesNotWrapIntoTheLayer) {
    Layer<PF_Pixel> layer(100, 100);
    Frame f;
    f.originX = 2147483608;
    KernelRig rig(f, layer.world);
    PF_Pixel out{9, 10, 11, 12};
    EXPECT_EQ(BendKernel8(&rig.context, INT32_MIN + 10, 90, nullptr, &out), PF_Err_NONE);
    EXPECT_EQ(out.alpha, 0);
    EXPECT_EQ(out.red, 10);
}

// Boxes as the fields hold them. The HD frame of a 1920 x 1080 layer, Amount
// 150, Base-Top 8 px: Bend at high quality beyond Top (t = 68 at (960, 0))
// has d = 2 x 0.71 / 8 and the box 9642377 x 0x8000, area
// ((9642377 x 32768) >> 16) x 4 = 19284752. A
// Wavelin peak has d = 0, and with a gain that is infinite the product is no
// number, which counts as 0: the half-pixel box.
TEST(Kernels, HandTheHostTheWrittenBoxWhereTheFieldsHoldIt) {
    Layer<PF_Pixel> hd(1920, 1080);
    Frame f;
    f.width = 1920, f.height = 1080;
    f.amount = 150;
    f.topX = 960, f.topY = 536, f.baseX = 960, f.baseY = 544;
    f.highQuality = true;
    KernelRig bend(f, hd.world);
    PF_Pixel out{};
    ASSERT_EQ(BendKernel8(&bend.context, 960, 0, nullptr, &out), PF_Err_NONE);
    ASSERT_EQ(bend.sample.calls, 1);
    EXPECT_EQ(bend.sample.block.x_radius, 9642377);
    EXPECT_EQ(bend.sample.block.y_radius, 0x8000);
    EXPECT_EQ(bend.sample.block.area, 19284752);

    Layer<PF_Pixel> layer(100, 100);
    Frame peak;
    peak.style = Wavelin;
    peak.highQuality = true;
    KernelRig wavelin(peak, layer.world);
    wavelin.context.radiusGainX = std::numeric_limits<double>::infinity();
    wavelin.context.radiusGainY = std::numeric_limits<double>::infinity();
    ASSERT_EQ(WavelinKernel8(&wavelin.context, 50, 50, nullptr, &out), PF_Err_NONE);
    ASSERT_EQ(wavelin.sample.calls, 1);
    EXPECT_EQ(wavelin.sample.block.x_radius, 0x8000);
    EXPECT_EQ(wavelin.sample.block.y_radius, 0x8000);
    EXPECT_EQ(wavelin.sample.block.area, 0x10000);
}

// The filter written the slow way: every pixel of the layer weighted by its
// overlap with the box, a value that is not finite as 0.
PF_PixelFloat NaiveFloatBox(const PF_EffectWorld &w, PF_Fixed x, PF_Fixed y, PF_Fixed xr,
                            PF_Fixed yr) {
    const double cx = x / 65536.0, cy = y / 65536.0;
    const double rx = std::max(xr, 0x8000) / 65536.0, ry = std::max(yr, 0x8000) / 65536.0;
    double sum[4] = {0, 0, 0, 0};
    for (A_long r = 0; r < w.height; ++r) {
        const double oy = std::min(cy + ry, r + 0.5) - std::max(cy - ry, r - 0.5);
        if (oy <= 0) continue;
        for (A_long c = 0; c < w.width; ++c) {
            const double ox = std::min(cx + rx, c + 0.5) - std::max(cx - rx, c - 0.5);
            if (ox <= 0) continue;
            const auto *p = reinterpret_cast<const PF_PixelFloat *>(
                static_cast<const char *>(w.data) + ptrdiff_t(r) * w.rowbytes +
                ptrdiff_t(c) * ptrdiff_t(sizeof(PF_PixelFloat)));
            const float v[4] = {p->alpha, p->red, p->green, p->blue};
            for (int k = 0; k < 4; ++k) sum[k] += std::isfinite(v[k]) ? ox * oy * v[k] : 0.0;
        }
    }
    const double area = 4 * rx * ry;
    return PF_PixelFloat{float(sum[0] / area), float(sum[1] / area), float(sum[2] / area),
                         float(sum[3] / area)};
}

void ExpectNearPixel(const PF_PixelFloat &got, const PF_PixelFloat &want, const std::string &what) {
    const float g[4] = {got.alpha, got.red, got.green, got.blue};
    const float w[4] = {want.alpha, want.red, want.green, want.blue};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(g[k], w[k], 1e-5 * (1.0 + std::fabs(w[k]))) << what << " channel " << k;
    }
}

// The float filter on a 3 x 2 fixture; pixel (c, r) has red = 1 + c + 3r.
class FloatSampling : public ::testing::Test {
protected:
    Layer<PF_PixelFloat> layer{3, 2};
    FloatSampling() {
        for (A_long r = 0; r < 2; ++r)
            for (A_long c = 0; c < 3; ++c)
                layer.At(c, r) = PF_PixelFloat{1.0f, 1.0f + c + 3 * r, 0, 0};
    }
    PF_PixelFloat Sample(double x, double y, double rx, double ry, bool highQuality) {
        PF_SampPB box{};
        box.x_radius = test::Fixed(rx);
        box.y_radius = test::Fixed(ry);
        PF_PixelFloat out{-1, -1, -1, -1};
        SampleFloat(&layer.world, test::Fixed(x), test::Fixed(y), box, highQuality, nullptr, &out);
        return out;
    }
};

TEST_F(FloatSampling, HighQualityAveragesTheBoxByOverlap) {
    const struct {
        double x, y, rx, ry;
        float alpha, red;
    } cases[] = {
        {1, 0, 0.5, 0.5, 1, 2},                 // a pixel exactly
        {0.5, 0, 0.5, 0.5, 1, 1.5},             // halfway between two: linear
        {0.5, 0.5, 0.5, 0.5, 1, 3},             // between four: bilinear
        {-0.5, 0, 0.5, 0.5, 0.5, 0.5},          // half outside: transparent black counts
        {1, 0.5, 1, 0.5, 1, 3.5},               // wider box: 1/4, 1/2, 1/4 per row
        {1, 0.5, 1.5, 1, 1, 3.5},               // the whole layer and beyond on x
        {2.75, 1.75, 0.5, 0.5, 0.0625, 0.375},  // a corner of the last pixel
        {10, 0, 0.5, 0.5, 0, 0},                // entirely outside
    };
    for (const auto &c : cases) {
        const PF_PixelFloat p = Sample(c.x, c.y, c.rx, c.ry, true);
        EXPECT_FLOAT_EQ(p.alpha, c.alpha) << c.x << "," << c.y << " r " << c.rx << "," << c.ry;
        EXPECT_FLOAT_EQ(p.red, c.red) << c.x << "," << c.y << " r " << c.rx << "," << c.ry;
    }
}

TEST_F(FloatSampling, NormalQualityTakesTheNearestPixel) {
    const struct {
        double x, y;
        float red;  // 0: outside, transparent black
    } cases[] = {
        {0.49, 0, 1},    {0.5, 0, 2}, {-0.5, 0, 1}, {-0.51, 0, 0},
        {2.49, 1.49, 6}, {2.5, 0, 0}, {0, 1.5, 0},
    };
    for (const auto &c : cases) {
        const PF_PixelFloat p = Sample(c.x, c.y, 3, 3, false);
        EXPECT_FLOAT_EQ(p.red, c.red) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(p.alpha, c.red == 0 ? 0.0f : 1.0f) << c.x << "," << c.y;
    }
}

TEST_F(FloatSampling, PositionOutsideTheFixedRangeIsTransparent) {
    PF_SampPB box{};
    box.x_radius = box.y_radius = 0x5A8000;
    PF_PixelFloat out{-1, -1, -1, -1};
    SampleFloat(&layer.world, INT32_MIN, INT32_MIN, box, true, nullptr, &out);
    EXPECT_EQ(out.alpha, 0.0f);
    EXPECT_EQ(out.red, 0.0f);
}

// A bent pixel of a float world means what it means at 8 bits: the same
// position and box, filtered by the effect as the slow filter above does, or
// the nearest pixel at normal quality.
TEST(FloatKernels, SampleWhereTheEightBitKernelsAskTheHost) {
    Layer<PF_Pixel> layer8(100, 100);
    Layer<PF_PixelFloat> layerFloat(100, 100);
    for (BendStyle style : {Bend, Wavelin, Sharp, Boxer}) {
        for (bool highQuality : {false, true}) {
            const std::string what =
                "style " + std::to_string(style) + (highQuality ? " high" : " normal");
            Frame f;
            f.style = style;
            f.highQuality = highQuality;
            KernelRig rig8(f, layer8.world);
            PF_Pixel out8{};
            ASSERT_EQ(KernelOf<PF_Pixel>(style)(&rig8.context, 50, 60, nullptr, &out8), 0);
            ASSERT_EQ(rig8.sample.calls, 1);

            KernelRig rigFloat(f, layerFloat.world);
            PF_PixelFloat outFloat{};
            ASSERT_EQ(KernelOf<PF_PixelFloat>(style)(&rigFloat.context, 50, 60, nullptr, &outFloat),
                      0);
            const PF_SampPB &box = rig8.sample.block;
            if (highQuality) {
                ExpectNearPixel(outFloat,
                                NaiveFloatBox(layerFloat.world, rig8.sample.x, rig8.sample.y,
                                              box.x_radius, box.y_radius),
                                what);
            } else {
                const A_long c = A_long(std::floor(rig8.sample.x / 65536.0 + 0.5));
                const A_long r = A_long(std::floor(rig8.sample.y / 65536.0 + 0.5));
                const PF_PixelFloat nearest = Layer<PF_PixelFloat>::Expected(c, r);
                EXPECT_EQ(std::memcmp(&outFloat, &nearest, sizeof nearest), 0) << what;
            }
        }
    }
}

// Boxes that meet more of the layer than the filter sums pixel by pixel come
// from the layer's running sums, which a render builds only when its boxes
// can be that big; both ways agree with the slow filter, a value that is no
// number counting as 0 in each.
TEST(FloatKernels, BigBoxesComeFromTheRunningSums) {
    Layer<PF_PixelFloat> layer(300, 280);
    for (A_long r = 0; r < 280; ++r)
        for (A_long c = 0; c < 300; ++c)
            layer.At(c, r) = PF_PixelFloat{float((c * 7 + r * 3) % 11) / 10.0f, float(c) / 300,
                                           float(r) / 280, 0.25f};
    layer.At(120, 100).red = std::numeric_limits<float>::quiet_NaN();
    layer.At(121, 100).green = std::numeric_limits<float>::infinity();
    FloatBoxSums sums, blank;
    ASSERT_TRUE(BuildFloatBoxSums(layer.world, sums));
    // The sums of a transparent layer of the same size show which boxes are
    // read from the sums: those come out transparent.
    Layer<PF_PixelFloat> transparent(300, 280);
    for (A_long r = 0; r < 280; ++r)
        for (A_long c = 0; c < 300; ++c) transparent.At(c, r) = PF_PixelFloat{0, 0, 0, 0};
    ASSERT_TRUE(BuildFloatBoxSums(transparent.world, blank));
    const struct {
        double x, y, rx, ry;
        bool fromSums;  // meets more than 65536 pixels of the layer
    } boxes[] = {
        {150, 140, 0.5, 0.5, false},      {120.3, 100.2, 3, 2, false},
        {10, 270.7, 1e4, 0.5, false},     {-500, -20, 600, 150.75, false},
        {120, 100, 129.5, 128.25, false},  // 250 x 257 pixels
        {310, 290, 40, 40, false},        {150.25, 139.5, 200, 200, true},
        {150, 140, 32767, 32767, true},   {299.9, 279.9, 270, 250.5, true},  // 271 x 251 pixels
        {0, 0, 300, 280.25, true},
    };
    for (const auto &b : boxes) {
        const std::string what = "box at " + std::to_string(b.x) + "," + std::to_string(b.y) +
                                 " radii " + std::to_string(b.rx) + "," + std::to_string(b.ry);
        PF_SampPB box{};
        box.x_radius = test::Fixed(b.rx);
        box.y_radius = test::Fixed(b.ry);
        const PF_Fixed x = test::Fixed(b.x), y = test::Fixed(b.y);
        const PF_PixelFloat want = NaiveFloatBox(layer.world, x, y, box.x_radius, box.y_radius);
        PF_PixelFloat direct{}, fromSums{}, fromBlank{};
        SampleFloat(&layer.world, x, y, box, true, nullptr, &direct);
        SampleFloat(&layer.world, x, y, box, true, &sums, &fromSums);
        SampleFloat(&layer.world, x, y, box, true, &blank, &fromBlank);
        ExpectNearPixel(direct, want, what + " direct");
        ExpectNearPixel(fromSums, want, what + " from the sums");
        ExpectNearPixel(fromBlank, b.fromSums ? PF_PixelFloat{0, 0, 0, 0} : want,
                        what + " with another layer's sums");
    }

    // The renders that need them. No box of the effect's covers more than
    // 32768 square pixels, so only long, thin boxes meet more than 65536
    // pixels of a layer, and only of a long one. The longest, of radii 16384
    // and 0.5 px, meets at most 2 x 16384 + 2 columns of 3 rows: on a layer of
    // 40000 x 8 px that is too many to sum pixel by pixel; on one of
    // 20000 x 8 px, 20000 x 3 are not, nor are the boxes of the example
    // frame, nor any box at normal quality.
    Frame big;
    big.width = 40000, big.height = 8;
    big.amount = 250;
    big.topX = 20000, big.topY = 3.5, big.baseX = 20000, big.baseY = 4.5;
    big.highQuality = true;
    Frame example;
    example.highQuality = true;
    for (BendStyle style : {Bend, Wavelin, Sharp, Boxer}) {
        big.style = example.style = style;
        FrameRecords bigRecords(big), exampleRecords(example);
        const KernelContext wide = test::StyledContext(big, bigRecords);
        const KernelContext small = test::StyledContext(example, exampleRecords);
        EXPECT_TRUE(FloatBoxesNeedSums(wide, style, 40000, 8)) << style;
        EXPECT_FALSE(FloatBoxesNeedSums(wide, style, 20000, 8)) << style;
        EXPECT_FALSE(FloatBoxesNeedSums(small, style, 100, 100)) << style;
        KernelContext draft = wide;
        draft.highQuality = false;
        EXPECT_FALSE(FloatBoxesNeedSums(draft, style, 40000, 8)) << style;
    }
}

TEST(FloatKernels, CopyUnbentPixelsAndClearAlphaOutside) {
    Layer<PF_PixelFloat> layer(100, 100);
    Frame f;
    KernelRig rig(f, layer.world);
    PF_PixelFloat out{9, 10, 11, 12};
    EXPECT_EQ(WavelinKernelFloat(&rig.context, 99, 90, nullptr, &out), 0);
    const PF_PixelFloat expected = Layer<PF_PixelFloat>::Expected(99, 90);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
    out = PF_PixelFloat{9, 10, 11, 12};
    EXPECT_EQ(WavelinKernelFloat(&rig.context, 100, 90, nullptr, &out), 0);
    EXPECT_EQ(out.alpha, 0.0f);
    EXPECT_EQ(out.red, 10.0f);
}

}  // namespace
}  // namespace curvix
