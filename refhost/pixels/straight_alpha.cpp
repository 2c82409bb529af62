#include "refhost/pixels/straight_alpha.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace refhost {
namespace {

using Table = std::array<uint8_t, 256 * 256>;  // [alpha * 256 + channel]

uint8_t Quantize(float value) {
    return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Both directions depend on nothing but the pixel's alpha and one channel, so
// each is a table of every pair, made once.
const Table &PremultiplyTable() {
    static const Table table = [] {
        Table t{};
        for (int a = 0; a < 256; ++a) {
            const float alpha = float(a) * (1.0f / 255.0f);
            for (int c = 0; c < 256; ++c)
                t[size_t(a * 256 + c)] = Quantize(float(c) * (1.0f / 255.0f) * alpha);
        }
        return t;
    }();
    return table;
}

const Table &UnpremultiplyTable() {
    static const Table table = [] {
        Table t{};
        for (int a = 0; a < 256; ++a) {
            const float alpha = float(a) / 255.0f;
            const float unit = alpha > 0.0f ? 1.0f / alpha : 0.0f;
            for (int c = 0; c < 256; ++c)
                t[size_t(a * 256 + c)] = Quantize(float(c) / 255.0f * unit);
        }
        return t;
    }();
    return table;
}

// The alpha byte's own round trip through the same float arithmetic.
const std::array<uint8_t, 256> &AlphaTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int a = 0; a < 256; ++a) t[size_t(a)] = Quantize(float(a) * (1.0f / 255.0f));
        return t;
    }();
    return table;
}

// One pixel each way, with the tables already in hand: a frame's loop looks
// them up once, not once per pixel.
inline PF_Pixel Premultiply(const Table &table, const std::array<uint8_t, 256> &alpha,
                            const uint8_t rgba[4]) {
    const uint8_t *row = &table[size_t(rgba[3]) * 256];
    PF_Pixel p;
    p.alpha = alpha[rgba[3]];
    p.red = row[rgba[0]];
    p.green = row[rgba[1]];
    p.blue = row[rgba[2]];
    return p;
}

inline void Unpremultiply(const Table &table, const PF_Pixel &pixel, uint8_t out[4]) {
    const uint8_t *row = &table[size_t(pixel.alpha) * 256];
    out[0] = row[pixel.red];
    out[1] = row[pixel.green];
    out[2] = row[pixel.blue];
    out[3] = pixel.alpha;
}

// Whether the tables leave an opaque pixel's channels as they are and make a
// transparent one all zeros, as the arithmetic does: then runs of such pixels,
// which most frames are made of, need no table.
bool OpaqueAndClearAreCopies() {
    static const bool copies = [] {
        const Table &in = PremultiplyTable();
        const Table &out = UnpremultiplyTable();
        if (AlphaTable()[255] != 255 || AlphaTable()[0] != 0) return false;
        for (int c = 0; c < 256; ++c) {
            if (in[size_t(255 * 256 + c)] != c || out[size_t(255 * 256 + c)] != c ||
                in[size_t(c)] != 0 || out[size_t(c)] != 0) {
                return false;
            }
        }
        return true;
    }();
    return copies;
}

#if defined(__SSE2__)

// Four pixels at once where all four are opaque, or all four transparent:
// straight R, G, B, A and the world's A, R, G, B are the same bytes rotated
// by one. alphaMask: the alpha byte of each pixel in _mm_movemask_epi8's
// bits. Returns how many pixels it converted, a multiple of four.
template <int kAlphaMask, int kRotateLeft>
int64_t CopyRuns(const uint8_t *from, uint8_t *to, int64_t pixels) {
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi32(-1);
    int64_t x = 0;
    for (; x + 4 <= pixels; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x * 4));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)) & kAlphaMask) == kAlphaMask) {
            const __m128i turned = _mm_or_si128(_mm_slli_epi32(v, 8 * kRotateLeft),
                                                _mm_srli_epi32(v, 32 - 8 * kRotateLeft));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x * 4), turned);
        } else if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & kAlphaMask) == kAlphaMask) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x * 4), zero);
        } else {
            break;
        }
    }
    return x;
}

