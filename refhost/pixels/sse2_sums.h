// The SSE2 paths of area sampling: the half-pixel box, and the small boxes of
// a high-quality render in integer lanes. They form the same S as the integer
// sums of exact_sums.h and round it the same way, so a platform without them
// renders the same bytes.
//
// Private to the sampler (sampling.cpp); present only where the compiler
// targets SSE2 (every x86-64 build).
#ifndef CURVIX_REFHOST_PIXELS_SSE2_SUMS_H
#define CURVIX_REFHOST_PIXELS_SSE2_SUMS_H

#if defined(__SSE2__)

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/effect_api.h"
#include "refhost/pixels/exact_sums.h"
#include "refhost/pixels/hot_path.h"

namespace refhost::sampling {

// Four channels in doubles, two to a register. Every value held in them is
// an integer below 2^53, so each product and sum is exact and the doubles are
// the integers themselves, on every platform that has them.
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

// The half-pixel box as bilinear interpolation (see Bilinear): the same S,
// in doubles.
template <class Pixel>
REFHOST_HOT void BilinearWide(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, Pixel *out) {
    const auto [i, j, fx, fy, inside] = CellOf(src, x, y);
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

// ---- Small boxes ----------------------------------------------------------
//
// The boxes of a high-quality render are a few pixels across and one to
// three rows high. Of a row's pixels only the first and the last can be
// partly covered, so with T the plain sum of the pixels a row meets,
//
//     R = 65536 T - cutFirst * p(first) - cutLast * p(last),
//
// where each cut is the part of its pixel that the box leaves out, below
// 65536: integer weights of 16 bits. The rows then weigh their vertical
// overlaps, S = sum(wy * R), and S is rounded once. Clipped to the layer, the
// same: the outside is transparent black and adds nothing to S, while A stays
// the whole box's.

// Boxes of less than 32 square pixels: S stays below 65535 * 2^37 < 2^53,
// and a box meets at most 33 columns and 33 rows.
inline constexpr uint64_t kSmallBoxArea = uint64_t(1) << 37;

// A row is read eight pixels at a time, so the layer must be that wide.
inline constexpr int64_t kWindow = 8;

// The columns of a box, clipped to the layer, and how a row reads them: the
// windows of eight pixels from first that the box covers whole, then eight
// pixels from start, of which the 32-bit lanes keepLow (the first four) and
// keepHigh (the next four) are all ones for the pixels that count. start
// never lets the window leave the row. The cuts as 16-bit lanes (cutFirst
// four times, then cutLast) for the 8-bit rows, and in doubles for the
// 16-bit ones.
struct Columns {
    int64_t first, last, start, wholeWindows;
    __m128i keepLow, keepHigh, cuts;
    __m128d cutFirst, cutLast;
};

// cutFirst four times, then cutLast, as 16-bit lanes; each below 65536.
REFHOST_HOT __m128i CutLanes(int32_t cutFirst, int32_t cutLast) {
    const __m128i both = _mm_cvtsi32_si128(int32_t(uint32_t(cutFirst) | uint32_t(cutLast) << 16));
    const __m128i pairs = _mm_unpacklo_epi16(both, both);
    return _mm_unpacklo_epi32(pairs, pairs);
}

// left < right, both within [0, 65536 width]: the box's edges on the lattice.
REFHOST_HOT Columns ColumnsOf(int64_t left, int64_t right, int64_t width) {
    Columns c;
    c.first = left >> 16;
    c.last = (right - 1) >> 16;
    c.wholeWindows = (c.last - c.first) / kWindow;
    const int64_t from = c.first + c.wholeWindows * kWindow;
    c.start = std::min(from, width - kWindow);
    const __m128i low = _mm_set1_epi32(int32_t(from - c.start - 1));
    const __m128i high = _mm_set1_epi32(int32_t(c.last + 1 - c.start));
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i next = _mm_setr_epi32(4, 5, 6, 7);
    c.keepLow = _mm_and_si128(_mm_cmpgt_epi32(lanes, low), _mm_cmpgt_epi32(high, lanes));
    c.keepHigh = _mm_and_si128(_mm_cmpgt_epi32(next, low), _mm_cmpgt_epi32(high, next));
    const int32_t cutFirst = int32_t(left - c.first * kOne);
    const int32_t cutLast = int32_t((c.last + 1) * kOne - right);
    c.cuts = CutLanes(cutFirst, cutLast);
    c.cutFirst = _mm_set1_pd(double(cutFirst));
    c.cutLast = _mm_set1_pd(double(cutLast));
    return c;
}

// The same for a box wholly inside a row that holds a window from its first
// pixel on, meeting at most kWindow columns: fewer steps, the same values.
REFHOST_HOT Columns InnerColumnsOf(int64_t left, int64_t right, int64_t first, int64_t last) {
    Columns c;
    c.first = c.start = first;
    c.last = last;
    c.wholeWindows = 0;
    const __m128i count = _mm_set1_epi32(int32_t(last - first + 1));
    c.keepLow = _mm_cmpgt_epi32(count, _mm_setr_epi32(0, 1, 2, 3));
    c.keepHigh = _mm_cmpgt_epi32(count, _mm_setr_epi32(4, 5, 6, 7));
    const int32_t cutFirst = int32_t(left & 0xFFFF);
    const int32_t cutLast = int32_t(-right & 0xFFFF);
    c.cuts = CutLanes(cutFirst, cutLast);
    c.cutFirst = _mm_set1_pd(double(cutFirst));
    c.cutLast = _mm_set1_pd(double(cutLast));
    return c;
}

REFHOST_HOT __m128i Four(const void *pixels) {
    return _mm_loadu_si128(static_cast<const __m128i *>(pixels));
}

// T of one row, as four 32-bit lanes. 8-bit channels add up in 16 bits: at
// most 33 of them.
REFHOST_HOT __m128i PlainSum(const PF_Pixel *line, const Columns &c) {
    const __m128i zero = _mm_setzero_si128();
    const auto add = [zero](__m128i sum, __m128i four) {
        return _mm_add_epi16(
            sum, _mm_add_epi16(_mm_unpacklo_epi8(four, zero), _mm_unpackhi_epi8(four, zero)));
    };
    __m128i sum = add(add(zero, _mm_and_si128(Four(line + c.start), c.keepLow)),
                      _mm_and_si128(Four(line + c.start + 4), c.keepHigh));
    for (int64_t k = 0, i = c.first; k < c.wholeWindows; ++k, i += kWindow) {
        sum = add(add(sum, Four(line + i)), Four(line + i + 4));
    }
    // The even pixels' lanes beside the odd ones', folded onto one pixel's.
    return _mm_unpacklo_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), zero);
}

