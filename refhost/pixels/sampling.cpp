// Area sampling of a layer at 16.16 positions.
//
// Coordinates: layer pixel (i, j) is the unit square centred on (i, j), so a
// sample at integer coordinates hits one pixel exactly and the layer covers
// [-0.5, width - 0.5] x [-0.5, height - 0.5].
//
// Every path computes the same exact integer: the box's overlap with each
// pixel is a whole number of 1/65536 pixel steps per axis, so the weighted sum
// S = sum(wx * wy * p) and the box area A = 2rx * 2ry (in 1/65536 steps
// squared) are integers, and the result is floor(S / A + 1/2). Radii reach
// 2^31 - 1, so A < 2^64, and S <= 65535 * A < 2^80. Boxes that meet few
// pixels of the layer keep S below 2^63 and are summed in 64 bits; wider ones
// in 128. The bilinear fast path, the direct sums and the running-sum tables
// differ only in how they reach S, so they agree bit for bit, on every
// platform.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "refhost/pixels/pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every helper below runs once or more per sample; left to itself the
// compiler keeps several out of line and passes their sums through memory.
#if defined(__GNUC__)
#define REFHOST_HOT inline __attribute__((always_inline))
#define REFHOST_APART __attribute__((noinline))
#else
#define REFHOST_HOT inline
#define REFHOST_APART
#endif

namespace refhost {
namespace {

constexpr int64_t kOne = 65536;  // one pixel in 16.16
constexpr int64_t kHalf = 32768;
constexpr PF_Fixed kMinRadius = 0x8000;  // half a pixel; smaller radii are raised to it
// Work units of the table's build, shared by whichever threads need it.
constexpr A_long kTableRowsPerUnit = 32;
constexpr A_long kTableColumnsPerUnit = 64;

// floor(v / 65536) without relying on how a negative number shifts; exact for
// |v| < 2^62, far beyond any 16.16 value plus a radius.
REFHOST_HOT int64_t FloorPixels(int64_t v) {
    return int64_t((uint64_t(v) + (uint64_t(1) << 62)) >> 16) - (int64_t(1) << 46);
}

REFHOST_HOT PF_Fixed RaisedRadius(PF_Fixed r) {
    return std::max(r, kMinRadius);
}

// Four channels, alpha first: as 32-bit values of one pixel or of a sum of
// pixels, and as 64-bit or 128-bit weighted sums. Plain named fields: the
// compilers keep them in registers, which beats their SIMD for this shape of
// work. Unsigned, so wrapping is exact modulo 2^N, which the tables rely on.
template <class T>
struct Lanes4 {
    T a = 0, r = 0, g = 0, b = 0;

    Lanes4 &operator+=(const Lanes4 &o) {
        a += o.a, r += o.r, g += o.g, b += o.b;
        return *this;
    }
    Lanes4 &operator-=(const Lanes4 &o) {
        a -= o.a, r -= o.r, g -= o.g, b -= o.b;
        return *this;
    }
};

template <class T>
REFHOST_HOT Lanes4<T> operator+(Lanes4<T> x, const Lanes4<T> &y) {
    return x += y;
}
template <class T>
REFHOST_HOT Lanes4<T> operator-(Lanes4<T> x, const Lanes4<T> &y) {
    return x -= y;
}

__extension__ typedef unsigned __int128 uint128;

using Quad = Lanes4<uint32_t>;
using Sum4 = Lanes4<uint64_t>;
using Sum128 = Lanes4<uint128>;

// The lanes of one type, each times w in the (wider or equal) type U.
template <class U, class T>
REFHOST_HOT Lanes4<U> Widened(const Lanes4<T> &v, U w) {
    return Lanes4<U>{U(v.a) * w, U(v.r) * w, U(v.g) * w, U(v.b) * w};
}

// One factor is a channel or a sum of at most 65536 channels, the other a
// weight; wherever this is used the product stays below 2^64.
REFHOST_HOT Sum4 Widen(const Quad &v, uint64_t w) {
    return Widened<uint64_t>(v, w);
}
REFHOST_HOT Sum4 Scaled(const Sum4 &s, uint64_t w) {
    return Widened<uint64_t>(s, w);
}
template <class T>
REFHOST_HOT Lanes4<T> Shifted(const Lanes4<T> &s, int n) {
    return Lanes4<T>{s.a << n, s.r << n, s.g << n, s.b << n};
}

template <class Pixel>
struct PixelTraits;

template <>
struct PixelTraits<PF_Pixel> {
    using Channel = A_u_char;
    static constexpr uint32_t kMax = 255;
};

template <>
struct PixelTraits<PF_Pixel16> {
    using Channel = A_u_short;
    static constexpr uint32_t kMax = PF_MAX_CHAN16;
};

template <class Pixel>
struct Source {
    const uint8_t *data = nullptr;
    ptrdiff_t rowbytes = 0;
    int64_t width = 0;
    int64_t height = 0;

