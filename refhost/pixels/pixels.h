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
#include <memory>
#include <vector>

#include "host/effect_api.h"
#include "refhost/pixels/page_buffer.h"

namespace refhost {

enum class Depth { Eight, Sixteen, Float };

size_t PixelBytes(Depth depth);
PF_PixelFormat PixelFormatOf(Depth depth);

class WorkerPool;

// A host-owned world: premultiplied ARGB, rows padded, starting transparent
// black. Guard bytes sit before and after the buffer and in every row's
// padding, so a write outside the pixels is caught by GuardsIntact().
// A world with no pixels has data == nullptr. A negative size, a padding that
// is not a multiple of 4, or a row too long for rowbytes throws; so does a
// pixel accessor outside the world or at the wrong depth.
class World {
public:
    // Default padding: a row is never exactly width * pixel size, and
    // rowbytes is no power of two for a module to lean on.
    static constexpr A_long kDefaultRowPadding = 24;

    World() = default;
    World(A_long width, A_long height, Depth depth, A_long rowPaddingBytes = kDefaultRowPadding);
    // The same, cleared by the pool's threads: a frame's worth of bytes is
    // cleared sooner by all of them than by the one thread setting a render
    // up. roomBytes: rows of a larger world (rowbytes x height) that the
    // bytes, once given back, are to serve as well.
    World(A_long width, A_long height, Depth depth, WorkerPool &clearOn, size_t roomBytes = 0);
    // The same, its memory backed only as its rows are touched (the guards
    // take a page a row): a layer made from a file's header, before its
    // pixels are read, costs little if the file turns out to hold none, and
    // is made at once.
    struct AsTouched {};
    World(A_long width, A_long height, Depth depth, AsTouched);
    World(World &&other) noexcept;
    World &operator=(World &&other) noexcept;
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    ~World() = default;

    World Clone() const;

    // The bytes of the rows of a world of that size (rowbytes x height),
    // padding included: what its pixels take, beside a few guard bytes.
    static int64_t RowsBytes(A_long width, A_long height, Depth depth,
                             A_long rowPaddingBytes = kDefaultRowPadding);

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

    // With a pool, its threads check the rows' guards.
    bool GuardsIntact(WorkerPool *pool = nullptr) const;
    // Same size, depth and pixel bytes (padding ignored).
    bool SamePixels(const World &other) const;
    // The pixels without padding, row after row.
    std::vector<uint8_t> PackedPixels() const;

private:
    void Make(A_long width, A_long height, A_long rowPaddingBytes, WorkerPool *clearOn,
              size_t roomBytes, PageBuffer::Backing backing = PageBuffer::Backing::LargePages);
    void Bind();