// 16-bit channels in 32 bits; the lanes (k, k, k + 1, k + 1) of a keep mask
// are the four channels of each of two pixels.
REFHOST_HOT __m128i PlainSum(const PF_Pixel16 *line, const Columns &c) {
    const __m128i zero = _mm_setzero_si128();
    const auto add = [zero](__m128i sum, __m128i two) {
        return _mm_add_epi32(
            sum, _mm_add_epi32(_mm_unpacklo_epi16(two, zero), _mm_unpackhi_epi16(two, zero)));
    };
    const PF_Pixel16 *window = line + c.start;
    __m128i sum = add(zero, _mm_and_si128(Four(window), _mm_unpacklo_epi32(c.keepLow, c.keepLow)));
    sum = add(sum, _mm_and_si128(Four(window + 2), _mm_unpackhi_epi32(c.keepLow, c.keepLow)));
    sum = add(sum, _mm_and_si128(Four(window + 4), _mm_unpacklo_epi32(c.keepHigh, c.keepHigh)));
    sum = add(sum, _mm_and_si128(Four(window + 6), _mm_unpackhi_epi32(c.keepHigh, c.keepHigh)));
    for (int64_t k = 0, i = c.first; k < c.wholeWindows; ++k, i += kWindow) {
        for (int64_t n = 0; n < kWindow; n += 2) sum = add(sum, Four(line + i + n));
    }
    return sum;
}