    Source() = default;
    explicit Source(const PF_EffectWorld &w)
        : data(static_cast<const uint8_t *>(w.data)), rowbytes(w.rowbytes) {
        if (data != nullptr && w.width > 0 && w.height > 0) {
            width = w.width;
            height = w.height;
        }
    }
    // A negative index is a large unsigned one, outside as well.
    bool Inside(int64_t i, int64_t j) const {
        return uint64_t(i) < uint64_t(width) && uint64_t(j) < uint64_t(height);
    }
    const Pixel *Row(int64_t j) const {
        return reinterpret_cast<const Pixel *>(data + ptrdiff_t(j) * rowbytes);
    }
    const Pixel &At(int64_t i, int64_t j) const { return Row(j)[i]; }
};

template <class Pixel>
REFHOST_HOT Quad Lanes(const Pixel &p) {
    return Quad{p.alpha, p.red, p.green, p.blue};
}

template <class Pixel>
REFHOST_HOT void Store(uint64_t a, uint64_t r, uint64_t g, uint64_t b, Pixel *out) {
    using T = PixelTraits<Pixel>;
    using C = typename T::Channel;
    *out = Pixel{C(std::min<uint64_t>(a, T::kMax)), C(std::min<uint64_t>(r, T::kMax)),
                 C(std::min<uint64_t>(g, T::kMax)), C(std::min<uint64_t>(b, T::kMax))};
}

// floor(s / area + 1/2), the same area for all four channels, for areas up
// to kNarrowArea. area is a multiple of 4, so adding half of it is exact, and
// s + area / 2 < 65535.5 * area < 2^64. The quotient is estimated in double,
// which is off by far less than one, and put right by its remainder, which
// makes it exact whatever the rounding: one floating-point division per
// sample instead of four integer ones.
constexpr uint64_t kNarrowArea = uint64_t(1) << 48;

struct Divider {
    uint64_t area, half;
    double inverse;

    // area < 2^49: the signed conversion is exact and quicker than the unsigned.
    explicit Divider(uint64_t a) : area(a), half(a / 2), inverse(1.0 / double(int64_t(a))) {}

    uint64_t RoundedQuotient(uint64_t s) const {
        const uint64_t n = s + half;
        // Only channels far above their range get near 2^63; divide those.
        if (n >> 62) return n / area;
        uint64_t q = uint64_t(int64_t(double(int64_t(n)) * inverse));
        uint64_t rest = n - q * area;  // modulo 2^64: the top bit set means q is one too big
        while (rest >> 63) {
            --q;
            rest += area;
        }
        while (rest >= area) {
            ++q;
            rest -= area;
        }
        return q;
    }
};

// The same for any area below 2^64 and s <= 65535 * area, in 128 bits: the
// quotient is at most 65535, so its estimate in double is off by at most one
// or two, which the remainder puts right.
struct WideDivider {
    uint128 area, half;
    double inverse;

    explicit WideDivider(uint64_t a) : area(a), half(a / 2), inverse(1.0 / double(a)) {}

    uint64_t RoundedQuotient(uint128 s) const {
        const uint128 n = s + half;
        uint64_t q = uint64_t(double(n) * inverse);
        uint128 product = uint128(q) * area;
        while (product > n) {
            --q;
            product -= area;
        }
        while (n - product >= area) {
            ++q;
            product += area;
        }
        return q;
    }
};

template <class Pixel>
REFHOST_HOT void Finish(const Sum128 &s, uint64_t area, Pixel *out) {
    const WideDivider d(area);
    Store(d.RoundedQuotient(s.a), d.RoundedQuotient(s.r), d.RoundedQuotient(s.g),
          d.RoundedQuotient(s.b), out);
}

template <class Pixel>
REFHOST_HOT void Finish(const Sum4 &s, uint64_t area, Pixel *out) {
    if (area > kNarrowArea) {
        Finish(Sum128{s.a, s.r, s.g, s.b}, area, out);
        return;
    }
    const Divider d(area);
    Store(d.RoundedQuotient(s.a), d.RoundedQuotient(s.r), d.RoundedQuotient(s.g),
          d.RoundedQuotient(s.b), out);
}

template <class Pixel>
REFHOST_HOT void Nearest(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, Pixel *out) {
    const int64_t i = FloorPixels(int64_t(x) + kHalf);
    const int64_t j = FloorPixels(int64_t(y) + kHalf);
    *out = src.Inside(i, j) ? src.At(i, j) : Pixel{};
}

#if defined(__SSE2__)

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

#endif

// The half-pixel box: a one-pixel square whose corners sit in four pixels, so
// the overlaps are the bilinear weights, with A = 2^32 and the same S as the
// general box.
template <class Pixel>
REFHOST_HOT void Bilinear(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, Pixel *out) {
    const int64_t i = FloorPixels(x);
    const int64_t j = FloorPixels(y);
    const int64_t fx = int64_t(x) - i * kOne;
    const int64_t fy = int64_t(y) - j * kOne;
    const bool inside = i >= 0 && j >= 0 && i + 1 < src.width && j + 1 < src.height;
#if defined(__SSE2__)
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
#else
    const uint64_t wx[2] = {uint64_t(kOne - fx), uint64_t(fx)};
    const uint64_t wy[2] = {uint64_t(kOne - fy), uint64_t(fy)};
    Sum4 s;
    for (int dj = 0; dj < 2; ++dj) {
        for (int di = 0; di < 2; ++di) {
            if (inside || src.Inside(i + di, j + dj)) {
                s += Widen(Lanes(src.At(i + di, j + dj)), wx[di] * wy[dj]);
            }
        }
    }
    constexpr uint64_t kRound = uint64_t(1) << 31;
    Store((s.a + kRound) >> 32, (s.r + kRound) >> 32, (s.g + kRound) >> 32, (s.b + kRound) >> 32,
          out);
#endif
}

// The box in lattice units: pixel i spans [i, i + 1) * 65536, so a box edge at
// layer position e lies at e + 0.5 pixel.
struct Box {
    int64_t left, right, top, bottom;  // 16.16 lattice positions of the edges
    uint64_t area;                     // 2rx * 2ry, in (1/65536 pixel)^2

