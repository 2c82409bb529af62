// The SSE2 paths of area sampling: the small boxes in doubles, two channels
// to a register. They form the same S as the integer sums of exact_sums.h and
// round it the same way, so a platform without them renders the same bytes.
//
// Private to the sampler (sampling.cpp); present only where the compiler
// targets SSE2 (every x86-64 build).
#ifndef CURVIX_REFHOST_PIXELS_SSE2_SUMS_H
#define CURVIX_REFHOST_PIXELS_SSE2_SUMS_H

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "host/effect_api.h"
#include "refhost/pixels/exact_sums.h"
#include "refhost/pixels/hot_path.h"

namespace refhost::sampling {

// The small boxes in doubles, two channels to a register. Every value on the
// way is an integer below 2^53: a channel times an overlap is below 2^32, a
// row's sum below 2^41, and S below 2^53 for the boxes sent here (see
// kWideAreaLimit), so each product and sum is exact and the doubles are the
// integers themselves, on every platform that has them.
struct Wide {
    __m128d ar, gb;  // (alpha, red) and (green, blue)
};

REFHOST_HOT Wide WideOf(__m128i channels) {
    return Wide{_mm_cvtepi32_pd(channels),
                _mm_cvtepi32_pd(_mm_shuffle_epi32(channels, _MM_SHUFFLE(3, 2, 3, 2)))};
}

REFHOST_HOT Wide WideLanes(const PF_Pixel &p) {
    int32_t bytes;
    std::memcpy(&bytes, &p, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    return WideOf(_mm_unpacklo_epi16(v, zero));
}

REFHOST_HOT Wide WideLanes(const PF_Pixel16 &p) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&p));
    return WideOf(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
}

// The plain sum of the pixels [from, to) of a row, as four 32-bit lanes. A
// box is at most 257 pixels wide, so 8-bit channels add up in 16 bits and
// 16-bit ones in 32.
REFHOST_HOT __m128i InnerSum(const PF_Pixel *line, int64_t from, int64_t to) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    int64_t i = from;
    for (; i + 2 <= to; i += 2) {
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + i));
        sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(two, zero));
    }
    // The two pixels' lanes side by side, then folded onto one pixel's.
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    if (i < to) {
        int32_t bytes;
        std::memcpy(&bytes, line + i, sizeof bytes);
        sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero));
    }
    return _mm_unpacklo_epi16(sum, zero);
}

REFHOST_HOT __m128i InnerSum(const PF_Pixel16 *line, int64_t from, int64_t to) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int64_t i = from; i < to; ++i) {
        const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + i));
        sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(one, zero));
    }
    return sum;
}

REFHOST_HOT Wide operator*(const Wide &v, __m128d w) {
    return Wide{_mm_mul_pd(v.ar, w), _mm_mul_pd(v.gb, w)};
}
REFHOST_HOT Wide operator+(const Wide &x, const Wide &y) {
    return Wide{_mm_add_pd(x.ar, y.ar), _mm_add_pd(x.gb, y.gb)};
}

// Whole channel values, held to the channel's range, into the pixel.
REFHOST_HOT void StoreWide(__m128d ar, __m128d gb, PF_Pixel *out) {
    const __m128i v = _mm_unpacklo_epi64(_mm_cvttpd_epi32(ar), _mm_cvttpd_epi32(gb));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
    const int32_t packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &packed, sizeof packed);
}

REFHOST_HOT void StoreWide(__m128d ar, __m128d gb, PF_Pixel16 *out) {
    const __m128d top = _mm_set1_pd(double(PixelTraits<PF_Pixel16>::kMax));
    const __m128i v = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_min_pd(ar, top)),
                                         _mm_cvttpd_epi32(_mm_min_pd(gb, top)));
    // 0 ... 32768 does not pack as signed 16 bits; shifted down by 32768 it
    // does, and the top bit flipped back restores it.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i words =
        _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_setzero_si128()),
                      _mm_set1_epi16(int16_t(-32768)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), words);
}

