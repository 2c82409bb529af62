#include "cli/io/world_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace curvix::cli {
namespace {

template <class Sample>
Sample Quantize(float value, float scale) {
    float clamped = std::clamp(value, 0.0f, 1.0f);
    return Sample(std::lround(clamped * scale));
}

constexpr float kMax8 = 255.0f;
constexpr float kMax16 = float(PF_MAX_CHAN16);

template <class Pixel>
Pixel *RowOf(const refhost::World &world, int y) {
    const PF_EffectWorld &w = world.effectWorld();
    return reinterpret_cast<Pixel *>(static_cast<char *>(w.data) + ptrdiff_t(y) * w.rowbytes);
}

}  // namespace

void StoreRow(refhost::World &world, int y, const front::Rgba *row) {
    const int width = world.width();
    switch (world.depth()) {
        case refhost::Depth::Eight: {
            PF_Pixel *q = RowOf<PF_Pixel>(world, y);
            for (int x = 0; x < width; ++x) {
                const front::Rgba &p = row[x];
                q[x] = {Quantize<A_u_char>(p.a, kMax8), Quantize<A_u_char>(p.r, kMax8),
                        Quantize<A_u_char>(p.g, kMax8), Quantize<A_u_char>(p.b, kMax8)};
            }
            break;
        }
        case refhost::Depth::Sixteen: {
            PF_Pixel16 *q = RowOf<PF_Pixel16>(world, y);
            for (int x = 0; x < width; ++x) {
                const front::Rgba &p = row[x];
                q[x] = {Quantize<A_u_short>(p.a, kMax16), Quantize<A_u_short>(p.r, kMax16),
                        Quantize<A_u_short>(p.g, kMax16), Quantize<A_u_short>(p.b, kMax16)};
            }
            break;
        }
        case refhost::Depth::Float: {
            PF_PixelFloat *q = RowOf<PF_PixelFloat>(world, y);
            for (int x = 0; x < width; ++x) q[x] = {row[x].a, row[x].r, row[x].g, row[x].b};
            break;
        }
    }
}

namespace {

// Pixels [x0, x1) of row y into row[0 ...].
void LoadPixels(const refhost::World &world, int y, int x0, int x1, front::Rgba *row) {
    switch (world.depth()) {
        case refhost::Depth::Eight: {
            const PF_Pixel *q = RowOf<PF_Pixel>(world, y);
            for (int x = x0; x < x1; ++x, ++row) {
                *row = {q[x].red / kMax8, q[x].green / kMax8, q[x].blue / kMax8,
                        q[x].alpha / kMax8};
            }
            break;
        }
        case refhost::Depth::Sixteen: {
            const PF_Pixel16 *q = RowOf<PF_Pixel16>(world, y);
            for (int x = x0; x < x1; ++x, ++row) {
                *row = {q[x].red / kMax16, q[x].green / kMax16, q[x].blue / kMax16,
                        q[x].alpha / kMax16};
            }
            break;
        }
        case refhost::Depth::Float: {
            const PF_PixelFloat *q = RowOf<PF_PixelFloat>(world, y);
            for (int x = x0; x < x1; ++x, ++row)
                *row = {q[x].red, q[x].green, q[x].blue, q[x].alpha};
            break;
        }
    }
}

}  // namespace

void LoadRow(const refhost::World &world, int y, front::Rgba *row) {
    LoadPixels(world, y, 0, world.width(), row);
}

void LoadRowWindow(const refhost::World &world, int y, int left, int width, front::Rgba *row) {
    width = std::max(0, width);
    std::fill_n(row, size_t(width), front::Rgba{});
    if (y < 0 || y >= world.height()) return;
    // Columns of the window that the world covers, in int64: left may lie
    // far off either side.
    const int64_t x0 = std::clamp<int64_t>(-int64_t(left), 0, width);
    const int64_t x1 = std::clamp<int64_t>(int64_t(world.width()) - left, x0, width);
    if (x0 < x1) LoadPixels(world, y, int(left + x0), int(left + x1), row + x0);
}

refhost::World ImageToWorld(const front::Image &image, refhost::Depth depth) {
    refhost::World world(image.width, image.height, depth);
    for (int y = 0; y < image.height; ++y) StoreRow(world, y, &image.At(0, y));
    return world;
}

front::Image WorldToImage(const refhost::World &world) {
    front::Image image(world.width(), world.height());
    for (int y = 0; y < image.height; ++y) LoadRow(world, y, &image.At(0, y));
    return image;
}

const char *DepthName(refhost::Depth depth) {
    switch (depth) {
        case refhost::Depth::Eight: return "8";
        case refhost::Depth::Sixteen: return "16";
        case refhost::Depth::Float: return "float";
    }
    return "?";
}

}  // namespace curvix::cli