    Box(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr)
        : left(int64_t(x) - xr + kHalf),
          right(int64_t(x) + xr + kHalf),
          top(int64_t(y) - yr + kHalf),
          bottom(int64_t(y) + yr + kHalf),
          area(uint64_t(4) * uint64_t(xr) * uint64_t(yr)) {}
};

// The pixels a box overlaps, clipped to the layer: [i0, i1] x [j0, j1].
struct Span {
    int64_t i0, i1, j0, j1;
    bool Empty() const { return i0 > i1 || j0 > j1; }
    int64_t Pixels() const { return Empty() ? 0 : (i1 - i0 + 1) * (j1 - j0 + 1); }
};

REFHOST_HOT Span Covered(const Box &b, int64_t width, int64_t height) {
    return Span{std::max<int64_t>(FloorPixels(b.left), 0),
                std::min<int64_t>(FloorPixels(b.right - 1), width - 1),
                std::max<int64_t>(FloorPixels(b.top), 0),
                std::min<int64_t>(FloorPixels(b.bottom - 1), height - 1)};
}

// Overlap of [lo, hi) with pixel k's [k, k + 1) * 65536.
REFHOST_HOT uint64_t Overlap(int64_t lo, int64_t hi, int64_t k) {
    return uint64_t(std::min(hi, (k + 1) * kOne) - std::max(lo, k * kOne));
}

// One row of the box: only its first and last pixel can be partly covered;
// those between weigh a whole 65536 each, and at most kDirectSum64Pixels of
// them of at most 65535 add up in 32 bits.
template <class Pixel>
REFHOST_HOT Sum4 RowSum(const Pixel *line, int64_t i0, int64_t i1, uint64_t w0, uint64_t w1) {
    Sum4 row = Widen(Lanes(line[i0]), w0);
    if (i0 == i1) return row;
    Quad inner;
    for (int64_t i = i0 + 1; i < i1; ++i) inner += Lanes(line[i]);
    row += Widen(Lanes(line[i1]), w1);
    row += Widen(inner, uint64_t(kOne));
    return row;
}

// Every overlapped pixel, weighted: the cost grows with the part of the layer
// the box meets, so this serves boxes that meet at most kDirectSum64Pixels,
// for which S < 2^15 * 2^32 * 65535 < 2^63. The rows between the first and
// the last weigh 65536 each too.
constexpr int64_t kDirectSum64Pixels = int64_t(1) << 15;

template <class Pixel>
REFHOST_HOT Sum4 DirectSum(const Source<Pixel> &src, const Box &b, const Span &s) {
    const uint64_t wl = Overlap(b.left, b.right, s.i0);
    const uint64_t wr = Overlap(b.left, b.right, s.i1);
    const Sum4 first = RowSum(src.Row(s.j0), s.i0, s.i1, wl, wr);
    Sum4 sum = Scaled(first, Overlap(b.top, b.bottom, s.j0));
    if (s.j1 == s.j0) return sum;
    Sum4 inner;
    for (int64_t j = s.j0 + 1; j < s.j1; ++j) inner += RowSum(src.Row(j), s.i0, s.i1, wl, wr);
    const Sum4 last = RowSum(src.Row(s.j1), s.i0, s.i1, wl, wr);
    sum += Scaled(last, Overlap(b.top, b.bottom, s.j1));
    sum += Shifted(inner, 16);
    return sum;
}

// The same for a box that meets more of the layer, when no table answers it:
// each row in 64 bits (a row of fewer than 2^32 pixels of at most 65535,
// each weighing at most 65536), the rows together in 128.
template <class Pixel>
Sum128 DirectSumLarge(const Source<Pixel> &src, const Box &b, const Span &s) {
    const uint64_t wl = Overlap(b.left, b.right, s.i0);
    const uint64_t wr = Overlap(b.left, b.right, s.i1);
    Sum128 sum;
    for (int64_t j = s.j0; j <= s.j1; ++j) {
        const Pixel *line = src.Row(j);
        Sum4 row = Widen(Lanes(line[s.i0]), wl);
        if (s.i1 > s.i0) {
            Sum4 inner;
            for (int64_t i = s.i0 + 1; i < s.i1; ++i) {
                const Quad p = Lanes(line[i]);
                inner += Sum4{p.a, p.r, p.g, p.b};
            }
            row += Widen(Lanes(line[s.i1]), wr);
            row += Shifted(inner, 16);
        }
        sum += Widened<uint128>(row, uint128(Overlap(b.top, b.bottom, j)));
    }
    return sum;
}

// Boxes of less than 32 square pixels: S stays below 65535 * 2^37 < 2^53.
[[maybe_unused]] constexpr uint64_t kWideAreaLimit = uint64_t(1) << 37;

// The direct sum of a small box in doubles: the same S, the same quotient.
// False when the box is too big for it, and nothing written.
template <class Pixel>
REFHOST_HOT bool DirectSumWide(const Source<Pixel> &src, const Box &b, const Span &s, Pixel *out) {
#if defined(__SSE2__)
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
#else
    (void)src, (void)b, (void)s, (void)out;
    return false;
#endif
}

#if defined(__SSE2__)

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

#endif

// ---- The running-sum tables -----------------------------------------------
//
// G(a, b), for lattice points 0 <= a <= width and 0 <= b <= height, is the sum
// of pixels (i, j) with i < a and j < b, per channel, kept modulo 2^32 in the
// narrow table and modulo 2^64 in the wide one. Read at clamped lattice
// points it is the table of the layer extended by transparent black, so boxes
// hanging off the layer need no special case.
//
// The integral of the layer over [0, u] x [0, v] is G interpolated bilinearly
// at (u, v); S is that integral at the box's four corners, combined. Grouped
// as below, every bracket is a sum over pixels the box meets: the box's whole
// pixels, its edge strips and its corner pixels. A bracket is true in 32 bits
// when it sums at most 65536 pixels of at most 65535, and also when the whole
// layer sums to less than 2^32 (8-bit layers of up to 16843009 pixels); it is
// always true in 64 bits. The rest is exact unsigned arithmetic whose total
// is S: in 64 bits where S < 2^64, that is for the narrow table, in 128 for
// the wide one.

// The bytes come as a world's do, in large pages where the system has them
// and from the mappings given back before: a table is as large as a frame,
// and its build would otherwise spend much of its time in the system's page
// faults, which do not spread over threads. The build writes every entry, so
// the bytes need no clearing.
template <class T>
struct SampleTable {
    int64_t width = 0;
    int64_t height = 0;
    int64_t stride = 0;  // T per lattice row
    int64_t bands = 0;   // column bands of the build
    PageBuffer storage;
    T *sums = nullptr;
    Lanes4<T> *bandStarts = nullptr;  // per row: the sums left of each band