// floor(S / A + 1/2) for S and A exact: A below 2^37 keeps the correctly
// rounded quotient of two integers below 2^53 off every integer it is not,
// so its floor is the true one.
template <class Pixel>
REFHOST_HOT void FinishWide(const Wide &s, double area, Pixel *out) {
    const __m128d half = _mm_set1_pd(area * 0.5);
    const __m128d a = _mm_set1_pd(area);
    StoreWide(_mm_div_pd(_mm_add_pd(s.ar, half), a), _mm_div_pd(_mm_add_pd(s.gb, half), a), out);
}

// The half-pixel box as bilinear interpolation (see Bilinear): the same S,
// in doubles.
template <class Pixel>
REFHOST_HOT void BilinearWide(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, Pixel *out) {
    const int64_t i = FloorPixels(x);
    const int64_t j = FloorPixels(y);
    const int64_t fx = int64_t(x) - i * kOne;
    const int64_t fy = int64_t(y) - j * kOne;
    const bool inside = i >= 0 && j >= 0 && i + 1 < src.width && j + 1 < src.height;
    Wide p00{}, p10{}, p01{}, p11{};  // transparent black outside the layer
    if (inside) {
        const Pixel *row0 = &src.At(i, j);
        const Pixel *row1 = &src.At(i, j + 1);
        p00 = WideLanes(row0[0]), p10 = WideLanes(row0[1]);
        p01 = WideLanes(row1[0]), p11 = WideLanes(row1[1]);
    } else {
        if (src.Inside(i, j)) p00 = WideLanes(src.At(i, j));
        if (src.Inside(i + 1, j)) p10 = WideLanes(src.At(i + 1, j));
        if (src.Inside(i, j + 1)) p01 = WideLanes(src.At(i, j + 1));
        if (src.Inside(i + 1, j + 1)) p11 = WideLanes(src.At(i + 1, j + 1));
    }
    const __m128d wx1 = _mm_set1_pd(double(fx)), wx0 = _mm_set1_pd(double(kOne - fx));
    const __m128d wy1 = _mm_set1_pd(double(fy)), wy0 = _mm_set1_pd(double(kOne - fy));
    const Wide s = (p00 * wx0 + p10 * wx1) * wy0 + (p01 * wx0 + p11 * wx1) * wy1;
    // S + 2^31 and its product with 2^-32 are exact, so truncation floors it.
    const __m128d round = _mm_set1_pd(2147483648.0), scale = _mm_set1_pd(1.0 / 4294967296.0);
    StoreWide(_mm_mul_pd(_mm_add_pd(s.ar, round), scale),
              _mm_mul_pd(_mm_add_pd(s.gb, round), scale), out);
}

// Boxes of less than 32 square pixels: S stays below 65535 * 2^37 < 2^53.
inline constexpr uint64_t kWideAreaLimit = uint64_t(1) << 37;

// The direct sum of a small box in doubles: the same S, the same quotient.
// False when the box is too big for it, and nothing written.
template <class Pixel>
REFHOST_HOT bool DirectSumWide(const Source<Pixel> &src, const Box &b, const Span &s, Pixel *out) {
    if (b.area >= kWideAreaLimit) return false;
    const __m128d wl = _mm_set1_pd(double(Overlap(b.left, b.right, s.i0)));
    const __m128d wr = _mm_set1_pd(double(Overlap(b.left, b.right, s.i1)));
    const __m128d whole = _mm_set1_pd(double(kOne));
    Wide sum{_mm_setzero_pd(), _mm_setzero_pd()};
    for (int64_t j = s.j0; j <= s.j1; ++j) {
        const Pixel *line = src.Row(j);
        Wide row = WideLanes(line[s.i0]) * wl;
        if (s.i1 > s.i0) {
            const Wide inner = WideOf(InnerSum(line, s.i0 + 1, s.i1));
            row = row + inner * whole + WideLanes(line[s.i1]) * wr;
        }
        const uint64_t wy = j == s.j0 || j == s.j1 ? Overlap(b.top, b.bottom, j) : uint64_t(kOne);
        sum = sum + row * _mm_set1_pd(double(wy));
    }
    FinishWide(sum, double(b.area), out);
    return true;
}

