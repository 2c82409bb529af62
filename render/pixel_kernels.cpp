#include "render/pixel_kernels.h"

#include <algorithm>
#include <cmath>

namespace curvix {
namespace {

const PF_PixelFloat &FloatPixelAt(const PF_EffectWorld &src, int64_t column, int64_t row) {
    const char *pixel =
        static_cast<const char *>(src.data) +
        static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(src.rowbytes) +
        static_cast<ptrdiff_t>(column) * static_cast<ptrdiff_t>(sizeof(PF_PixelFloat));
    return *reinterpret_cast<const PF_PixelFloat *>(pixel);
}

// The pixels whose squares meet [low, high], held to the world's [0, size).
// Returns false when there are none.
bool CoveredRange(double low, double high, A_long size, int64_t &first, int64_t &last) {
    const double lo = std::max(std::floor(low + 0.5), 0.0);
    const double hi = std::min(std::floor(high + 0.5), static_cast<double>(size) - 1.0);
    if (!(lo <= hi)) return false;
    first = static_cast<int64_t>(lo);
    last = static_cast<int64_t>(hi);
    return true;
}

// The length of pixel i's square [i - 0.5, i + 0.5] inside [low, high].
inline double Overlap(int64_t i, double low, double high) {
    const double centre = static_cast<double>(i);
    return std::max(0.0, std::min(centre + 0.5, high) - std::max(centre - 0.5, low));
}

}  // namespace

void SampleFloat(const PF_EffectWorld *src, PF_Fixed x, PF_Fixed y, const PF_SampPB &box,
                 bool highQuality, PF_PixelFloat *out) {
    *out = PF_PixelFloat{0.0f, 0.0f, 0.0f, 0.0f};
    if (src == nullptr || src->data == nullptr) return;
    const double cx = x * kPixelsPerFixed;
    const double cy = y * kPixelsPerFixed;
    if (!highQuality) {
        const double column = std::floor(cx + 0.5);
        const double row = std::floor(cy + 0.5);
        if (column < 0.0 || row < 0.0 || column >= src->width || row >= src->height) return;
        *out = FloatPixelAt(*src, static_cast<int64_t>(column), static_cast<int64_t>(row));
        return;
    }
    // The radii come clamped to at most 90.5 pixels, so this direct weighted
    // sum over the box's pixels costs at most 183 x 183 reads per sample.
    const double rx = box.x_radius * kPixelsPerFixed;
    const double ry = box.y_radius * kPixelsPerFixed;
    const double left = cx - rx, right = cx + rx, top = cy - ry, bottom = cy + ry;
    int64_t firstColumn, lastColumn, firstRow, lastRow;
    if (!CoveredRange(left, right, src->width, firstColumn, lastColumn) ||
        !CoveredRange(top, bottom, src->height, firstRow, lastRow))
        return;
    double a = 0.0, r = 0.0, g = 0.0, b = 0.0;
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        const double wy = Overlap(row, top, bottom);
        double ra = 0.0, rr = 0.0, rg = 0.0, rb = 0.0;
        for (int64_t column = firstColumn; column <= lastColumn; ++column) {
            const double wx = Overlap(column, left, right);
            const PF_PixelFloat &p = FloatPixelAt(*src, column, row);
            ra += wx * p.alpha;
            rr += wx * p.red;
            rg += wx * p.green;
            rb += wx * p.blue;
        }
        a += wy * ra;
        r += wy * rr;
        g += wy * rg;
        b += wy * rb;
    }
    // The one division per sample stands in for the host's own.
    const double norm = 1.0 / (4.0 * rx * ry);
    *out = PF_PixelFloat{static_cast<float>(a * norm), static_cast<float>(r * norm),
                         static_cast<float>(g * norm), static_cast<float>(b * norm)};
}

}  // namespace curvix