    // False, and nothing held, when the system has no room for it.
    bool Allocate(int64_t points, int64_t starts) {
        const size_t sumBytes = size_t(points) * 4 * sizeof(T);
        try {
            storage = PageBuffer(sumBytes + size_t(starts) * sizeof(Lanes4<T>),
                                 PageBuffer::Contents::Any);
        } catch (const std::bad_alloc &) {
            return false;
        }
        sums = reinterpret_cast<T *>(storage.data());
        bandStarts = reinterpret_cast<Lanes4<T> *>(storage.data() + sumBytes);
        return true;
    }

    T *At(int64_t a, int64_t b) { return &sums[size_t(b * stride + a * 4)]; }
    Lanes4<T> Load(int64_t a, int64_t b) const {
        const T *p = &sums[size_t(b * stride + a * 4)];
        return Lanes4<T>{p[0], p[1], p[2], p[3]};
    }
};

// What a built table holds: four T a lattice point, and the band starts.
template <class T>
int64_t TableBytesOf(const SampleTable<T> &t) {
    return (t.width + 1) * (t.height + 1) * 4 * int64_t(sizeof(T)) +
           t.height * (t.bands + 1) * int64_t(sizeof(Lanes4<T>));
}

template <class T, class Pixel>
REFHOST_HOT Lanes4<T> LanesOf(const Pixel &p) {
    return Lanes4<T>{p.alpha, p.red, p.green, p.blue};
}

// A table is built in two passes of independent units, so that every thread
// that needs it can take a share. First, for each row, the sum of the row's
// pixels left of each column band; then, band by band, the running sums down
// the rows, each lattice row from the one above it while that is still in
// cache. The layer is read twice and the table written once.
template <class T, class Pixel>
void SumBandStarts(SampleTable<T> &t, const Source<Pixel> &src, int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
        const Pixel *line = src.Row(j);
        Lanes4<T> *starts = &t.bandStarts[size_t(j * (t.bands + 1))];
        starts[0] = Lanes4<T>{};
        for (int64_t band = 0; band < t.bands; ++band) {
            Lanes4<T> run = starts[band];
            const int64_t end = std::min<int64_t>((band + 1) * kTableColumnsPerUnit, t.width);
            for (int64_t i = band * kTableColumnsPerUnit; i < end; ++i) run += LanesOf<T>(line[i]);
            starts[band + 1] = run;
        }
    }
}

template <class T, class Pixel>
void SumBandDown(SampleTable<T> &t, const Source<Pixel> &src, int64_t band) {
    const int64_t i0 = band * kTableColumnsPerUnit;
    const int64_t i1 = std::min<int64_t>(i0 + kTableColumnsPerUnit, t.width);
    // Lattice row 0 and column 0 are zero; this band owns lattice columns
    // i0 + 1 ... i1, and the first band column 0 as well.
    const int64_t a0 = band == 0 ? 0 : i0 + 1;
    std::fill(t.At(a0, 0), t.At(i1 + 1, 0), T(0));
    for (int64_t j = 0; j < t.height; ++j) {
        const Pixel *line = src.Row(j);
        const T *above = t.At(0, j);
        T *here = t.At(0, j + 1);
        if (band == 0) std::fill(here, here + 4, T(0));
        Lanes4<T> run = t.bandStarts[size_t(j * (t.bands + 1) + band)];
        for (int64_t i = i0; i < i1; ++i) {
            run += LanesOf<T>(line[i]);
            const size_t k = size_t(4 * (i + 1));
            here[k] = above[k] + run.a;
            here[k + 1] = above[k + 1] + run.r;
            here[k + 2] = above[k + 2] + run.g;
            here[k + 3] = above[k + 3] + run.b;
        }
    }
}

// One corner coordinate: its two clamped lattice points and the fraction
// between them, in 1/65536.
struct Corner {
    int64_t p0, p1;
    uint64_t f;
};

REFHOST_HOT Corner LatticeCorner(int64_t pos, int64_t limit) {
    const int64_t k = FloorPixels(pos);
    return Corner{std::min(std::max<int64_t>(k, 0), limit),
                  std::min(std::max<int64_t>(k + 1, 0), limit), uint64_t(pos - k * kOne)};
}

// S from a table of T, in sums of U: uint32_t into uint64_t for the narrow
// table, uint64_t into uint128 for the wide one.
template <class U, class T>
REFHOST_HOT Lanes4<U> TableSum(const SampleTable<T> &t, const Box &box) {
    const Corner l = LatticeCorner(box.left, t.width);
    const Corner r = LatticeCorner(box.right, t.width);
    const Corner top = LatticeCorner(box.top, t.height);
    const Corner bot = LatticeCorner(box.bottom, t.height);

    using L = Lanes4<T>;
    const L l0t0 = t.Load(l.p0, top.p0), l1t0 = t.Load(l.p1, top.p0);
    const L r0t0 = t.Load(r.p0, top.p0), r1t0 = t.Load(r.p1, top.p0);
    const L l0t1 = t.Load(l.p0, top.p1), l1t1 = t.Load(l.p1, top.p1);
    const L r0t1 = t.Load(r.p0, top.p1), r1t1 = t.Load(r.p1, top.p1);
    const L l0b0 = t.Load(l.p0, bot.p0), l1b0 = t.Load(l.p1, bot.p0);
    const L r0b0 = t.Load(r.p0, bot.p0), r1b0 = t.Load(r.p1, bot.p0);
    const L l0b1 = t.Load(l.p0, bot.p1), l1b1 = t.Load(l.p1, bot.p1);
    const L r0b1 = t.Load(r.p0, bot.p1), r1b1 = t.Load(r.p1, bot.p1);

    // The brackets: sums over the box's whole pixels, its edge strips and its
    // corner pixels, each true to the last unit in T.
    const L inner = r0b0 - l0b0 - r0t0 + l0t0;
    const L colR = (r1b0 - r0b0) - (r1t0 - r0t0);
    const L colL = (l1b0 - l0b0) - (l1t0 - l0t0);
    const L rowB = (r0b1 - r0b0) - (l0b1 - l0b0);
    const L rowT = (r0t1 - r0t0) - (l0t1 - l0t0);
    const L pRB = r1b1 - r1b0 - r0b1 + r0b0;
    const L pLB = l1b1 - l1b0 - l0b1 + l0b0;
    const L pRT = r1t1 - r1t0 - r0t1 + r0t0;
    const L pLT = l1t1 - l1t0 - l0t1 + l0t0;

    Lanes4<U> edges = Widened<U>(colR, U(r.f));
    edges -= Widened<U>(colL, U(l.f));
    edges += Widened<U>(rowB, U(bot.f));
    edges -= Widened<U>(rowT, U(top.f));
    Lanes4<U> s = Shifted(Widened<U>(inner, U(1)), 32);
    s += Shifted(edges, 16);
    s += Widened<U>(pRB, U(r.f * bot.f));
    s -= Widened<U>(pLB, U(l.f * bot.f));
    s -= Widened<U>(pRT, U(r.f * top.f));
    s += Widened<U>(pLT, U(l.f * top.f));
    return s;
}

// One table of a world, built on first need, helped by every thread that
// needs it meanwhile, or found to be unavailable (too large for the limit,
// or no memory), once and for all.
template <class T>
struct LazyTable {
    enum : int { kPending, kReady, kUnavailable };

