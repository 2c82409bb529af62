// Exact integer arithmetic of area sampling: the four channels as lanes, the
// box on the lattice, the pixels it meets and their weights, the sums S that
// every path of the sampler forms, and the one rounding of S / A.
//
// Coordinates: layer pixel (i, j) is the unit square centred on (i, j), so a
// sample at integer coordinates hits one pixel exactly and the layer covers
// [-0.5, width - 0.5] x [-0.5, height - 0.5].
//
// The box's overlap with each pixel is a whole number of 1/65536 pixel steps
// per axis, so S = sum(wx * wy * p) and the box area A = 2rx * 2ry (in 1/65536
// steps squared) are integers, and the result is floor(S / A + 1/2). Radii
// reach 2^31 - 1, so A < 2^64, and S <= 65535 * A < 2^80. Boxes that meet few
// pixels of the layer keep S below 2^63 and are summed in 64 bits; wider ones
// in 128.
//
// Private to the sampler (sampling.cpp and the files beside it).
#ifndef CURVIX_REFHOST_PIXELS_EXACT_SUMS_H
#define CURVIX_REFHOST_PIXELS_EXACT_SUMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/effect_api.h"
#include "refhost/pixels/hot_path.h"

namespace refhost::sampling {

inline constexpr int64_t kOne = 65536;  // one pixel in 16.16
inline constexpr int64_t kHalf = 32768;
inline constexpr PF_Fixed kMinRadius = 0x8000;  // half a pixel; smaller radii are raised to it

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

    // The columns from which eight pixels lie in a row: [0, windows).
    int64_t windows = 0;

    Source() = default;
    explicit Source(const PF_EffectWorld &w)
        : data(static_cast<const uint8_t *>(w.data)), rowbytes(w.rowbytes) {
        if (data != nullptr && w.width > 0 && w.height > 0) {
            width = w.width;
            height = w.height;
            windows = std::max<int64_t>(width - 7, 0);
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
inline constexpr uint64_t kNarrowArea = uint64_t(1) << 48;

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

// The half-pixel box: a one-pixel square whose corners sit in four pixels, so
// the overlaps are the bilinear weights, with A = 2^32 and the same S as the
// general box.
// The four pixels a half-pixel box at (x, y) meets: the top-left one, the
// box's offset into it, and whether all four lie in the layer.
struct BilinearCell {
    int64_t i, j;
    int64_t fx, fy;
    bool inside;
};

template <class Pixel>
REFHOST_HOT BilinearCell CellOf(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y) {
    const int64_t i = FloorPixels(x);
    const int64_t j = FloorPixels(y);
    return {i, j, int64_t(x) - i * kOne, int64_t(y) - j * kOne,
            i >= 0 && j >= 0 && i + 1 < src.width && j + 1 < src.height};
}

template <class Pixel>
REFHOST_HOT void Bilinear(const Source<Pixel> &src, PF_Fixed x, PF_Fixed y, Pixel *out) {
    const auto [i, j, fx, fy, inside] = CellOf(src, x, y);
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
inline constexpr int64_t kDirectSum64Pixels = int64_t(1) << 15;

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

}  // namespace refhost::sampling

#endif
