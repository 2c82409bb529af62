/*
 * Converts between images of float RGBA pixels and the host's worlds of 8-bit, 16-bit or float
 * channels. Whole images go row by row through StoreRow and LoadRow, which also serve a caller
 * that holds one row at a time. Storing at an integer depth clamps to 0..1 and rounds, while float
 * samples pass through unchanged in both directions.
 */
#include "cli/world_convert.h"

#include <algorithm>
#include <cmath>

namespace curvix::cli {
namespace {

// Clamping comes before scaling, so the result lies in 0..scale and fits the sample type. Halves
// round up: 0.5 at 8 bits is 127.5 and becomes 128.
template <class Sample>
Sample Quantize(float value, float scale) {
    float clamped = std::clamp(value, 0.0f, 1.0f);
    return Sample(std::lround(clamped * scale));
}

constexpr float kMax8 = 255.0f;
// Full scale at 16 bits is 32768, not 65535, so 0.5 is stored as 16384.
constexpr float kMax16 = float(PF_MAX_CHAN16);

}  // namespace

// row must hold at least world.width() pixels.
void StoreRow(refhost::World &world, int y, const Rgba *row) {
    for (int x = 0; x < world.width(); ++x) {
        const Rgba &p = row[x];
        switch (world.depth()) {
            case refhost::Depth::Eight: {
                PF_Pixel &q = world.Pixel8(x, y);
                q.alpha = Quantize<A_u_char>(p.a, kMax8);
                q.red = Quantize<A_u_char>(p.r, kMax8);
                q.green = Quantize<A_u_char>(p.g, kMax8);
                q.blue = Quantize<A_u_char>(p.b, kMax8);
                break;
            }
            case refhost::Depth::Sixteen: {
                PF_Pixel16 &q = world.Pixel16(x, y);
                q.alpha = Quantize<A_u_short>(p.a, kMax16);
                q.red = Quantize<A_u_short>(p.r, kMax16);
                q.green = Quantize<A_u_short>(p.g, kMax16);
                q.blue = Quantize<A_u_short>(p.b, kMax16);
                break;
            }
            case refhost::Depth::Float: {
                // The host's pixel starts with alpha, so the order differs from Rgba's.
                world.PixelFloat(x, y) = PF_PixelFloat{p.a, p.r, p.g, p.b};
                break;
            }
        }
    }
}

// Divides by the scales StoreRow multiplies by, so an integer sample loaded and stored again at
// its own depth comes back the same: 128 / 255 returns to 128.
void LoadRow(const refhost::World &world, int y, Rgba *row) {
    for (int x = 0; x < world.width(); ++x) {
        Rgba &p = row[x];
        switch (world.depth()) {
            case refhost::Depth::Eight: {
                const PF_Pixel &q = world.Pixel8(x, y);
                p = {q.red / kMax8, q.green / kMax8, q.blue / kMax8, q.alpha / kMax8};
                break;
            }
            case refhost::Depth::Sixteen: {
                const PF_Pixel16 &q = world.Pixel16(x, y);
                p = {q.red / kMax16, q.green / kMax16, q.blue / kMax16, q.alpha / kMax16};
                break;
            }
            case refhost::Depth::Float: {
                const PF_PixelFloat &q = world.PixelFloat(x, y);
                p = {q.red, q.green, q.blue, q.alpha};
                break;
            }
        }
    }
}

refhost::World ImageToWorld(const Image &image, refhost::Depth depth) {
    refhost::World world(image.width, image.height, depth);
    // The address of a row's first pixel stands for the whole row, which relies on Image keeping
    // each row contiguous.
    for (int y = 0; y < image.height; ++y) StoreRow(world, y, &image.At(0, y));
    return world;
}

Image WorldToImage(const refhost::World &world) {
    Image image(world.width(), world.height());
    for (int y = 0; y < image.height; ++y) LoadRow(world, y, &image.At(0, y));
    return image;
}

const char *DepthName(refhost::Depth depth) {
    switch (depth) {
        case refhost::Depth::Eight: return "8";
        case refhost::Depth::Sixteen: return "16";
        case refhost::Depth::Float: return "float";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

}  // namespace curvix::cli