// R of one row. 8 bits: T < 33 * 255, so 65536 T and R stay below 2^31, in
// integers to the end, the cut pixels times their cuts formed as 16 x 16-bit
// products.
REFHOST_HOT Wide RowSum(const PF_Pixel *line, const Columns &c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i plain = PlainSum(line, c);
    int32_t first, last;
    std::memcpy(&first, line + c.first, sizeof first);
    std::memcpy(&last, line + c.last, sizeof last);
    const __m128i ends = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(last)), zero);
    const __m128i low = _mm_mullo_epi16(ends, c.cuts), high = _mm_mulhi_epu16(ends, c.cuts);
    const __m128i cut = _mm_add_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
    return WideOf(_mm_sub_epi32(_mm_slli_epi32(plain, 16), cut));
}

// 16 bits: 65536 T reaches 2^38, so R is formed in doubles, exactly.
REFHOST_HOT Wide RowSum(const PF_Pixel16 *line, const Columns &c) {
    const Wide plain = WideOf(PlainSum(line, c));
    const __m128d whole = _mm_set1_pd(double(kOne));
    const Wide first = WideLanes(line[c.first]), last = WideLanes(line[c.last]);
    const auto row = [&](__m128d t, __m128d f, __m128d l) {
        return _mm_sub_pd(_mm_mul_pd(t, whole),
                          _mm_add_pd(_mm_mul_pd(f, c.cutFirst), _mm_mul_pd(l, c.cutLast)));
    };
    return Wide{row(plain.ar, first.ar, last.ar), row(plain.gb, first.gb, last.gb)};
}

// floor(S / A + 1/2) as the truncation of (S + A/2 + 1/2) / A, with 1 / A
// formed once: (S + A/2 + 1/2) / A lies at least 1 / (2A) from every integer,
// and the product's error, below K 2^-52 for quotients below K, is less than
// that for K = 256 and A < 2^43, and for K = 65536 (a 16-bit world may hold
// channels above 32768, which a module left there) and A < 2^34. Beyond that,
// the quotient itself: A < 2^37 keeps the correctly rounded quotient of two
// integers below 2^53 off every integer it is not, so its floor is the true
// one. For one row, S = H R and A = W H with W = 2 xr, and so R and W serve.
inline constexpr uint64_t kReciprocalArea16 = uint64_t(1) << 34;

template <class Pixel>
REFHOST_HOT void Rounded(const Wide &s, uint64_t area, Pixel *out) {
    const double a = double(int64_t(area));
    if constexpr (std::is_same_v<Pixel, PF_Pixel16>) {
        if (area >= kReciprocalArea16) {
            const __m128d half = _mm_set1_pd(a * 0.5), whole = _mm_set1_pd(a);
            StoreWide(_mm_div_pd(_mm_add_pd(s.ar, half), whole),
                      _mm_div_pd(_mm_add_pd(s.gb, half), whole), out);
            return;
        }
    }
    const __m128d offset = _mm_set1_pd(a * 0.5 + 0.5), inverse = _mm_set1_pd(1.0 / a);
    StoreWide(_mm_mul_pd(_mm_add_pd(s.ar, offset), inverse),
              _mm_mul_pd(_mm_add_pd(s.gb, offset), inverse), out);
}

// The rows [j0, j1] of a box, between its upper and lower edges: S, rounded.
template <class Pixel>
REFHOST_HOT void RoundedRows(const Source<Pixel> &src, const Columns &c, int64_t upper,
                             int64_t lower, uint64_t area, Pixel *out) {
    const int64_t j0 = upper >> 16, j1 = (lower - 1) >> 16;
    const auto weighted = [&](int64_t j, int64_t overlap) {
        return RowSum(src.Row(j), c) * _mm_set1_pd(double(overlap));
    };
    if (j1 == j0) {
        Rounded(weighted(j0, lower - upper), area, out);
        return;
    }
    Wide sum = weighted(j0, (j0 + 1) * kOne - upper) + weighted(j1, lower - j1 * kOne);
    for (int64_t j = j0 + 1; j < j1; ++j) sum = sum + weighted(j, kOne);
    Rounded(sum, area, out);
}