    std::once_flag allocated;
    SampleTable<T> table;
    std::atomic<int> status{kPending};
    std::atomic<int64_t> nextUnit{0};
    std::atomic<int64_t> doneUnits{0};
    int64_t rowUnits = 0;
    int64_t columnUnits = 0;
    std::mutex mutex;
    std::condition_variable progressed;

    bool Ready() const { return status.load() == kReady; }

    template <class Pred>
    void WaitFor(Pred pred) {
        if (pred()) return;
        std::unique_lock<std::mutex> lock(mutex);
        progressed.wait(lock, pred);
    }

    void FinishUnit() {
        const int64_t done = doneUnits.fetch_add(1) + 1;
        if (done == rowUnits + columnUnits) status.store(kReady);
        if (done == rowUnits || done == rowUnits + columnUnits) {
            std::lock_guard<std::mutex> lock(mutex);
            progressed.notify_all();
        }
    }

    template <class Pixel>
    void BuildUnit(const Source<Pixel> &src, int64_t unit) {
        if (unit < rowUnits) {
            const int64_t j0 = unit * kTableRowsPerUnit;
            SumBandStarts(table, src, j0, std::min<int64_t>(j0 + kTableRowsPerUnit, table.height));
        } else {
            // Running down a band needs every row's start of that band.
            WaitFor([&] { return doneUnits.load() >= rowUnits; });
            SumBandDown(table, src, unit - rowUnits);
        }
        FinishUnit();
    }

