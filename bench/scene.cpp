/*
 * Computes the benchmark's layer and its bend from the frame size alone, so runs are repeatable
 * without an image file. Positions stay in plain pixels until they are turned into the fixed-point
 * parameters from which the geometry is derived. The pixels take a separate path: coverage and
 * colour are worked out as fractions, multiplied together and only then scaled to the channel
 * depth, so both depths show the same picture.
 */
#include "bench/scene.h"

#include <cmath>
#include <cstring>

namespace curvix::bench {

namespace {

// Sixteen fractional bits, rounded to nearest: 1620.5 becomes 106201088.
PF_Fixed ToFixed(double pixels) {
    return static_cast<PF_Fixed>(std::lround(pixels * 65536.0));
}

// Unsigned arithmetic wraps by definition, so a position and channel give the same noise on every
// run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t channel) {
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ channel * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Coverage in 0 ... 1: opaque, with a hole in the middle of the left half and
// a half-transparent band across the lower third.
double Coverage(A_long x, A_long y, A_long width, A_long height) {
    // At a height of 2160 the divisor is 325 pixels. The added 1 keeps it above zero for tiny
    // layers.
    const double dx = (x - width * 0.25) / (height * 0.15 + 1.0);
    const double dy = (y - height * 0.5) / (height * 0.15 + 1.0);
    const double r = std::sqrt(dx * dx + dy * dy);
    // The ramp takes r from 0.8 to 1.0 onto 0 to 1, so r = 0.9 gives a coverage of 0.5.
    double a = r < 0.8 ? 0.0 : (r < 1.0 ? (r - 0.8) * 5.0 : 1.0);
    if (y > height * 2 / 3 && y < height * 5 / 6) a *= 0.5;
    return a;
}

// Colour in 0 ... 1, straight (not premultiplied): a gradient for the large
// scale, a fine checker for the small one, and noise for everything between.
double Colour(A_long x, A_long y, int channel, A_long width, A_long height) {
    const double gradient = channel == 1   ? double(x) / (width + 1)
                            : channel == 2 ? double(y) / (height + 1)
                                           : double(x + y) / (width + height + 1);
    // Shifting by 3 makes the checker's cells 8 x 8 pixels.
    const double checker = ((x >> 3) ^ (y >> 3)) & 1 ? 0.15 : 0.0;
    const double noise = (Hash(uint32_t(x), uint32_t(y), uint32_t(channel)) & 0xFF) / 255.0 * 0.25;
    const double v = gradient * 0.6 + checker + noise;
    // The clamp keeps a premultiplied colour from exceeding its alpha.
    return v > 1.0 ? 1.0 : v;
}

template <class Channel>
void FillLayer(void *data, ptrdiff_t rowbytes, A_long width, A_long height, double maxChannel) {
    // Rows are stepped in bytes, so padding at their ends is left alone. Coverage 0.5 with colour
    // 0.8 at 8 bits stores alpha 128 and colour 102.
    auto *base = static_cast<uint8_t *>(data);
    for (A_long y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<Channel *>(base + y * rowbytes);
        for (A_long x = 0; x < width; ++x) {
            const double alpha = Coverage(x, y, width, height);
            row[4 * x] = static_cast<Channel>(std::lround(alpha * maxChannel));
            for (int c = 1; c < 4; ++c)
                row[4 * x + c] = static_cast<Channel>(
                    std::lround(alpha * Colour(x, y, c, width, height) * maxChannel));
        }
    }
}

}  // namespace

// A 1280 x 720 layer gets its base at (640, 540) and its top at (640, 180).
Scene MakeScene(A_long width, A_long height) {
    Scene s;
    s.width = width;
    s.height = height;
    s.baseX = width * kBaseAcross;
    s.baseY = height * kBaseDown;
    s.topX = width * kTopAcross;
    s.topY = height * kTopDown;
    return s;
}

BendParams SceneParams(const Scene &scene, BendStyle style) {
    BendParams p;
    p.amount = scene.amount;
    p.style = style;
    p.adjustToDistance = scene.adjustToDistance;
    p.base = {ToFixed(scene.baseX), ToFixed(scene.baseY)};
    p.top = {ToFixed(scene.topX), ToFixed(scene.topY)};
    return p;
}

BendGeometry SceneGeometry(const Scene &scene, BendStyle style) {
    // The scene always bends, so there is always a geometry.
    return *ComputeBendGeometry(SceneParams(scene, style), 1.0, 1.0, scene.width, scene.height,
                                [](double v) { return std::sqrt(v); });
}

void FillLayer8(void *data, ptrdiff_t rowbytes, A_long width, A_long height) {
    FillLayer<uint8_t>(data, rowbytes, width, height, 255.0);
}

void FillLayer16(void *data, ptrdiff_t rowbytes, A_long width, A_long height) {
    FillLayer<uint16_t>(data, rowbytes, width, height, double(PF_MAX_CHAN16));
}

}  // namespace curvix::bench
