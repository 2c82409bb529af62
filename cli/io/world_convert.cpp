/*
 * Copies pixel rows between the tool's float images and a host world, with the world's depth
 * choosing the sample type and the scale. Stores write a whole row through StoreRow. Loads meet in
 * LoadPixels, which takes a range of columns, so that whole rows and clipped windows share one
 * path. The whole-image conversions are loops over the row calls, and the caller of a row call
 * supplies the buffer.
 */
#include "cli/io/world_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace curvix::cli {
namespace {

template <class Sample>
Sample Quantize(float value, float scale) {
    // Clamped before scaling, since a sample past the top would wrap in the cast: 1.2 at 8 bits
    // would be 306 and end as 50, where it now gives 255. Halves round up: 0.5 gives 127.5, stored
    // as 128.
    float clamped = std::clamp(value, 0.0f, 1.0f);
    return Sample(std::lround(clamped * scale));
}

constexpr float kMax8 = 255.0f;
constexpr float kMax16 = float(PF_MAX_CHAN16);

template <class Pixel>
Pixel *RowOf(const refhost::World &world, int y) {
    // rowbytes counts bytes, not pixels, so the step is taken on a char pointer before the cast,
    // and padding at a row's end is passed over. The product is formed in ptrdiff_t, as it could
    // overflow an int in a large world.
    const PF_EffectWorld &w = world.effectWorld();
    return reinterpret_cast<Pixel *>(static_cast<char *>(w.data) + ptrdiff_t(y) * w.rowbytes);
}

// The integer depths, whose channels run 0 ... max.
template <class Pixel>
void StoreScaled(Pixel *q, const front::Rgba *row, int width, float max) {
    using Sample = decltype(Pixel::alpha);
    for (int x = 0; x < width; ++x) {
        const front::Rgba &p = row[x];
        // The braces follow the host's member order, alpha first; front::Rgba has alpha last.
        q[x] = {Quantize<Sample>(p.a, max), Quantize<Sample>(p.r, max), Quantize<Sample>(p.g, max),
                Quantize<Sample>(p.b, max)};
    }
}

template <class Pixel>
void LoadScaled(const Pixel *q, int x0, int x1, float max, front::Rgba *row) {
    // x counts columns of the world while row moves on from its own start, so column x0 lands in
    // row[0].
    for (int x = x0; x < x1; ++x, ++row) {
        *row = {q[x].red / max, q[x].green / max, q[x].blue / max, q[x].alpha / max};
    }
}

}  // namespace

void StoreRow(refhost::World &world, int y, const front::Rgba *row) {
    const int width = world.width();
    switch (world.depth()) {
        case refhost::Depth::Eight:
            StoreScaled(RowOf<PF_Pixel>(world, y), row, width, kMax8);
            break;
        case refhost::Depth::Sixteen:
            StoreScaled(RowOf<PF_Pixel16>(world, y), row, width, kMax16);
            break;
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
    // y and the columns are not checked here: LoadRowWindow clips before it calls, and LoadRow
    // relies on its caller for y.
    switch (world.depth()) {
        case refhost::Depth::Eight:
            LoadScaled(RowOf<PF_Pixel>(world, y), x0, x1, kMax8, row);
            break;
        case refhost::Depth::Sixteen:
            LoadScaled(RowOf<PF_Pixel16>(world, y), x0, x1, kMax16, row);
            break;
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
    // Cleared first, so that a row off the world can return at once and columns beside it need no
    // step of their own.
    std::fill_n(row, size_t(width), front::Rgba{});
    if (y < 0 || y >= world.height()) return;
    // Columns of the window that the world covers, in int64: left may lie
    // far off either side.
    const int64_t x0 = std::clamp<int64_t>(-int64_t(left), 0, width);
    // With a world 100 wide and a window of 10, left = -3 gives x0 = 3 and x1 = 10: columns 0 to 6
    // go to row[3] onwards. left = 95 gives 0 and 5, and left = 200 gives 0 and 0, so nothing is
    // loaded. x0 as the lower bound keeps the range from turning negative.
    const int64_t x1 = std::clamp<int64_t>(int64_t(world.width()) - left, x0, width);
    if (x0 < x1) LoadPixels(world, y, int(left + x0), int(left + x1), row + x0);
}

refhost::World ImageToWorld(const front::Image &image, refhost::Depth depth) {
    refhost::World world(image.width, image.height, depth);
    // StoreRow reads on from this one pixel, so a row of the image must be contiguous.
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