    template <class Pixel>
    void BuildUnits(const Source<Pixel> &src) {
        for (;;) {
            const int64_t unit = nextUnit.fetch_add(1);
            if (unit >= rowUnits + columnUnits) return;
            BuildUnit(src, unit);
        }
    }

    // Whoever needs the table while it is being built helps build it, and
    // the thread that starts it brings up to buildThreads - 1 helpers: the
    // first box that needs it may come from one row of the render, and the
    // render's other threads would then wait for one thread to sum the layer.
    template <class Pixel>
    const SampleTable<T> *Get(const Source<Pixel> &src, int64_t maxPoints, int buildThreads) {
        const int now = status.load();
        if (now == kReady) return &table;
        if (now == kUnavailable) return nullptr;
        bool started = false;
        std::call_once(allocated, [&] {
            const int64_t points = (src.width + 1) * (src.height + 1);
            if (src.width == 0 || points > maxPoints) {
                status.store(kUnavailable);
                return;
            }
            const int64_t bands = (src.width + kTableColumnsPerUnit - 1) / kTableColumnsPerUnit;
            if (!table.Allocate(points, src.height * (bands + 1))) {
                status.store(kUnavailable);
                return;
            }
            table.width = src.width;
            table.height = src.height;
            table.stride = (src.width + 1) * 4;
            table.bands = bands;
            rowUnits = (src.height + kTableRowsPerUnit - 1) / kTableRowsPerUnit;
            columnUnits = bands;
            started = true;
        });
        if (status.load() == kUnavailable) return nullptr;
        std::vector<std::thread> helpers;
#if defined(__EMSCRIPTEN_PTHREADS__)
        // A WebAssembly thread started from one of the render's threads is
        // started by the main thread, which meanwhile waits for the render:
        // there the render's own threads build the table, none other.
        buildThreads = 1;
#endif
        if (started) {
            const int64_t wanted = std::min<int64_t>(buildThreads, rowUnits + columnUnits) - 1;
            try {
                for (int64_t k = 0; k < wanted; ++k)
                    helpers.emplace_back([this, &src] { BuildUnits(src); });
            } catch (const std::exception &) {
                // Fewer helpers, or none: the units get built all the same.
            }
        }
        BuildUnits(src);
        for (std::thread &helper : helpers) helper.join();
        WaitFor([&] { return status.load() == kReady; });
        return &table;
    }
};

// The spans the narrow table answers exactly: any, when the whole layer sums
// to less than 2^32 in every channel; otherwise those of at most 65536 pixels.
constexpr int64_t kNarrowTableSpan = int64_t(1) << 16;

// A 16-bit world may hold channels above 32768, which a module left there;
// the sums must hold those too.
template <class Pixel>
int64_t ExactNarrowSpan(const Source<Pixel> &src) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    const uint64_t total =
        uint64_t(src.width) * uint64_t(src.height) * uint64_t(std::numeric_limits<Channel>::max());
    return total < (uint64_t(1) << 32) ? std::numeric_limits<int64_t>::max() : kNarrowTableSpan;
}

