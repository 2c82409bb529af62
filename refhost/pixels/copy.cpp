// Whole-world operations of the host: copy and reduce.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "refhost/pixels/pixels.h"

namespace refhost {

namespace {

// Runs body(begin, end) over [0, rows): by bands on the pool's threads when
// there is one, else on this thread.
template <class Body>
void ForRows(WorkerPool *pool, A_long rows, Body &&body) {
    if (pool == nullptr) {
        body(0, rows);
        return;
    }
    // The body returns nothing, so the wrapper reports PF_Err_NONE for each band. It holds the
    // body by reference, which relies on this call lasting until the bands are done.
    pool->ParallelRowsIfFree(rows, [&body](A_long begin, A_long end) {
        body(begin, end);
        return PF_Err_NONE;
    });
}

}  // namespace

// Copies the area both worlds share, narrowed to the rectangle if one is given; pixels of dst
// outside it keep their values. One pixel size serves both worlds, so both must have the given
// depth.
void CopyWorld(const PF_EffectWorld &src, PF_EffectWorld &dst, Depth depth, const PF_Rect *within,
               WorkerPool *pool) {
    if (src.data == nullptr || dst.data == nullptr) return;
    int64_t left = 0, top = 0;
    int64_t right = std::min(src.width, dst.width);
    int64_t bottom = std::min(src.height, dst.height);
    if (within != nullptr) {
        // Intersecting keeps a rectangle that sticks out from reaching past either world: columns
        // -5 to 50, with a 40-wide src and a 60-wide dst, become 0 to 40.
        left = std::max<int64_t>(left, within->left);
        top = std::max<int64_t>(top, within->top);
        right = std::min<int64_t>(right, within->right);
        bottom = std::min<int64_t>(bottom, within->bottom);
    }
    // Must come before the byte count: a negative width turned into size_t would be enormous.
    if (left >= right || top >= bottom) return;
    const size_t pixel = PixelBytes(depth);
    const size_t bytes = size_t(right - left) * pixel;
    // Both pointers stand at the left column of row 0, not of row top; the loop's y is a full row
    // number and supplies the rest.
    const auto *from = static_cast<const uint8_t *>(src.data) + size_t(left) * pixel;
    auto *to = static_cast<uint8_t *>(dst.data) + size_t(left) * pixel;
    // Bands count from 0, so top is added back: with top 10 and bottom 30, band [5, 10) copies
    // rows 15 to 19.
    ForRows(pool, A_long(bottom - top), [&](A_long begin, A_long end) {
        for (int64_t y = top + begin; y < top + end; ++y) {
            // memmove: a module may hand the same world as both.
            std::memmove(to + ptrdiff_t(y) * dst.rowbytes, from + ptrdiff_t(y) * src.rowbytes,
                         bytes);
        }
    });
}

namespace {

// Rounded mean of integer channels: floor(sum / count + 1/2).
uint64_t RoundedMean(uint64_t sum, uint64_t count) {
    // Doubling both sides keeps the half in integers, and halves go up: sum 5 over 2 pixels gives
    // 12 / 4 = 3. count must not be 0.
    return (2 * sum + count) / (2 * count);
}

template <class Pixel>
Pixel *RowOf(const PF_EffectWorld &world, int64_t y) {
    // rowbytes is a stride in bytes, so the step is taken on a byte pointer before the cast; the
    // signed offset also allows a negative stride.
    return reinterpret_cast<Pixel *>(static_cast<uint8_t *>(world.data) +
                                     ptrdiff_t(y) * world.rowbytes);
}

// Rows [begin, end) of the reduced world.
template <class Pixel>
void DownsampleInt(const PF_EffectWorld &src, const PF_EffectWorld &small, int n, A_long begin,
                   A_long end) {
    for (A_long by = begin; by < end; ++by) {
        Pixel *out = RowOf<Pixel>(small, by);
        for (A_long bx = 0; bx < small.width; ++bx) {
            // Widened before multiplying, so the product cannot overflow 32 bits. A 10-wide layer
            // at n = 4 has blocks starting at 0, 4 and 8, the last cut to two columns.
            const int64_t x0 = int64_t(bx) * n, y0 = int64_t(by) * n;
            const int64_t x1 = std::min<int64_t>(x0 + n, src.width);
            const int64_t y1 = std::min<int64_t>(y0 + n, src.height);
            uint64_t a = 0, r = 0, g = 0, b = 0;
            for (int64_t y = y0; y < y1; ++y) {
                const Pixel *row = RowOf<Pixel>(src, y);
                for (int64_t x = x0; x < x1; ++x) {
                    // Each channel is averaged alone, colour not weighted by alpha: an opaque 255
                    // red beside an all-zero pixel gives alpha 128 and red 128.
                    a += row[x].alpha;
                    r += row[x].red;
                    g += row[x].green;
                    b += row[x].blue;
                }
            }
            // Counts the pixels really summed, not n * n, so cut blocks at the right and bottom
            // edges are not darkened. It is at least 1, because DownsampledSide yields no block
            // that starts beyond the layer.
            const uint64_t count = uint64_t((x1 - x0) * (y1 - y0));
            using Channel = decltype(out->alpha);
            // A rounded mean never exceeds the largest value summed, so the narrowing cast loses
            // nothing.
            out[bx].alpha = Channel(RoundedMean(a, count));
            out[bx].red = Channel(RoundedMean(r, count));
            out[bx].green = Channel(RoundedMean(g, count));
            out[bx].blue = Channel(RoundedMean(b, count));
        }
    }
}

// Float: the mean in double, summed in a fixed order, so it is reproducible.
void DownsampleFloat(const PF_EffectWorld &src, const PF_EffectWorld &small, int n, A_long begin,
                     A_long end) {
    for (A_long by = begin; by < end; ++by) {
        PF_PixelFloat *out = RowOf<PF_PixelFloat>(small, by);
        for (A_long bx = 0; bx < small.width; ++bx) {
            const int64_t x0 = int64_t(bx) * n, y0 = int64_t(by) * n;
            const int64_t x1 = std::min<int64_t>(x0 + n, src.width);
            const int64_t y1 = std::min<int64_t>(y0 + n, src.height);
            // A block is summed whole within one band, so how the rows are split cannot change its
            // rounding. Nothing is clamped: values outside 0 to 1 carry through.
            double a = 0, r = 0, g = 0, b = 0;
            for (int64_t y = y0; y < y1; ++y) {
                const PF_PixelFloat *row = RowOf<PF_PixelFloat>(src, y);
                for (int64_t x = x0; x < x1; ++x) {
                    a += row[x].alpha;
                    r += row[x].red;
                    g += row[x].green;
                    b += row[x].blue;
                }
            }
            const double count = double((x1 - x0) * (y1 - y0));
            out[bx] = PF_PixelFloat{float(a / count), float(r / count), float(g / count),
                                    float(b / count)};
        }
    }
}

}  // namespace

// Rounds up so a partial block still gets a pixel: side 10 at n = 4 gives 13 / 4 = 3, and side 0
// stays 0. The sum is formed in 64 bits to avoid overflow.
A_long DownsampledSide(A_long side, int n) {
    return A_long((int64_t(side) + n - 1) / n);
}

World Downsample(const World &full, int n, WorkerPool *pool) {
    // Checked first, since DownsampledSide divides by n.
    if (n < 1)
        throw std::invalid_argument("downsample factor " + std::to_string(n) + " is below 1");
    const A_long width = DownsampledSide(full.width(), n);
    const A_long height = DownsampledSide(full.height(), n);
    World small = pool != nullptr ? World(width, height, full.depth(), *pool)
                                  : World(width, height, full.depth());
    if (small.width() == 0 || small.height() == 0) return small;
    const PF_EffectWorld &src = full.effectWorld();
    // The const covers only the descriptor; the rows are still written through its data pointer.
    const PF_EffectWorld &dst = small.effectWorld();
    // Each reduced row reads its own n rows of the layer and writes only
    // itself, so bands of rows are independent and the bytes the same on any
    // number of threads.
    ForRows(pool, height, [&](A_long begin, A_long end) {
        // The pixel type must match the depth, as RowOf merely reinterprets bytes. Choosing once
        // per band keeps the test out of the pixel loops.
        switch (full.depth()) {
            case Depth::Eight: DownsampleInt<PF_Pixel>(src, dst, n, begin, end); break;
            case Depth::Sixteen: DownsampleInt<PF_Pixel16>(src, dst, n, begin, end); break;
            case Depth::Float: DownsampleFloat(src, dst, n, begin, end); break;
        }
    });
    return small;
}

}  // namespace refhost