template <class Pixel>
REFHOST_HOT bool Transparent(Pixel *out) {
    *out = Pixel{};
    return true;
}

// The commonest box of a high-quality render: wholly inside the layer, at
// most kWindow columns, which a window from its first column holds; and any
// box wholly beside the layer. The same S as DirectSum, and the same
// rounding. False for any other box, and for one that meets more than
// directPixels pixels, which the rule sends to a table.
template <class Pixel>
REFHOST_HOT bool InnerBox(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr,
                          PF_Fixed yr, int64_t directPixels, Pixel *out) {
    // A box wholly beside the layer meets no pixel: S = 0, and half the area
    // rounds down. Bent pixels whose source lies off the layer ask for many.
    const int64_t left = int64_t(x) - xr + kHalf, right = int64_t(x) + xr + kHalf;
    const int64_t top = int64_t(y) - yr + kHalf, bottom = int64_t(y) + yr + kHalf;
    if (right <= 0 || bottom <= 0) return Transparent(out);
    const int64_t first = left >> 16, last = (right - 1) >> 16;
    const int64_t j0 = top >> 16, j1 = (bottom - 1) >> 16;
    if (first >= src.width || j0 >= src.height) return Transparent(out);
    // Shifts are floors, so a negative edge gives a negative pixel, and an
    // unsigned comparison refuses it with the far side.
    if (uint64_t(first) >= uint64_t(src.windows) || uint64_t(j0) > uint64_t(j1) ||
        j1 >= src.height || last - first >= kWindow ||
        (last - first + 1) * (j1 - j0 + 1) > directPixels) {
        return false;
    }
    const Columns c = InnerColumnsOf(left, right, first, last);
    // A box one pixel high on whole rows, as an upright axis gives, meets one
    // row only.
    if (j1 == j0) {
        const Wide r = RowSum(src.Row(j0), c);
        const __m128d offset = _mm_set1_pd(double(xr) + 0.5);
        const __m128d inverse = _mm_set1_pd(1.0 / double(2 * int64_t(xr)));
        StoreWide(_mm_mul_pd(_mm_add_pd(r.ar, offset), inverse),
                  _mm_mul_pd(_mm_add_pd(r.gb, offset), inverse), out);
        return true;
    }
    const uint64_t area = uint64_t(4) * uint64_t(xr) * uint64_t(yr);
    if (area >= kSmallBoxArea) return false;
    RoundedRows(src, c, top, bottom, area, out);
    return true;
}

// Any other box of less than kSmallBoxArea, clipped to the layer, on a layer
// at least kWindow pixels wide: the same S as DirectSum, and the same
// rounding. False for any other box, and for one that meets more than
// directPixels pixels.
template <class Pixel>
REFHOST_HOT bool SmallBox(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr,
                          PF_Fixed yr, int64_t directPixels, Pixel *out) {
    const int64_t width = src.width * kOne, height = src.height * kOne;
    const int64_t left = int64_t(x) - xr + kHalf, right = int64_t(x) + xr + kHalf;
    const int64_t top = int64_t(y) - yr + kHalf, bottom = int64_t(y) + yr + kHalf;
    if (right <= 0 || left >= width || bottom <= 0 || top >= height) return Transparent(out);
    const uint64_t area = uint64_t(4) * uint64_t(xr) * uint64_t(yr);
    if (area >= kSmallBoxArea || src.width < kWindow) return false;
    const int64_t upper = std::max<int64_t>(top, 0), lower = std::min(bottom, height);
    const Columns c = ColumnsOf(std::max<int64_t>(left, 0), std::min(right, width), src.width);
    if ((c.last - c.first + 1) * (((lower - 1) >> 16) - (upper >> 16) + 1) > directPixels) {
        return false;
    }
    RoundedRows(src, c, upper, lower, area, out);
    return true;
}

}  // namespace refhost::sampling

#endif

#endif