// Where the tables of a sampler are, if it has any. The narrow table answers
// spans of up to narrowSpan pixels, the wide one the rest.
struct NoTables {
    static constexpr int64_t narrowSpan = 0;
    const SampleTable<uint32_t> *Narrow() const { return nullptr; }
    const SampleTable<uint64_t> *Wide() const { return nullptr; }
};

// A box that meets more pixels than directPixels or than 64-bit sums hold,
// or too large for the sum in doubles: from a table when the sampler has
// one, else pixel by pixel.
template <class Pixel, class Tables>
REFHOST_APART void LargerBox(const Source<Pixel> &src, const Box &b, const Span &s, Pixel *out,
                             int64_t directPixels, int64_t narrowSpan, Tables &tables) {
    const int64_t pixels = s.Pixels();
    if (pixels > directPixels) {
        if (pixels <= narrowSpan) {
            if (const SampleTable<uint32_t> *t = tables.Narrow()) {
                Finish(TableSum<uint64_t>(*t, b), b.area, out);
                return;
            }
        } else if (const SampleTable<uint64_t> *t = tables.Wide()) {
            Finish(TableSum<uint128>(*t, b), b.area, out);
            return;
        }
    }
    if (pixels > kDirectSum64Pixels) {
        Finish(DirectSumLarge(src, b, s), b.area, out);
    } else if (!DirectSumWide(src, b, s, out)) {
        Finish(DirectSum(src, b, s), b.area, out);
    }
}

// The commonest boxes of a render, tried first: the half-pixel box, and a
// small one inside the layer or one wholly beside it; a caller that has
// tried them already says so.
template <class Pixel>
REFHOST_HOT bool CommonBox(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr,
                           PF_Fixed yr, int64_t directPixels, Pixel *out) {
    xr = RaisedRadius(xr);
    yr = RaisedRadius(yr);
    // The half-pixel box, wherever it lies, costs least as bilinear
    // interpolation.
    if (xr == kMinRadius && yr == kMinRadius) {
        Bilinear(src, x, y, out);
        return true;
    }
#if defined(__SSE2__)
    return InnerSmallBox(src, x, y, xr, yr, directPixels, out);
#else
    (void)directPixels;
    return false;
#endif
}

// The one choice between the host's sampling rules. Not high quality: the
// nearest pixel. High quality: the half-pixel box is bilinear interpolation;
// a larger box is summed pixel by pixel up to directPixels covered pixels, and
// beyond that from a running-sum table when the sampler has one: the narrow
// one for spans it holds exactly, else the wide one. Without a table, the
// direct sum serves every box, in 128 bits where 64 would not hold S. Every
// path forms the same S, so which one answers never changes a pixel.
template <bool kCommonBoxTried = false, class Pixel, class Tables>
REFHOST_HOT void SampleByRule(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr,
                              PF_Fixed yr, bool highQuality, Pixel *out, int64_t directPixels,
                              int64_t narrowSpan, Tables &&tables) {
    if (!highQuality) {
        Nearest(src, x, y, out);
        return;
    }
    if (!kCommonBoxTried && CommonBox(src, x, y, xr, yr, directPixels, out)) return;
    xr = RaisedRadius(xr);
    yr = RaisedRadius(yr);
    if (xr == kMinRadius && yr == kMinRadius) {
        Bilinear(src, x, y, out);
        return;
    }
    const Box b(x, y, xr, yr);
    const Span s = Covered(b, src.width, src.height);
    if (s.Empty()) {
        *out = Pixel{};  // S = 0, and half the area rounds down
        return;
    }
    // The boxes of a high-quality render: few pixels, summed here; the rest
    // apart, so that what they need costs these nothing.
    const int64_t pixels = s.Pixels();
    if (pixels <= directPixels && pixels <= kDirectSum64Pixels && DirectSumWide(src, b, s, out)) {
        return;
    }
    LargerBox(src, b, s, out, directPixels, narrowSpan, tables);
}

}  // namespace

struct AreaSampler::State {
    PF_EffectWorld world{};
    SamplerOptions options;
    bool deep = false;
    int64_t narrowSpan = 0;
    int buildThreads = 1;

    LazyTable<uint32_t> narrow;
    LazyTable<uint64_t> wide;

    template <class Pixel>
    struct Tables {
        State *state;
        const Source<Pixel> &src;
        const SampleTable<uint32_t> *Narrow() const {
            return state->narrow.Get(src, state->options.maxTablePoints, state->buildThreads);
        }
        const SampleTable<uint64_t> *Wide() const {
            return state->wide.Get(src, state->options.maxTablePoints, state->buildThreads);
        }
    };

    // The world as the sampler reads it, worked out once: every sample of a
    // render reads it.
    Source<PF_Pixel> source8;
    Source<PF_Pixel16> source16;

