/*
 * Lays out a sheet of equal cells, one for each render, with a title above and a caption under
 * each cell. A first pass over the tiles finds the smallest span of layer coordinates that holds
 * the layer and all the images, and that span sets the cell size. A second pass paints each cell
 * from back to front: checkerboard, image, layer outline, marks, caption. The order matters,
 * because each step draws over what the earlier ones left in the sheet.
 */
#include "cli/contact_sheet.h"

#include <algorithm>
#include <cmath>

#include "cli/bitmap_font.h"

namespace curvix::cli {
namespace {

constexpr int kPad = 16;
constexpr int kLabelScale = 2;
constexpr int kTitleScale = 3;
constexpr int kChecker = 8;
const Rgba kBackground = {0.11f, 0.11f, 0.12f, 1.0f};
const Rgba kCheckLight = {0.30f, 0.30f, 0.32f, 1.0f};
const Rgba kCheckDark = {0.22f, 0.22f, 0.24f, 1.0f};
const Rgba kOutline = {1.0f, 0.82f, 0.2f, 1.0f};
const Rgba kText = {0.92f, 0.92f, 0.92f, 1.0f};

struct Span {
    int left, top, right, bottom;  // layer coordinates, right and bottom exclusive
};

// Every other pixel of the outline, so the picture under it still shows.
void DashedRect(Image &sheet, int x0, int y0, int x1, int y1) {
    auto plot = [&](int x, int y) {
        // Clipping is tested first, so x + y is not negative in the dash test. Sums 0 to 2 are
        // drawn and 3 to 5 skipped, which makes dashes of three pixels.
        if (x >= 0 && y >= 0 && x < sheet.width && y < sheet.height && ((x + y) / 3) % 2 == 0) {
            sheet.At(x, y) = kOutline;
        }
    };
    for (int x = x0; x < x1; ++x) {
        plot(x, y0);
        plot(x, y1 - 1);
    }
    for (int y = y0; y < y1; ++y) {
        plot(x0, y);
        plot(x1 - 1, y);
    }
}

// A ring with a dark rim, readable on any picture, and its label beside it.
void DrawMark(Image &sheet, double cx, double cy, const std::string &label) {
    constexpr double kRadius = 4.0;
    const Rgba rim = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int y = int(cy - kRadius - 2); y <= int(cy + kRadius + 2); ++y) {
        for (int x = int(cx - kRadius - 2); x <= int(cx + kRadius + 2); ++x) {
            if (x < 0 || y < 0 || x >= sheet.width || y >= sheet.height) continue;
            double d = std::hypot(x - cx, y - cy);
            // The bright ring covers distances 3.2 to 4.8 from the centre and the rim one more
            // pixel on both sides, out to 5.8, which is why the loops reach 6 pixels out.
            if (std::fabs(d - kRadius) <= 0.8) {
                sheet.At(x, y) = kOutline;
            } else if (std::fabs(d - kRadius) <= 1.8) {
                sheet.At(x, y) = rim;
            }
        }
    }
    int tx = int(cx + kRadius + 4), ty = int(cy) - TextHeight(1) / 2;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) DrawText(sheet, tx + dx, ty + dy, label, 1, rim);
    }
    DrawText(sheet, tx, ty, label, 1, kOutline);
}

}  // namespace

Image MakeContactSheet(const std::string &title, const std::vector<SheetTile> &tiles,
                       int layerWidth, int layerHeight, int columns) {
    // Starting from the layer's rectangle keeps it in view when an image covers less, and gives
    // cells a size when there are no tiles. An image 150 wide with originX 20 covers -20 to 130
    // across.
    Span span = {0, 0, layerWidth, layerHeight};
    for (const SheetTile &tile : tiles) {
        span.left = std::min(span.left, -tile.originX);
        span.top = std::min(span.top, -tile.originY);
        span.right = std::max(span.right, tile.image.width - tile.originX);
        span.bottom = std::max(span.bottom, tile.image.height - tile.originY);
    }
    const int cellW = span.right - span.left;
    const int cellH = span.bottom - span.top;
    const int labelH = TextHeight(kLabelScale) + kPad / 2;
    const int titleH = TextHeight(kTitleScale) + kPad;
    // An empty tile list still gets one column, so the division below is never by zero. Ten tiles
    // in four columns take (10 + 3) / 4 = 3 rows.
    columns = std::max(1, std::min(columns, int(tiles.size())));
    const int rows = (int(tiles.size()) + columns - 1) / columns;
    const int width = kPad + columns * (cellW + kPad);
    const int height = kPad + titleH + rows * (cellH + labelH + kPad);

    Image sheet(width, height, kBackground);
    DrawText(sheet, kPad, kPad, title, kTitleScale, kText);

    for (size_t i = 0; i < tiles.size(); ++i) {
        const SheetTile &tile = tiles[i];
        const int cellX = kPad + int(i % size_t(columns)) * (cellW + kPad);
        const int cellY = kPad + titleH + int(i / size_t(columns)) * (cellH + labelH + kPad);
        for (int y = 0; y < cellH; ++y) {
            for (int x = 0; x < cellW; ++x) {
                bool light = ((x / kChecker) + (y / kChecker)) % 2 == 0;
                sheet.At(cellX + x, cellY + y) = light ? kCheckLight : kCheckDark;
            }
        }
        // Layer (0, 0) of this tile lands at the same cell offset for all.
        const int layerX = cellX - span.left;
        const int layerY = cellY - span.top;
        for (int y = 0; y < tile.image.height; ++y) {
            for (int x = 0; x < tile.image.width; ++x) {
                // The span contains every image, so sx and sy stay inside the cell and need no
                // clipping.
                int sx = layerX - tile.originX + x;
                int sy = layerY - tile.originY + y;
                BlendOver(sheet.At(sx, sy), tile.image.At(x, y));
            }
        }
        DashedRect(sheet, layerX, layerY, layerX + layerWidth, layerY + layerHeight);
        for (const SheetMark &mark : tile.marks) {
            DrawMark(sheet, layerX + mark.x, layerY + mark.y, mark.label);
        }
        // A caption wider than its cell starts at the cell's left edge instead of to the left of
        // it.
        int textX = cellX + std::max(0, (cellW - TextWidth(tile.label, kLabelScale)) / 2);
        DrawText(sheet, textX, cellY + cellH + kPad / 2, tile.label, kLabelScale, kText);
    }
    return sheet;
}

}  // namespace curvix::cli
