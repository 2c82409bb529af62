// Straight-alpha RGBA bytes, as image files and video tools hold them, to and
// from the host's premultiplied 8-bit worlds.
//
// Every front converts here, in this one way, so that a frame bent by
// curvix-render, by a video tool through the frei0r module or in the
// playground has the same bytes. The arithmetic is single-precision float in
// a fixed order (a byte b is b * (1 / 255) on the way in and b / 255 on the
// way out, each result rounded to nearest once), the order the tool's image
// library has always used for 8-bit files.
#ifndef CURVIX_REFHOST_PIXELS_STRAIGHT_ALPHA_H
#define CURVIX_REFHOST_PIXELS_STRAIGHT_ALPHA_H

#include <cstddef>
#include <cstdint>

#include "refhost/pixels/pixels.h"

namespace refhost {

// One pixel each way; `rgba` and `out` are R, G, B, A.
PF_Pixel PremultiplyStraight8(const uint8_t rgba[4]);
void UnpremultiplyToStraight8(const PF_Pixel &pixel, uint8_t out[4]);

// Whole images: the world's width x height pixels, `rgba` rows `strideBytes`
// apart. The world must be 8-bit; throws std::invalid_argument otherwise.
// Into the world, rows [rowBegin, rowEnd) alone may be converted (rowEnd -1:
// to the last), so that a frame can be shared out over threads by rows.
void StraightRgba8ToWorld(const uint8_t *rgba, size_t strideBytes, World &world,
                          A_long rowBegin = 0, A_long rowEnd = -1);
void WorldToStraightRgba8(const World &world, uint8_t *rgba, size_t strideBytes);

// A window of width x height pixels whose first pixel is the world's pixel
// (left, top), anywhere on or off the world: what the world does not cover is
// transparent black. A front whose frame keeps its size cuts the effect's
// output to the layer this way, the output's origin being the window's corner.
void WorldWindowToStraightRgba8(const World &world, A_long left, A_long top, A_long width,
                                A_long height, uint8_t *rgba, size_t strideBytes);

}  // namespace refhost

#endif