// One row of such a box, in doubles as DirectSumWide sums it: the ends
// times their overlaps, the pixels between added up as integers, times
// 65536.
template <class Pixel>
REFHOST_HOT Wide BoxRow(const Pixel *line, int64_t i0, int64_t i1, __m128d w0, __m128d wn) {
    Wide row = WideLanes(line[i0]) * w0 + WideLanes(line[i1]) * wn;
    if (i1 > i0 + 1) row = row + WideOf(InnerSum(line, i0 + 1, i1)) * _mm_set1_pd(double(kOne));
    return row;
}

template <class Pixel>
REFHOST_HOT bool Transparent(Pixel *out) {
    *out = Pixel{};
    return true;
}

// The commonest box of a high-quality render: small, wholly inside the
// layer and meeting at least two columns, so that its pixels and their
// overlaps follow from its edges with a few shifts and no clipping. The same
// S as DirectSumWide, and the same rounding; and any box wholly beside the
// layer. False for any other box, and for one that meets more than
// directPixels pixels, which the rule sends to a table.
template <class Pixel>
REFHOST_HOT bool InnerSmallBox(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr,
                               PF_Fixed yr, int64_t directPixels, Pixel *out) {
    // Column by column, then row by row, each side's edges given up as soon
    // as they are used: fewer values at once, fewer of them in memory.
    // A box wholly beside the layer meets no pixel: S = 0, and half the area
    // rounds down. Bent pixels whose source lies off the layer ask for many.
    const int64_t left = int64_t(x) - xr + kHalf;
    const int64_t right = int64_t(x) + xr + kHalf;
    if (left < 0) return right <= 0 && Transparent(out);
    // The edges are not negative: shifts are floors.
    const int64_t i0 = left >> 16, i1 = (right - 1) >> 16;
    if (i1 >= src.width) return i0 >= src.width && Transparent(out);
    if (i1 == i0) return false;
    // The first column's overlap runs to its pixel's far edge, the last's
    // from its pixel's near edge.
    const __m128d w0 = _mm_set1_pd(double((i0 + 1) * kOne - left));
    const __m128d wn = _mm_set1_pd(double(right - i1 * kOne));
    const int64_t top = int64_t(y) - yr + kHalf;
    const int64_t bottom = int64_t(y) + yr + kHalf;
    if (top < 0) return bottom <= 0 && Transparent(out);
    const int64_t j0 = top >> 16, j1 = (bottom - 1) >> 16;
    if (j1 >= src.height) return j0 >= src.height && Transparent(out);
    const uint64_t area = uint64_t(4) * uint64_t(xr) * uint64_t(yr);
    if (area >= kWideAreaLimit || (i1 - i0 + 1) * (j1 - j0 + 1) > directPixels) return false;
    const auto row = [&](int64_t j) { return BoxRow(src.Row(j), i0, i1, w0, wn); };
    // A box one pixel high on whole rows, as an upright axis gives, meets
    // one row only.
    if (j1 == j0) {
        FinishWide(row(j0) * _mm_set1_pd(double(bottom - top)), double(area), out);
        return true;
    }
    Wide sum = row(j0) * _mm_set1_pd(double((j0 + 1) * kOne - top)) +
               row(j1) * _mm_set1_pd(double(bottom - j1 * kOne));
    if (j1 > j0 + 1) {
        Wide whole{_mm_setzero_pd(), _mm_setzero_pd()};
        for (int64_t j = j0 + 1; j < j1; ++j) whole = whole + row(j);
        sum = sum + whole * _mm_set1_pd(double(kOne));
    }
    FinishWide(sum, double(area), out);
    return true;
}

}  // namespace refhost::sampling

#endif

#endif