#endif

// Straight R, G, B, A (alpha in byte 3 of each pixel) into the world's A, R,
// G, B: a rotation by one byte to the left in each 32-bit lane. Where four
// pixels are not all opaque or all clear, those four go through the tables.
void PremultiplyRow(const Table &table, const std::array<uint8_t, 256> &alpha, const uint8_t *s,
                    PF_Pixel *d, int64_t width) {
    for (int64_t x = 0; x < width;) {
#if defined(__SSE2__)
        if (OpaqueAndClearAreCopies()) {
            x += CopyRuns<0x8888, 1>(s + x * 4, reinterpret_cast<uint8_t *>(d + x), width - x);
        }
#endif
        for (const int64_t end = std::min(x + 4, width); x < end; ++x) {
            d[x] = Premultiply(table, alpha, s + x * 4);
        }
    }
}

void UnpremultiplyRow(const Table &table, const PF_Pixel *s, uint8_t *d, int64_t width) {
    for (int64_t x = 0; x < width;) {
#if defined(__SSE2__)
        if (OpaqueAndClearAreCopies()) {
            x +=
                CopyRuns<0x1111, 3>(reinterpret_cast<const uint8_t *>(s + x), d + x * 4, width - x);
        }
#endif
        for (const int64_t end = std::min(x + 4, width); x < end; ++x) {
            Unpremultiply(table, s[x], d + x * 4);
        }
    }
}

void RequireEight(const World &world) {
    if (world.depth() != Depth::Eight) {
        throw std::invalid_argument("straight-alpha bytes convert to and from 8-bit worlds only");
    }
}

}  // namespace

PF_Pixel PremultiplyStraight8(const uint8_t rgba[4]) {
    return Premultiply(PremultiplyTable(), AlphaTable(), rgba);
}

void UnpremultiplyToStraight8(const PF_Pixel &pixel, uint8_t out[4]) {
    Unpremultiply(UnpremultiplyTable(), pixel, out);
}

void StraightRgba8ToWorld(const uint8_t *rgba, size_t strideBytes, World &world, A_long rowBegin,
                          A_long rowEnd) {
    RequireEight(world);
    if (world.width() < 1) return;
    const Table &table = PremultiplyTable();
    const std::array<uint8_t, 256> &alpha = AlphaTable();
    const A_long end = rowEnd < 0 ? world.height() : std::min(rowEnd, world.height());
    for (A_long y = std::max<A_long>(rowBegin, 0); y < end; ++y) {
        PremultiplyRow(table, alpha, rgba + size_t(y) * strideBytes, &world.Pixel8(0, y),
                       world.width());
    }
}

void WorldToStraightRgba8(const World &world, uint8_t *rgba, size_t strideBytes) {
    WorldWindowToStraightRgba8(world, 0, 0, world.width(), world.height(), rgba, strideBytes);
}

void WorldWindowToStraightRgba8(const World &world, A_long left, A_long top, A_long width,
                                A_long height, uint8_t *rgba, size_t strideBytes) {
    RequireEight(world);
    if (width < 1 || height < 1) return;
    const Table &table = UnpremultiplyTable();
    const size_t rowBytes = size_t(width) * 4;
    // The columns of the window that the world covers, [first, last); wide
    // sums, since the window may lie anywhere the 32-bit corner can put it.
    const int64_t first = std::clamp<int64_t>(-int64_t(left), 0, width);
    const int64_t last = std::clamp<int64_t>(int64_t(world.width()) - left, first, width);
    for (A_long y = 0; y < height; ++y) {
        uint8_t *d = rgba + size_t(y) * strideBytes;
        const int64_t wy = int64_t(top) + y;
        if (wy < 0 || wy >= world.height() || first == last) {
            std::memset(d, 0, rowBytes);
            continue;
        }
        std::memset(d, 0, size_t(first) * 4);
        UnpremultiplyRow(table, &world.Pixel8(A_long(left + first), A_long(wy)), d + first * 4,
                         last - first);
        std::memset(d + last * 4, 0, size_t(width - last) * 4);
    }
}

}  // namespace refhost
