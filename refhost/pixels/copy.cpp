// Whole-world operations of the host: copy and reduce.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "refhost/pixels/pixels.h"

namespace refhost {

void CopyWorld(const PF_EffectWorld &src, PF_EffectWorld &dst, Depth depth) {
    if (src.data == nullptr || dst.data == nullptr) return;
    const A_long width = std::min(src.width, dst.width);
    const A_long height = std::min(src.height, dst.height);
    if (width <= 0 || height <= 0) return;
    const size_t bytes = size_t(width) * PixelBytes(depth);
    for (A_long y = 0; y < height; ++y) {
        // memmove: a module may hand the same world as both.
        std::memmove(static_cast<uint8_t *>(dst.data) + ptrdiff_t(y) * dst.rowbytes,
                     static_cast<const uint8_t *>(src.data) + ptrdiff_t(y) * src.rowbytes, bytes);
    }
}

namespace {

// Rounded mean of integer channels: floor(sum / count + 1/2).
uint64_t RoundedMean(uint64_t sum, uint64_t count) {
    return (2 * sum + count) / (2 * count);
}

template <class Pixel>
void DownsampleInt(const World &full, World &small, int n) {
    const PF_EffectWorld &src = full.effectWorld();
    for (A_long by = 0; by < small.height(); ++by) {
        for (A_long bx = 0; bx < small.width(); ++bx) {
            const int64_t x0 = int64_t(bx) * n, y0 = int64_t(by) * n;
            const int64_t x1 = std::min<int64_t>(x0 + n, src.width);
            const int64_t y1 = std::min<int64_t>(y0 + n, src.height);
            uint64_t a = 0, r = 0, g = 0, b = 0;
            for (int64_t y = y0; y < y1; ++y) {
                const auto *row = reinterpret_cast<const Pixel *>(
                    static_cast<const uint8_t *>(src.data) + ptrdiff_t(y) * src.rowbytes);
                for (int64_t x = x0; x < x1; ++x) {
                    a += row[x].alpha;
                    r += row[x].red;
                    g += row[x].green;
                    b += row[x].blue;
                }
            }
            const uint64_t count = uint64_t((x1 - x0) * (y1 - y0));
            Pixel p;
            using Channel = decltype(p.alpha);
            p.alpha = Channel(RoundedMean(a, count));
            p.red = Channel(RoundedMean(r, count));
            p.green = Channel(RoundedMean(g, count));
            p.blue = Channel(RoundedMean(b, count));
            if constexpr (sizeof(Pixel) == sizeof(PF_Pixel)) {
                small.Pixel8(bx, by) = p;
            } else {
                small.Pixel16(bx, by) = p;
            }
        }
    }
}

// Float: the mean in double, summed in a fixed order, so it is reproducible.
void DownsampleFloat(const World &full, World &small, int n) {
    for (A_long by = 0; by < small.height(); ++by) {
        for (A_long bx = 0; bx < small.width(); ++bx) {
            const int64_t x0 = int64_t(bx) * n, y0 = int64_t(by) * n;
            const int64_t x1 = std::min<int64_t>(x0 + n, full.width());
            const int64_t y1 = std::min<int64_t>(y0 + n, full.height());
            double a = 0, r = 0, g = 0, b = 0;
            for (int64_t y = y0; y < y1; ++y) {
                for (int64_t x = x0; x < x1; ++x) {
                    const PF_PixelFloat &q = full.PixelFloat(A_long(x), A_long(y));
                    a += q.alpha;
                    r += q.red;
                    g += q.green;
                    b += q.blue;
                }
            }
            const double count = double((x1 - x0) * (y1 - y0));
            small.PixelFloat(bx, by) = PF_PixelFloat{float(a / count), float(r / count),
                                                     float(g / count), float(b / count)};
        }
    }
}

}  // namespace

A_long DownsampledSide(A_long side, int n) {
    return A_long((int64_t(side) + n - 1) / n);
}

World Downsample(const World &full, int n) {
    if (n < 1)
        throw std::invalid_argument("downsample factor " + std::to_string(n) + " is below 1");
    World small(DownsampledSide(full.width(), n), DownsampledSide(full.height(), n), full.depth());
    if (small.width() == 0 || small.height() == 0) return small;
    switch (full.depth()) {
        case Depth::Eight: DownsampleInt<PF_Pixel>(full, small, n); break;
        case Depth::Sixteen: DownsampleInt<PF_Pixel16>(full, small, n); break;
        case Depth::Float: DownsampleFloat(full, small, n); break;
    }
    return small;
}

}  // namespace refhost
