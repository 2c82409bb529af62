// A picture of the fronts' own: float RGBA, premultiplied like the host's
// worlds, rows packed. Files and worlds are converted to and from it at the
// edges.
#ifndef CURVIX_FRONT_IMAGE_H
#define CURVIX_FRONT_IMAGE_H

#include <cstddef>
#include <vector>

namespace curvix::front {

struct Rgba {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    Image() = default;
    Image(int w, int h, Rgba fill = {})
        : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}

    Rgba &At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Rgba &At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Premultiplied src over premultiplied dst.
inline void BlendOver(Rgba &dst, const Rgba &src) {
    float keep = 1.0f - src.a;
    dst.r = src.r + dst.r * keep;
    dst.g = src.g + dst.g * keep;
    dst.b = src.b + dst.b * keep;
    dst.a = src.a + dst.a * keep;
}

}  // namespace curvix::front

#endif
