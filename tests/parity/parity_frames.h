// A fixed set of frames, rendered through the reference host and the real
// module, each reduced to a digest of its whole output. The same frames are
// rendered by every build we ship; a Windows build that drifts from the
// native one by a single bit changes a digest.
#ifndef CURVIX_TESTS_PARITY_PARITY_FRAMES_H
#define CURVIX_TESTS_PARITY_PARITY_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/effect_api.h"
#include "params/bend_params.h"
#include "refhost/host.h"

namespace curvix::parity {

// FNV-1a, 64 bits: small enough to carry here, and every byte counts.
inline constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

inline uint64_t Fnv1a64(const uint8_t *bytes, size_t size, uint64_t hash = kFnvOffset) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

// The layer every frame bends. Not square, so that a swapped width and
// height shows, and no pixel like its neighbours, so that a sample taken one
// pixel off shows too. Premultiplied: no colour above its alpha, and now and
// then a fully transparent pixel. The 16-bit layer has values of its own
// rather than the 8-bit ones scaled, so its low bits are exercised.
inline constexpr A_long kLayerWidth = 57;
inline constexpr A_long kLayerHeight = 38;

inline uint32_t Scramble(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// Channel `channel` (0 alpha, 1 red, 2 green, 3 blue) at (c, r), in 0 ... full.
inline uint32_t LayerChannel(A_long c, A_long r, int channel, uint32_t full) {
    const uint32_t cell = uint32_t(r) * 1009u + uint32_t(c);
    const uint32_t alpha =
        (c * 7 + r * 3) % 23 == 0 ? 0u : full / 4 + Scramble(cell) % (full - full / 4 + 1);
    if (channel == 0) return alpha;
    // A gradient, so that averages over a box mean something, with noise on top.
    const uint32_t ramp =
        (channel == 1   ? uint32_t(c) * full / uint32_t(kLayerWidth)
         : channel == 2 ? uint32_t(r) * full / uint32_t(kLayerHeight)
                        : uint32_t(c + r) * full / uint32_t(kLayerWidth + kLayerHeight));
    const uint32_t noise = Scramble(cell * 4u + uint32_t(channel)) % (full / 8 + 1);
    return (ramp + noise) % (alpha + 1);
}

inline refhost::World ParityLayer(refhost::Depth depth) {
    refhost::World layer(kLayerWidth, kLayerHeight, depth);
    for (A_long r = 0; r < kLayerHeight; ++r) {
        for (A_long c = 0; c < kLayerWidth; ++c) {
            switch (depth) {
                case refhost::Depth::Eight: {
                    auto v = [&](int ch) { return uint8_t(LayerChannel(c, r, ch, 255)); };
                    layer.Pixel8(c, r) = PF_Pixel{v(0), v(1), v(2), v(3)};
                    break;
                }
                case refhost::Depth::Sixteen: {
                    auto v = [&](int ch) { return uint16_t(LayerChannel(c, r, ch, 32768)); };
                    layer.Pixel16(c, r) = PF_Pixel16{v(0), v(1), v(2), v(3)};
                    break;
                }
                case refhost::Depth::Float: {
                    auto v = [&](int ch) { return float(LayerChannel(c, r, ch, 255)) / 255.0f; };
                    layer.PixelFloat(c, r) = PF_PixelFloat{v(0), v(1), v(2), v(3)};
                    break;
                }
            }
        }
    }
    return layer;
}

// One frame's values. Points in full-resolution layer pixels, off the pixel
// grid so that the 16.16 conversions are exercised.
struct Look {
    BendStyle style = Bend;
    double amount = 0;
    bool adjustToDistance = false;
    double topX = 0, topY = 0, baseX = 0, baseY = 0;
};

// Keyframes on Amount and Top, for a frame rendered between them.
struct Animation {
    bool on = false;
    double amountAtStart = 0, amountAtEnd = 0;
    double topXAtEnd = 0, topYAtEnd = 0;  // the look's Top holds at the start
    double endSeconds = 1.0;
};

struct Frame {
    std::string name;
    Look look;
    refhost::Depth depth = refhost::Depth::Eight;
    bool highQuality = true;
    int downsample = 1;
    PF_RationalScale pixelAspect = {1, 1};
    double timeSeconds = 0.0;
    Animation animation;
};

// One look per style, each picked because a compiler that fuses a multiply
// and an add changes its pixels in every depth and quality: the grid below
// catches arithmetic that drifts by a rounding, not only gross faults.
inline const Look kLooks[] = {
    {Bend, -147, true, 48.0, 26.5, 11.25, 0.25},
    {Wavelin, 180, true, 5.25, 2.25, 10.5, 37.5},
    {Sharp, 164, true, 30.25, 33.0, 55.25, 31.5},
    {Boxer, 98, true, 32.5, 30.0, 8.0, 5.5},
};

// Looks of other shapes for the frames beyond the grid: axes upright and
// slanting, Adjust To Distance off and on.
inline const Look kOtherLooks[] = {
    {Bend, 70, false, 31.25, 6.5, 27.75, 33.0},
    {Wavelin, -85, true, 50.5, 4.25, 8.0, 30.5},
    {Sharp, 95, false, 12.0, 9.75, 44.5, 31.0},
    {Boxer, -120, false, 28.5, 3.0, 28.5, 35.25},
};

inline const char *StyleName(BendStyle style) {
    switch (style) {
        case Bend: return "bend";
        case Wavelin: return "wavelin";
        case Sharp: return "sharp";
        case Boxer: return "boxer";
    }
    return "unknown";
}

inline int BitsOf(refhost::Depth depth) {
    switch (depth) {
        case refhost::Depth::Eight: return 8;
        case refhost::Depth::Sixteen: return 16;
        case refhost::Depth::Float: return 32;
    }
    return 0;
}

// Every style at 8 and 16 bits in both qualities, then the paths those leave
// out: a downsampled render, non-square pixels, both at once, a frame between
// keyframes, and a float world (whose bent pixels are left alone, but whose
// bent range is still decided in double arithmetic).
inline std::vector<Frame> ParityFrames() {
    std::vector<Frame> frames;
    for (const Look &look : kLooks) {
        for (refhost::Depth depth : {refhost::Depth::Eight, refhost::Depth::Sixteen}) {
            for (bool high : {true, false}) {
                Frame f;
                f.look = look;
                f.depth = depth;
                f.highQuality = high;
                f.name = std::string(StyleName(look.style)) + (high ? "-high-" : "-draft-") +
                         std::to_string(BitsOf(depth));
                frames.push_back(f);
            }
        }
    }
    auto add = [&](const char *name, const Look &look, refhost::Depth depth) -> Frame & {
        Frame f;
        f.name = name;
        f.look = look;
        f.depth = depth;
        frames.push_back(f);
        return frames.back();
    };
    add("bend-high-8-downsample3", kOtherLooks[0], refhost::Depth::Eight).downsample = 3;
    add("wavelin-high-16-aspect10to11", kOtherLooks[1], refhost::Depth::Sixteen).pixelAspect = {10,
                                                                                                11};
    Frame &both =
        add("boxer-high-16-downsample2-aspect2to1", kOtherLooks[3], refhost::Depth::Sixteen);
    both.downsample = 2;
    both.pixelAspect = {2, 1};
    Frame &animated = add("sharp-high-8-between-keyframes", kOtherLooks[2], refhost::Depth::Eight);
    animated.timeSeconds = 0.4;
    animated.animation = {true, 20, 140, 40.75, 2.5, 1.0};
    add("bend-high-float", kOtherLooks[0], refhost::Depth::Float);
    return frames;
}

// What a frame's output came to.
struct Digest {
    std::string name;
    int bits = 0;
    A_long width = 0, height = 0, originH = 0, originV = 0;
    uint64_t hash = 0;

    // "name bits WxH h,v hash": the size and origin in the clear, so that a
    // difference there reads at a glance.
    std::string Line() const {
        char text[128];
        std::snprintf(text, sizeof text, " %d %ldx%ld %ld,%ld %016llx", bits, long(width),
                      long(height), long(originH), long(originV),
                      static_cast<unsigned long long>(hash));
        return name + text;
    }
};

inline void HashInt(uint64_t &hash, int32_t v) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(uint32_t(v) >> (8 * i));
    hash = Fnv1a64(bytes, 4, hash);
}

// Renders one frame; false and a message when the render or the host's
// bookkeeping went wrong.
inline bool RenderParityFrame(refhost::Host &host, const Frame &frame,
                              refhost::RenderResult *result, std::string *error) {
    refhost::ParamStore values = host.params();
    const Look &look = frame.look;
    const bool set = values.Set("Amount", look.amount, error) &&
                     values.Set("Style", double(look.style), error) &&
                     values.Set("Adjust To Distance", look.adjustToDistance ? 1.0 : 0.0, error) &&
                     values.Set("Top", refhost::ParamValue{look.topX, look.topY}, error) &&
                     values.Set("Base", refhost::ParamValue{look.baseX, look.baseY}, error);
    if (!set) return false;
    const Animation &a = frame.animation;
    if (a.on && !(values.SetKeyframe("Amount", 0.0, {a.amountAtStart, 0.0}, error) &&
                  values.SetKeyframe("Amount", a.endSeconds, {a.amountAtEnd, 0.0}, error) &&
                  values.SetKeyframe("Top", 0.0, {look.topX, look.topY}, error) &&
                  values.SetKeyframe("Top", a.endSeconds, {a.topXAtEnd, a.topYAtEnd}, error)))
        return false;

    refhost::RenderRequest request;
    request.timeSeconds = frame.timeSeconds;
    request.downsample = frame.downsample;
    request.pixelAspect = frame.pixelAspect;
    request.quality = frame.highQuality ? PF_Quality_HI : PF_Quality_LO;
    request.depth = frame.depth;
    request.params = &values;
    *result = host.Render(ParityLayer(frame.depth), request);
    const refhost::RenderResult &r = *result;
    if (r.err != PF_Err_NONE || !r.output) {
        *error = "render failed with " + std::to_string(r.err) + ": " + r.error;
        return false;
    }
    if (!r.guardsIntact || r.checkoutsLeftOut != 0 || r.suitesLeftHeld != 0) {
        *error = "the render wrote outside a world or left the host unbalanced";
        return false;
    }
    return true;
}

// Renders one frame and reduces it to its digest.
inline bool RenderDigest(refhost::Host &host, const Frame &frame, Digest *out, std::string *error) {
    refhost::RenderResult r;
    if (!RenderParityFrame(host, frame, &r, error)) return false;
    out->name = frame.name;
    out->bits = BitsOf(frame.depth);
    out->width = r.output->width();
    out->height = r.output->height();
    out->originH = r.originH;
    out->originV = r.originV;
    uint64_t hash = kFnvOffset;
    for (int32_t v : {int32_t(out->bits), int32_t(out->width), int32_t(out->height),
                      int32_t(out->originH), int32_t(out->originV)})
        HashInt(hash, v);
    const std::vector<uint8_t> pixels = r.output->PackedPixels();
    out->hash = Fnv1a64(pixels.data(), pixels.size(), hash);
    return true;
}

}  // namespace curvix::parity

#endif
