// The reference host's pixels: the worlds it hands out, the sampling it
// answers with, the copies and reductions it makes, and the pool its
// iteration runs on.
//
// Every result here is exact integer arithmetic, so a render is the same bit
// for bit on any thread count and on every platform we build for.
#ifndef CURVIX_REFHOST_PIXELS_PIXELS_H
#define CURVIX_REFHOST_PIXELS_PIXELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/effect_api.h"

namespace refhost {

enum class Depth { Eight, Sixteen, Float };

size_t PixelBytes(Depth depth);
PF_PixelFormat PixelFormatOf(Depth depth);

// A host-owned world: premultiplied ARGB, rows padded, starting transparent
// black. Guard bytes sit before and after the buffer and in every row's
// padding, so a write outside the pixels is caught by GuardsIntact().
// A world with no pixels has data == nullptr.
class World {
public:
    // Default padding: enough that a row is never exactly width * pixel size,
    // and odd-sized so nobody can rely on rowbytes being a power of two.
    static constexpr A_long kDefaultRowPadding = 24;

    World() = default;
    World(A_long width, A_long height, Depth depth, A_long rowPaddingBytes = kDefaultRowPadding);
    World(World &&other) noexcept;
    World &operator=(World &&other) noexcept;
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    ~World() = default;

    World Clone() const;

    PF_EffectWorld &effectWorld() { return world_; }
    const PF_EffectWorld &effectWorld() const { return world_; }
    A_long width() const { return world_.width; }
    A_long height() const { return world_.height; }
    Depth depth() const { return depth_; }

    PF_Pixel &Pixel8(A_long x, A_long y);
    const PF_Pixel &Pixel8(A_long x, A_long y) const;
    PF_Pixel16 &Pixel16(A_long x, A_long y);
    const PF_Pixel16 &Pixel16(A_long x, A_long y) const;
    PF_PixelFloat &PixelFloat(A_long x, A_long y);
    const PF_PixelFloat &PixelFloat(A_long x, A_long y) const;

    bool GuardsIntact() const;
    // Same size, depth and pixel bytes (padding ignored).
    bool SamePixels(const World &other) const;
    // The pixels without padding, row after row.
    std::vector<uint8_t> PackedPixels() const;

private:
    void Bind();

    std::vector<uint8_t> storage_;
    Depth depth_ = Depth::Eight;
    A_long padding_ = 0;
    PF_EffectWorld world_{};
};

// Sampling: see pixels/sampling.cpp for the coordinate convention.
// High quality averages the box [x - xr, x + xr] x [y - yr, y + yr];
// otherwise the nearest pixel. Outside the world is transparent black.
void AreaSample8(const PF_EffectWorld &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                 bool highQuality, PF_Pixel *out);
void AreaSample16(const PF_EffectWorld &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                  bool highQuality, PF_Pixel16 *out);

// Copies the overlap of the two worlds, (0, 0) corner on (0, 0) corner.
void CopyWorld(const PF_EffectWorld &src, PF_EffectWorld &dst, Depth depth);

// ceil(w / n) x ceil(h / n); each pixel the rounded mean of the pixels of its
// n x n block that exist. n = 1 is a copy.
World Downsample(const World &full, int n);

class WorkerPool;

}  // namespace refhost

#include "refhost/pixels/worker_pool.h"

#endif