    PageBuffer storage_;
    Depth depth_ = Depth::Eight;
    A_long padding_ = 0;
    PF_EffectWorld world_{};
};

// Sampling, with pixel (i, j) the unit square centred on (i, j) (more in
// exact_sums.h). High quality: the average of the box [x - xr, x + xr] x
// [y - yr, y + yr] (16.16; each radius raised to half a pixel when it is
// smaller, and taken as it is up to 2^31 - 1), each pixel weighted by its
// overlap, outside the world transparent black, rounded to nearest once and
// clamped to the channel's range. Otherwise the nearest pixel,
// (floor(x + 0.5), floor(y + 0.5)), or transparent black outside.
// PF_Err_BAD_CALLBACK_PARAM when the world's depth flag is not the call's.
//
// These two keep no state; a box costs in proportion to the pixels of the
// world it meets. To sample one world many times, use an AreaSampler.
PF_Err AreaSample8(const PF_EffectWorld &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                   bool highQuality, PF_Pixel *out);
PF_Err AreaSample16(const PF_EffectWorld &src, PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr,
                    bool highQuality, PF_Pixel16 *out);

struct SamplerOptions {
    // Boxes that meet at most this many pixels of the world are summed pixel
    // by pixel; bigger ones come from a table, which costs the same for any
    // box. Up to about 32 pixels the sum is the cheaper of the two, and a
    // render whose boxes all stay below that never builds a table at all.
    int64_t directPixels = 32;
    // A table takes 16 (narrow) or 32 (wide) bytes per lattice point; for a
    // world with more lattice points ((w + 1) x (h + 1)) than this, boxes are
    // summed pixel by pixel.
    int64_t maxTablePoints = int64_t(1) << 26;
    // The largest span (pixels of the world a box meets) read from the narrow
    // table, whose sums are 32-bit; wider spans are read from the wide one.
    // Negative: as far as the narrow table is exact, which is 65536 pixels,
    // or every span for an 8-bit world of up to 16843009 pixels. A larger
    // value is held to that.
    int64_t narrowTablePixels = -1;
    // Threads that build a table, the one that first needs it included;
    // 0: one per core.
    int buildThreads = 0;
};

// Samples one world, many times, from any number of threads, with exactly the
// results of AreaSample8/16. The first box too big to sum directly builds a
// table of running sums, helped by every thread that needs it meanwhile: the
// narrow table (16 bytes a lattice point) for boxes that meet up to 65536
// pixels of the world, and only for wider boxes the wide one (32 bytes a
// point); an 8-bit world of up to 16843009 pixels needs only the narrow one.
// The world's pixels must not change while the sampler lives; it keeps a copy
// of the record, not of the pixels.
class AreaSampler {
public:
    explicit AreaSampler(const PF_EffectWorld &src, SamplerOptions options = {});
    ~AreaSampler();
    AreaSampler(const AreaSampler &) = delete;
    AreaSampler &operator=(const AreaSampler &) = delete;

    PF_Err Sample8(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality,
                   PF_Pixel *out) const;
    PF_Err Sample16(PF_Fixed x, PF_Fixed y, PF_Fixed xr, PF_Fixed yr, bool highQuality,
                    PF_Pixel16 *out) const;
    // The same with the radii of a module's sampling block, for the host's
    // callbacks, which must not throw either. The arguments come in the
    // callbacks' own order, so that a callback hands its sample on with a
    // jump and the registers it was called with.
    PF_Err Sample8(PF_Fixed x, PF_Fixed y, const PF_SampPB &box, PF_Pixel *out,
                   bool highQuality) const noexcept;
    PF_Err Sample16(PF_Fixed x, PF_Fixed y, const PF_SampPB &box, PF_Pixel16 *out,
                    bool highQuality) const noexcept;

    const PF_EffectWorld &source() const;
    bool TableBuilt() const;
    // The bytes the tables built so far hold.
    int64_t TableBytes() const;
    // The most the tables of a sampler of a width x height world at that
    // depth may come to hold: the narrow table, and the wide one beside it
    // where the narrow one does not answer every span. 0 where none is
    // built: a float world (nothing samples it), or one with more lattice
    // points than the options allow.
    static int64_t MostTableBytes(A_long width, A_long height, Depth depth,
                                  const SamplerOptions &options = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Copies the overlap of the two worlds, (0, 0) corner on (0, 0) corner; with
// `within`, a rectangle of dst's pixels, only the part of the overlap inside
// it, and nothing else of dst is written. With a pool, by rows on its
// threads.
void CopyWorld(const PF_EffectWorld &src, PF_EffectWorld &dst, Depth depth,
               const PF_Rect *within = nullptr, WorkerPool *pool = nullptr);

// ceil(w / n) x ceil(h / n); each pixel the rounded mean of the pixels of its
// n x n block that exist. n = 1 is a copy. With a pool, by rows on its
// threads, to the same bytes.
World Downsample(const World &full, int n, WorkerPool *pool = nullptr);
// ceil(side / n): a side of what Downsample makes; n >= 1.
A_long DownsampledSide(A_long side, int n);

class WorkerPool;

}  // namespace refhost

#include "refhost/pixels/worker_pool.h"

#endif
