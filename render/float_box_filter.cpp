#include "render/float_box_filter.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace curvix {
namespace {

const PF_PixelFloat &FloatPixelAt(const PF_EffectWorld &src, int64_t column, int64_t row) {
    const char *pixel =
        static_cast<const char *>(src.data) +
        static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(src.rowbytes) +
        static_cast<ptrdiff_t>(column) * static_cast<ptrdiff_t>(sizeof(PF_PixelFloat));
    return *reinterpret_cast<const PF_PixelFloat *>(pixel);
}

inline double Finite(float v) {
    return std::isfinite(v) ? static_cast<double>(v) : 0.0;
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

struct Channels {
    double a = 0.0, r = 0.0, g = 0.0, b = 0.0;
};

// Every covered pixel, weighted by its overlap.
Channels DirectBox(const PF_EffectWorld &src, double left, double right, double top, double bottom,
                   int64_t firstColumn, int64_t lastColumn, int64_t firstRow, int64_t lastRow) {
    Channels sum;
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        const double wy = Overlap(row, top, bottom);
        Channels line;
        for (int64_t column = firstColumn; column <= lastColumn; ++column) {
            const double wx = Overlap(column, left, right);
            const PF_PixelFloat &p = FloatPixelAt(src, column, row);
            line.a += wx * Finite(p.alpha);
            line.r += wx * Finite(p.red);
            line.g += wx * Finite(p.green);
            line.b += wx * Finite(p.blue);
        }
        sum.a += wy * line.a;
        sum.r += wy * line.r;
        sum.g += wy * line.g;
        sum.b += wy * line.b;
    }
    return sum;
}

// The layer's integral over [0, u] x [0, v] in lattice units (pixel i spans
// [i, i + 1)): the running sums interpolated bilinearly, which for a picture
// of constant squares is exact. Past the layer's far edges nothing is added.
Channels Integral(const FloatBoxSums &s, double u, double v) {
    u = std::clamp(u, 0.0, static_cast<double>(s.width));
    v = std::clamp(v, 0.0, static_cast<double>(s.height));
    const int64_t a = std::min(static_cast<int64_t>(u), s.width - 1);
    const int64_t b = std::min(static_cast<int64_t>(v), s.height - 1);
    const double fu = u - static_cast<double>(a);
    const double fv = v - static_cast<double>(b);
    const size_t stride = static_cast<size_t>(s.width + 1) * 4;
    const double *g00 = &s.sums[static_cast<size_t>(b) * stride + static_cast<size_t>(a) * 4];
    const double *g10 = g00 + 4;
    const double *g01 = g00 + stride;
    const double *g11 = g01 + 4;
    double c[4];
    for (int k = 0; k < 4; ++k) {
        c[k] = g00[k] + fu * (g10[k] - g00[k]) + fv * (g01[k] - g00[k]) +
               fu * fv * (g11[k] - g10[k] - g01[k] + g00[k]);
    }
    return {c[0], c[1], c[2], c[3]};
}

// The box [left, right] x [top, bottom], in layer pixels, from the sums.
Channels TableBox(const FloatBoxSums &s, double left, double right, double top, double bottom) {
    const Channels rb = Integral(s, right + 0.5, bottom + 0.5);
    const Channels lb = Integral(s, left + 0.5, bottom + 0.5);
    const Channels rt = Integral(s, right + 0.5, top + 0.5);
    const Channels lt = Integral(s, left + 0.5, top + 0.5);
    return {rb.a - lb.a - rt.a + lt.a, rb.r - lb.r - rt.r + lt.r, rb.g - lb.g - rt.g + lt.g,
            rb.b - lb.b - rt.b + lt.b};
}

// At most this many pixels covered along one side of a box of this radius.
double CoveredAlong(PF_Fixed radius, A_long size) {
    return std::min(2.0 * static_cast<double>(radius) * kPixelsPerFixed + 2.0,
                    static_cast<double>(std::max<A_long>(size, 0)));
}

}  // namespace

