// A tiny 5 x 7 bitmap font of our own, for labels on generated images.
// Upper case, digits and common punctuation; lower case is drawn as upper
// case, and a character without a glyph as a hollow box.
#ifndef CURVIX_FRONT_BITMAP_FONT_H
#define CURVIX_FRONT_BITMAP_FONT_H

#include <string>

#include "front/image.h"

namespace curvix::front {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Pixels a line of text covers at an integer scale (no trailing gap).
int TextWidth(const std::string &text, int scale);
inline int TextHeight(int scale) {
    return kGlyphHeight * scale;
}

// Draws text with its top-left corner at (x, y), blended over the image,
// clipped to it. color is premultiplied.
void DrawText(Image &image, int x, int y, const std::string &text, int scale, Rgba color);

}  // namespace curvix::front

#endif
