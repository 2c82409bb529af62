// A naive render written straight from the rules: the bend model, the
// kernels' boxes and the host's sampling, in plain loops over plain numbers.
// It shares no code with the effect or with the reference host's pixels, so a
// fault in either shows up as a difference.
#ifndef CURVIX_TESTS_RENDER_RENDER_ORACLE_H
#define CURVIX_TESTS_RENDER_RENDER_ORACLE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/effect_api.h"
#include "refhost/pixels/pixels.h"

namespace curvix::oracle {

// What the module receives: 16.16 points in the pixels of the render, the
// layer it renders, and the host's scales.
struct Frame {
    int style;  // 1 Bend, 2 Wavelin, 3 Sharp, 4 Boxer
    double amount;
    bool adjustToDistance;
    PF_Fixed topX, topY, baseX, baseY;
    double scaleX, scaleY;
    bool highQuality;
    A_long outputWidth, outputHeight, originH, originV;
};

inline double Smooth(double v) {
    if (v <= 0) return 0;
    if (v >= 1) return 1;
    return (3 - (v + v)) * (v * v);
}

inline int64_t IntegerPart(double v) {  // toward zero, saturating, NaN as 0
    if (v != v) return 0;
    if (v >= 2147483648.0) return 2147483647;
    if (v <= -2147483649.0) return -2147483647 - 1;
    return static_cast<int64_t>(v);
}

inline int32_t Position(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// The sampling box for two gains: each radius the integer part plus half a
// pixel, up to 2^31 - 1 (a gain that is no number or negative counting as
// 0); where the product of the radii passes 2^45 - 1 the area field cannot
// hold it, and the box shrinks: both radii to 5931641 when both are above
// it, else the longer to (2^45 - 1) / shorter.
struct Box {
    int64_t xr, yr, area;
};

inline Box BoxOf(double gainX, double gainY) {
    auto radius = [](double g) -> int64_t {
        if (!(g > 0)) return 32768;
        return std::min<int64_t>(IntegerPart(g) + 32768, 2147483647);
    };
    int64_t xr = radius(gainX), yr = radius(gainY);
    const int64_t limit = (int64_t(1) << 45) - 1;
    if (xr * yr > limit) {
        if (std::min(xr, yr) > 5931641) {
            xr = yr = 5931641;
        } else if (xr < yr) {
            yr = limit / xr;
        } else {
            xr = limit / yr;
        }
    }
    return {xr, yr, ((xr * yr) >> 16) * 4};
}

// Sums of overlap products need more than 64 bits in the worst case.
__extension__ typedef __int128 Wide;

inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

template <class Pixel>
const Pixel &At(const refhost::World &w, A_long c, A_long r);
template <>
inline const PF_Pixel &At(const refhost::World &w, A_long c, A_long r) {
    return w.Pixel8(c, r);
}
template <>
inline const PF_Pixel16 &At(const refhost::World &w, A_long c, A_long r) {
    return w.Pixel16(c, r);
}

template <class Pixel>
constexpr int64_t kMaxChannel = sizeof(Pixel) == 4 ? 255 : 32768;

// The host's sampling at 16.16 position (x, y) with 16.16 radii.
template <class Pixel>
Pixel Sample(const refhost::World &layer, int64_t x, int64_t y, int64_t xr, int64_t yr,
             bool highQuality) {
    if (!highQuality) {
        const int64_t c = FloorDiv(x + 32768, 65536), r = FloorDiv(y + 32768, 65536);
        if (c < 0 || r < 0 || c >= layer.width() || r >= layer.height()) return Pixel{};
        return At<Pixel>(layer, A_long(c), A_long(r));
    }
    xr = std::max<int64_t>(xr, 32768);
    yr = std::max<int64_t>(yr, 32768);
    // Only the rows and columns near the box can overlap it; the test of
    // each pixel's overlap below decides.
    const int64_t r0 = std::max<int64_t>(0, FloorDiv(y - yr, 65536) - 1);
    const int64_t r1 = std::min<int64_t>(layer.height() - 1, FloorDiv(y + yr, 65536) + 1);
    const int64_t c0 = std::max<int64_t>(0, FloorDiv(x - xr, 65536) - 1);
    const int64_t c1 = std::min<int64_t>(layer.width() - 1, FloorDiv(x + xr, 65536) + 1);
    Wide sum[4] = {0, 0, 0, 0};
    for (int64_t r = r0; r <= r1; ++r) {
        const int64_t oy = std::min<int64_t>(y + yr, r * 65536LL + 32768) -
                           std::max<int64_t>(y - yr, r * 65536LL - 32768);
        if (oy <= 0) continue;
        for (int64_t c = c0; c <= c1; ++c) {
            const int64_t ox = std::min<int64_t>(x + xr, c * 65536LL + 32768) -
                               std::max<int64_t>(x - xr, c * 65536LL - 32768);
            if (ox <= 0) continue;
            const Pixel &p = At<Pixel>(layer, A_long(c), A_long(r));
            const Wide w = Wide(ox) * oy;
            sum[0] += w * p.alpha;
            sum[1] += w * p.red;
            sum[2] += w * p.green;
            sum[3] += w * p.blue;
        }
    }
    const Wide area = Wide(4) * xr * yr;
    int64_t v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = int64_t((2 * sum[i] + area) / (2 * area));  // nearest, halves up
        v[i] = std::min<int64_t>(v[i], kMaxChannel<Pixel>);
    }
    using C = decltype(Pixel{}.alpha);
    return Pixel{C(v[0]), C(v[1]), C(v[2]), C(v[3])};
}

// The whole output, row after row.
template <class Pixel>
std::vector<Pixel> Render(const refhost::World &layer, const Frame &f) {
    const double workWidth = layer.width() * f.scaleX, workHeight = layer.height() * f.scaleY;
    const double bx = f.baseX / 65536.0 * f.scaleX, by = f.baseY / 65536.0 * f.scaleY;
    const double tx = f.topX / 65536.0 * f.scaleX, ty = f.topY / 65536.0 * f.scaleY;
    const double factor = f.amount * 0.005;
    const double dx = bx - tx, dy = by - ty;
    const double len = std::sqrt(dy * dy + dx * dx);
    const double reach =
        f.adjustToDistance ? len : std::sqrt(workHeight * workHeight + workWidth * workWidth) * 0.5;
    const double magnitude = reach * factor;
    const double ux = -dx / len, uy = -dy / len;
    const double axisX = ux / len, axisY = uy / len;
    const double shiftX = uy * magnitude, shiftY = ux * magnitude;
    const double perUnitX = 65536 / f.scaleX, perUnitY = 65536 / f.scaleY;
    double step = 1 / len;
    double gainX = std::fabs(perUnitX * shiftX), gainY = std::fabs(perUnitY * shiftY);
    if (f.style == 1) step *= 0.71;
    if (f.style == 2) {
        step *= 0.5;
        gainX *= 2;
        gainY *= 2;
    }
    if (f.style == 3) {
        step *= 1.41;
        gainX = std::fabs(perUnitX * shiftX * step);
        gainY = std::fabs(perUnitY * shiftY * step);
    }

    std::vector<Pixel> out(size_t(f.outputWidth) * size_t(f.outputHeight), Pixel{});
    for (A_long y = 0; y < f.outputHeight; ++y) {
        for (A_long x = 0; x < f.outputWidth; ++x) {
            Pixel &o = out[size_t(y) * size_t(f.outputWidth) + size_t(x)];
            const A_long cx = x - f.originH, cy = y - f.originV;
            const double px = cx * f.scaleX, py = cy * f.scaleY;
            const double t = (py - by) * axisY + (px - bx) * axisX;
            const bool bump = f.style == 2 || f.style == 3;
            if (!(t > 0) || (bump && !(t < 1))) {
                if (cx >= 0 && cy >= 0 && cx < layer.width() && cy < layer.height())
                    o = At<Pixel>(layer, cx, cy);
                else
                    o.alpha = 0;
                continue;
            }
            double u = t + t;
            if (u > 1) u = 2 - u;
            double profile = 0, change = 0;
            switch (f.style) {
                case 1:
                    profile = t <= 1 ? t * t : t + t - 1;
                    change = t > 1 ? step + step : (t + step) * (t + step) - profile;
                    break;
                case 2:
                    profile = Smooth(u);
                    change = std::fabs(profile - Smooth(u + step));
                    break;
                case 3: profile = u; break;
                case 4:
                    profile = t >= 1 ? 1 : (3 - (t + t)) * (t * t);
                    change = Smooth(t + step) - profile;
                    break;
            }
            const int32_t sx = Position((px + profile * shiftX) * perUnitX);
            const int32_t sy = Position((py - profile * shiftY) * perUnitY);
            Box box = {32768, 32768, 65536};
            if (f.style == 3) {
                box = BoxOf(gainX, gainY);
            } else if (f.highQuality) {
                box = BoxOf(change * gainX, change * gainY);
            }
            o = Sample<Pixel>(layer, sx, sy, box.xr, box.yr, f.highQuality);
        }
    }
    return out;
}

}  // namespace curvix::oracle

#endif