    template <class Pixel>
    const Source<Pixel> &SourceOf() const {
        if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
            return source8;
        } else {
            return source16;
        }
    }

    // The nearest pixel is a handful of instructions, the commonest box a
    // few dozen; each apart from what comes after it, so that what that
    // keeps in registers costs them nothing, and each reached with a jump.
    template <class Pixel>
    REFHOST_HOT PF_Err Sample(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality,
                              Pixel *out) noexcept {
        if (!highQuality) {
            Nearest(SourceOf<Pixel>(), x, y, out);
            return PF_Err_NONE;
        }
        return SampleBox(x, y, xr, yr, out);
    }

    template <class Pixel>
    REFHOST_APART PF_Err SampleBox(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                                   Pixel *out) noexcept {
        if (CommonBox(SourceOf<Pixel>(), x, y, xr, yr, options.directPixels, out)) {
            return PF_Err_NONE;
        }
        return SampleHigh(x, y, xr, yr, out);
    }

    template <class Pixel>
    REFHOST_APART PF_Err SampleHigh(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                                    Pixel *out) noexcept {
        const Source<Pixel> &src = SourceOf<Pixel>();
        SampleByRule<true>(src, x, y, xr, yr, true, out, options.directPixels, narrowSpan,
                           Tables<Pixel>{this, src});
        return PF_Err_NONE;
    }
};

AreaSampler::AreaSampler(const PF_EffectWorld &src, SamplerOptions options)
    : state_(std::make_unique<State>()) {
    state_->world = src;
    state_->source8 = Source<PF_Pixel>(src);
    state_->source16 = Source<PF_Pixel16>(src);
    state_->options = options;
    state_->deep = (src.world_flags & PF_WorldFlag_DEEP) != 0;
    const int64_t exact = state_->deep ? ExactNarrowSpan(Source<PF_Pixel16>(src))
                                       : ExactNarrowSpan(Source<PF_Pixel>(src));
    state_->narrowSpan =
        options.narrowTablePixels < 0 ? exact : std::min(options.narrowTablePixels, exact);
    state_->buildThreads = options.buildThreads > 0
                               ? options.buildThreads
                               : std::max(1, int(std::thread::hardware_concurrency()));
}

AreaSampler::~AreaSampler() = default;

const PF_EffectWorld &AreaSampler::source() const {
    return state_->world;
}

bool AreaSampler::TableBuilt() const {
    return state_->narrow.Ready() || state_->wide.Ready();
}

int64_t AreaSampler::TableBytes() const {
    int64_t bytes = 0;
    if (state_->narrow.Ready()) bytes += TableBytesOf(state_->narrow.table);
    if (state_->wide.Ready()) bytes += TableBytesOf(state_->wide.table);
    return bytes;
}

PF_Err AreaSampler::Sample8(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality,
                            PF_Pixel *out) const {
    if (state_->deep) return PF_Err_BAD_CALLBACK_PARAM;
    return state_->Sample(x, y, xr, yr, highQuality, out);
}

PF_Err AreaSampler::Sample16(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality,
                             PF_Pixel16 *out) const {
    if (!state_->deep) return PF_Err_BAD_CALLBACK_PARAM;
    return state_->Sample(x, y, xr, yr, highQuality, out);
}

PF_Err AreaSampler::Sample8(PF_Fixed x, PF_Fixed y, const PF_SampPB &box, PF_Pixel *out,
                            bool highQuality) const noexcept {
    if (state_->deep) return PF_Err_BAD_CALLBACK_PARAM;
    return state_->Sample(x, y, box.x_radius, box.y_radius, highQuality, out);
}

PF_Err AreaSampler::Sample16(PF_Fixed x, PF_Fixed y, const PF_SampPB &box, PF_Pixel16 *out,
                             bool highQuality) const noexcept {
    if (!state_->deep) return PF_Err_BAD_CALLBACK_PARAM;
    return state_->Sample(x, y, box.x_radius, box.y_radius, highQuality, out);
}

namespace {

// A world without a table sums every box pixel by pixel.
template <class Pixel>
PF_Err Sample(const PF_EffectWorld &world, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
              bool highQuality, Pixel *out) {
    SampleByRule(Source<Pixel>(world), x, y, xr, yr, highQuality, out,
                 std::numeric_limits<int64_t>::max(), NoTables::narrowSpan, NoTables{});
    return PF_Err_NONE;
}

bool DeepFlag(const PF_EffectWorld &w) {
    return (w.world_flags & PF_WorldFlag_DEEP) != 0;
}

}  // namespace

PF_Err AreaSample8(const PF_EffectWorld &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                   bool highQuality, PF_Pixel *out) {
    if (DeepFlag(src)) return PF_Err_BAD_CALLBACK_PARAM;
    return Sample(src, x, y, xr, yr, highQuality, out);
}

PF_Err AreaSample16(const PF_EffectWorld &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                    bool highQuality, PF_Pixel16 *out) {
    if (!DeepFlag(src)) return PF_Err_BAD_CALLBACK_PARAM;
    return Sample(src, x, y, xr, yr, highQuality, out);
}

}  // namespace refhost
