/*
 * Paints a picture for judging a bend by eye, in layers from back to front: colour gradient, grid,
 * rings, corner marks, border and labels. Each layer is blended over the ones before, so the order
 * of the steps decides what stays visible. Sizes derive from the shorter side of the card, with
 * lower limits for small ones. The gradient makes every pixel opaque first, and blending over it
 * keeps the card opaque.
 */
#include "front/test_card.h"

#include <algorithm>
#include <cmath>

#include "front/bitmap_font.h"

namespace curvix::front {
namespace {

Rgba Opaque(float r, float g, float b) {
    return {r, g, b, 1.0f};
}

// Colours are premultiplied, so alpha is scaled along with the rest: white at 0.75 becomes 0.75 in
// all four.
Rgba Scaled(Rgba c, float coverage) {
    return {c.r * coverage, c.g * coverage, c.b * coverage, c.a * coverage};
}

// x1 and y1 are exclusive. The rectangle is clipped to the image, so callers may pass corners that
// lie outside it, and one that is empty after clipping paints nothing.
void FillRect(Image &image, int x0, int y0, int x1, int y1, Rgba color) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width);
    y1 = std::min(y1, image.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) BlendOver(image.At(x, y), color);
    }
}

}  // namespace

Image MakeTestCard(int width, int height) {
    Image card(width, height);
    const float w = float(width), h = float(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Sampled at the pixel's centre, hence the half.
            float u = (float(x) + 0.5f) / w, v = (float(y) + 0.5f) / h;
            card.At(x, y) = Opaque(0.12f + 0.70f * u, 0.18f + 0.55f * v, 0.62f - 0.40f * u);
        }
    }

    // Grid: a square cell, lines every cell, the centre lines heavier.
    const int cell = std::max(8, std::min(width, height) / 12);
    const Rgba line = Scaled(Opaque(1.0f, 1.0f, 1.0f), 0.75f);
    const int cx = width / 2, cy = height / 2;
    // Starting at cx % cell makes a line fall on the centre. For 640 x 360 the cell is 30 and cx
    // 320: lines start at 20 and the eleventh is at 320. The cell is at least 8, so the step is
    // never zero.
    for (int x = cx % cell; x < width; x += cell) FillRect(card, x, 0, x + 1, height, line);
    for (int y = cy % cell; y < height; y += cell) FillRect(card, 0, y, width, y + 1, line);
    // Three pixels wide, one to each side of the centre line.
    FillRect(card, cx - 1, 0, cx + 2, height, Opaque(1.0f, 1.0f, 1.0f));
    FillRect(card, 0, cy - 1, width, cy + 2, Opaque(1.0f, 1.0f, 1.0f));

    // Rings round the centre, anti-aliased by distance from the ring's middle.
    const float ringStep = float(cell) * 2.0f;
    const float halfThickness = 1.25f;
    const Rgba ink = Opaque(0.08f, 0.06f, 0.22f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float r = std::hypot(float(x - cx), float(y - cy));
            // The radius of the closest ring: with a step of 60, a pixel 130 from the centre
            // belongs to the ring at 120.
            float nearest = std::round(r / ringStep) * ringStep;
            // Radius 0 is the centre point and no ring; this leaves out the pixels nearer than
            // half a step.
            if (nearest <= 0.0f) continue;
            // Full ink up to 0.75 pixels from the ring's middle, half at 1.25 and none from 1.75
            // on, which gives the soft edge.
            float coverage = std::clamp(halfThickness + 0.5f - std::fabs(r - nearest), 0.0f, 1.0f);
            if (coverage > 0.0f) BlendOver(card.At(x, y), Scaled(ink, coverage));
        }
    }

    // Corners: red top left, green top right, blue bottom right, yellow
    // bottom left, so a flip or a turn is never mistaken for a bend.
    const int mark = std::max(4, cell);
    FillRect(card, 0, 0, mark, mark, Opaque(0.90f, 0.15f, 0.12f));
    FillRect(card, width - mark, 0, width, mark, Opaque(0.15f, 0.80f, 0.25f));
    FillRect(card, width - mark, height - mark, width, height, Opaque(0.15f, 0.30f, 0.95f));
    FillRect(card, 0, height - mark, mark, height, Opaque(0.95f, 0.85f, 0.10f));

    // Border.
    const Rgba edge = Opaque(1.0f, 1.0f, 1.0f);
    FillRect(card, 0, 0, width, 2, edge);
    FillRect(card, 0, height - 2, width, height, edge);
    FillRect(card, 0, 0, 2, height, edge);
    FillRect(card, width - 2, 0, width, height, edge);

    // Labels, where they fit.
    const int scale = std::max(1, std::min(width, height) / 80);
    const std::string title = "CURVIX";
    // The title must fit between the corner marks, and four text heights leave room for a line at
    // the top and one at the bottom.
    if (TextWidth(title, scale) + 2 * mark < width && height >= 4 * TextHeight(scale)) {
        int tx = (width - TextWidth(title, scale)) / 2;
        int ty = cell / 2 + 2;
        // The dark, partly transparent plate goes down before the letters, with a margin of two
        // font pixels, so the grid does not disturb the text.
        FillRect(card, tx - scale * 2, ty - scale * 2, tx + TextWidth(title, scale) + scale * 2,
                 ty + TextHeight(scale) + scale * 2, Scaled(Opaque(0.0f, 0.0f, 0.0f), 0.55f));
        DrawText(card, tx, ty, title, scale, Opaque(1.0f, 1.0f, 1.0f));
        const std::string caption = "TEST CARD";
        int bx = (width - TextWidth(caption, scale)) / 2;
        // Mirrors the title: its lower edge is as far from the bottom as the title's upper edge is
        // from the top.
        int by = height - cell / 2 - 2 - TextHeight(scale);
        FillRect(card, bx - scale * 2, by - scale * 2, bx + TextWidth(caption, scale) + scale * 2,
                 by + TextHeight(scale) + scale * 2, Scaled(Opaque(0.0f, 0.0f, 0.0f), 0.55f));
        DrawText(card, bx, by, caption, scale, Opaque(1.0f, 0.95f, 0.6f));
    }
    return card;
}

}  // namespace curvix::front