bool FloatBoxesNeedSums(const KernelContext &k, BendStyle style, A_long width, A_long height) {
    if (!k.highQuality) return false;
    SampleBox widest{k.sampling.x_radius, k.sampling.y_radius, k.sampling.area};
    if (style != Sharp) {
        // No style's profile changes by more than step * (2 + step) over one
        // step: Bend's square the most, Wavelin's and Boxer's cubic by at most
        // 1.5 steps. The margin is for the rounding of the kernels' own sums.
        constexpr double kMargin = 1.000001;
        const double change = k.profileStep * (2.0 + k.profileStep) * kMargin;
        widest = SamplingBox(change * k.radiusGainX, change * k.radiusGainY);
    }
    return CoveredAlong(widest.xRadius, width) * CoveredAlong(widest.yRadius, height) >
           static_cast<double>(kFloatDirectPixels);
}

bool BuildFloatBoxSums(const PF_EffectWorld &src, FloatBoxSums &sums) {
    if (src.data == nullptr || src.width <= 0 || src.height <= 0) return false;
    const int64_t w = src.width, h = src.height;
    // Four doubles a lattice point, and a byte count that must not wrap.
    constexpr int64_t kMaxValues = PTRDIFF_MAX / static_cast<int64_t>(sizeof(double)) / 4;
    if (w + 1 > kMaxValues / (h + 1)) throw std::bad_alloc();
    const size_t stride = static_cast<size_t>(w + 1) * 4;
    sums.sums.assign(stride * static_cast<size_t>(h + 1), 0.0);
    sums.width = w;
    sums.height = h;
    for (int64_t j = 0; j < h; ++j) {
        const double *above = &sums.sums[static_cast<size_t>(j) * stride];
        double *here = &sums.sums[static_cast<size_t>(j + 1) * stride];
        Channels run;
        for (int64_t i = 0; i < w; ++i) {
            const PF_PixelFloat &p = FloatPixelAt(src, i, j);
            run.a += Finite(p.alpha);
            run.r += Finite(p.red);
            run.g += Finite(p.green);
            run.b += Finite(p.blue);
            const size_t at = static_cast<size_t>(i + 1) * 4;
            here[at] = above[at] + run.a;
            here[at + 1] = above[at + 1] + run.r;
            here[at + 2] = above[at + 2] + run.g;
            here[at + 3] = above[at + 3] + run.b;
        }
    }
    return true;
}

void SampleFloat(const PF_EffectWorld *src, PF_Fixed x, PF_Fixed y, const PF_SampPB &box,
                 bool highQuality, const FloatBoxSums *sums, PF_PixelFloat *out) {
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
    const double rx = std::max(box.x_radius, kMinSampleRadius) * kPixelsPerFixed;
    const double ry = std::max(box.y_radius, kMinSampleRadius) * kPixelsPerFixed;
    const double left = cx - rx, right = cx + rx, top = cy - ry, bottom = cy + ry;
    int64_t firstColumn, lastColumn, firstRow, lastRow;
    if (!CoveredRange(left, right, src->width, firstColumn, lastColumn) ||
        !CoveredRange(top, bottom, src->height, firstRow, lastRow))
        return;
    const int64_t covered = (lastColumn - firstColumn + 1) * (lastRow - firstRow + 1);
    // Sums that are not this layer's would answer for another picture.
    const bool fromSums = sums != nullptr && covered > kFloatDirectPixels &&
                          sums->width == src->width && sums->height == src->height;
    const Channels s = fromSums ? TableBox(*sums, left, right, top, bottom)
                                : DirectBox(*src, left, right, top, bottom, firstColumn, lastColumn,
                                            firstRow, lastRow);
    // The one division per sample stands in for the host's own.
    const double norm = 1.0 / (4.0 * rx * ry);
    *out = PF_PixelFloat{static_cast<float>(s.a * norm), static_cast<float>(s.r * norm),
                         static_cast<float>(s.g * norm), static_cast<float>(s.b * norm)};
}

}  // namespace curvix
