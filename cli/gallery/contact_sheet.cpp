/*
 * Composes finished images into one sheet: a title, then a grid of equal cells, each with a
 * checkerboard, the image blended over it, outlines, lines, marks and a label underneath.
 * MakeContactSheet first joins the layer's rectangle and the tiles' images into one span of layer
 * coordinates, which fixes the cell size and the offset of layer (0, 0) within a cell. The helpers
 * paint straight into the sheet, so the order of calls decides what covers what. Line strokes are
 * clipped to their cell, while marks and outlines are checked against the sheet's edges alone.
 */
#include "cli/gallery/contact_sheet.h"

#include <algorithm>
#include <cmath>

#include "front/bitmap_font.h"

namespace curvix::cli {
namespace {

// The gap around the sheet and between cells; half of it separates a cell from its label.
constexpr int kPad = 16;
// This scale and the title's are upper limits: FittingScale lowers them when the text is too wide.
constexpr int kLabelScale = 2;
constexpr int kTitleScale = 3;
constexpr int kChecker = 8;
const front::Rgba kBackground = {0.11f, 0.11f, 0.12f, 1.0f};
const front::Rgba kCheckLight = {0.30f, 0.30f, 0.32f, 1.0f};
const front::Rgba kCheckDark = {0.22f, 0.22f, 0.24f, 1.0f};
const front::Rgba kRim = {0.0f, 0.0f, 0.0f, 1.0f};
const front::Rgba kWhiteRim = {1.0f, 1.0f, 1.0f, 1.0f};
const front::Rgba kText = {0.92f, 0.92f, 0.92f, 1.0f};

struct Span {
    int left, top, right, bottom;  // layer coordinates, right and bottom exclusive
};

// The largest scale up to `scale` at which the text fits in `width`.
int FittingScale(const std::string &text, int scale, int width) {
    while (scale > 1 && front::TextWidth(text, scale) > width) --scale;
    // Scale 1 is the floor, so text may still be wider than the width given.
    return scale;
}

// The outline of [x0, x1) x [y0, y1). Dashed, it leaves out every other run
// of three pixels, so the picture under it still shows.
void OutlineRect(front::Image &sheet, int x0, int y0, int x1, int y1, front::Rgba color,
                 bool dashed) {
    auto plot = [&](int x, int y) {
        // The bounds test lets callers pass rectangles that reach past the sheet. Dashes follow x
        // + y, so one rule serves both horizontal and vertical edges: sums 0 to 2 are drawn, 3 to
        // 5 left out, 6 to 8 drawn again.
        if (x >= 0 && y >= 0 && x < sheet.width && y < sheet.height &&
            (!dashed || ((x + y) / 3) % 2 == 0)) {
            sheet.At(x, y) = color;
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

// Small text with a dark rim, readable on any picture.
void DrawLabel(front::Image &sheet, int x, int y, const std::string &label, front::Rgba color) {
    // Nine copies shifted by up to one pixel make the rim; the coloured text must come last to
    // stay on top.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) front::DrawText(sheet, x + dx, y + dy, label, 1, kRim);
    }
    front::DrawText(sheet, x, y, label, 1, color);
}

// The pixels of a cell: what its drawings are kept to.
struct Cell {
    int x0, y0, x1, y1;  // sheet pixels, x1 and y1 exclusive
};

// A segment in sheet pixels, about 1.6 pixels wide with a dark rim; dashes
// of 4 pixels.
void DrawSegment(front::Image &sheet, const Cell &cell, double x0, double y0, double x1, double y1,
                 front::Rgba color, bool dashed) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double length2 = dx * dx + dy * dy;
    // The box around the segment, widened by 2 pixels to hold the rim's reach of 1.8; right and
    // bottom get 3 because they are exclusive. Cutting it to the cell also keeps every sheet.At
    // below in range, as cells lie inside the sheet.
    const int left = std::max(cell.x0, int(std::floor(std::min(x0, x1))) - 2);
    const int right = std::min(cell.x1, int(std::ceil(std::max(x0, x1))) + 3);
    const int top = std::max(cell.y0, int(std::floor(std::min(y0, y1))) - 2);
    const int bottom = std::min(cell.y1, int(std::ceil(std::max(y0, y1))) + 3);
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass lays the dark rim, the second the colour, which leaves about one pixel of
        // rim on each side.
        const double reach = pass == 0 ? 1.8 : 0.8;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                // s is how far along the segment the nearest point lies, from 0 to 1. Clamping
                // rounds the ends: for (0, 0) to (10, 0), pixel (12, 1) gives 1.2, clamped to 1,
                // and its distance of 2.24 leaves it untouched. A segment without length keeps s
                // at 0 and becomes a dot instead of dividing by zero.
                double s = length2 > 0.0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0.0;
                s = std::clamp(s, 0.0, 1.0);
                // Distance along the line in units of 4 pixels, odd units being gaps: on a
                // 20-pixel line s = 0.3 is 6 pixels in, unit 1, so it is skipped.
                if (dashed && int(s * std::sqrt(length2) / 4.0) % 2 == 1) continue;
                if (std::hypot(x - (x0 + s * dx), y - (y0 + s * dy)) <= reach) {
                    sheet.At(x, y) = pass == 0 ? kRim : color;
                }
            }
        }
    }
}

void DrawLine(front::Image &sheet, const Cell &cell, double layerX, double layerY,
              const SheetLine &line) {
    const front::Rgba color = line.colour;
    const double x0 = layerX + line.x0, y0 = layerY + line.y0;
    const double x1 = layerX + line.x1, y1 = layerY + line.y1;
    DrawSegment(sheet, cell, x0, y0, x1, y1, color, line.dashed);
    const double length = std::hypot(x1 - x0, y1 - y0);
    if (line.arrow && length > 0.0) {
        // Two strokes back from the tip, 30 degrees either side of the line.
        constexpr double kHead = 7.0, kCos = 0.8660254037844386, kSin = 0.5;
        // A unit vector from the tip back towards the start, turned both ways below. For a line
        // pointing right it is (-1, 0), and the strokes end about 6.1 pixels behind the tip and
        // 3.5 above and below it. The length test above guards this division.
        const double ux = (x0 - x1) / length, uy = (y0 - y1) / length;
        for (double side : {-1.0, 1.0}) {
            const double hx = ux * kCos - side * uy * kSin, hy = uy * kCos + side * ux * kSin;
            DrawSegment(sheet, cell, x1, y1, x1 + kHead * hx, y1 + kHead * hy, color, false);
        }
    }
    if (!line.label.empty()) {
        const int width = front::TextWidth(line.label, 1);
        // The label continues outwards from the end: to the right for a rightward or vertical
        // line, to the left for a leftward one.
        int tx = x1 >= x0 ? int(x1) + 6 : int(x1) - 6 - width;
        int ty = int(y1) - front::TextHeight(1) / 2;
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow. A label wider than the cell therefore starts at its left edge and runs
        // out on the right.
        tx = std::clamp(tx, cell.x0 + 1, std::max(cell.x0 + 1, cell.x1 - 1 - width));
        ty = std::clamp(ty, cell.y0 + 1, std::max(cell.y0 + 1, cell.y1 - 1 - front::TextHeight(1)));
        DrawLabel(sheet, tx, ty, line.label, color);
    }
}

// A ring with a dark rim, readable on any picture, and its label beside it;
// or, in a colour of its own, a disc with a white rim and a dark one outside
// that, as the playground's handles look.
void DrawMark(front::Image &sheet, const SheetMark &mark, double cx, double cy) {
    const double radius = mark.colour ? 5.0 : 4.0;
    // Covers the outermost rim, 6.5 pixels for a disc and 5.8 for a ring, with room for the
    // fraction lost when the centre is truncated.
    const int reach = int(radius) + 3;
    for (int y = int(cy) - reach; y <= int(cy) + reach; ++y) {
        for (int x = int(cx) - reach; x <= int(cx) + reach; ++x) {
            if (x < 0 || y < 0 || x >= sheet.width || y >= sheet.height) continue;
            const double d = std::hypot(x - cx, y - cy);
            // With radius 5 the disc fills up to 3.5, white up to 5.5 and dark up to 6.5. The ring
            // has dark on both sides and leaves its middle open, so the picture shows at the point
            // itself.
            if (mark.colour) {
                if (d <= radius - 1.5) {
                    sheet.At(x, y) = *mark.colour;
                } else if (d <= radius + 0.5) {
                    sheet.At(x, y) = kWhiteRim;
                } else if (d <= radius + 1.5) {
                    sheet.At(x, y) = kRim;
                }
            } else if (std::fabs(d - radius) <= 0.8) {
                sheet.At(x, y) = kLayerColour;
            } else if (std::fabs(d - radius) <= 1.8) {
                sheet.At(x, y) = kRim;
            }
        }
    }
    DrawLabel(sheet, int(cx + radius + 4), int(cy) - front::TextHeight(1) / 2, mark.label,
              mark.colour ? kWhiteRim : kLayerColour);
}

}  // namespace

front::Image MakeContactSheet(const std::string &title, const std::vector<SheetTile> &tiles,
                              int layerWidth, int layerHeight, int columns) {
    Span span = {0, 0, layerWidth, layerHeight};
    for (const SheetTile &tile : tiles) {
        // The origin is where layer (0, 0) lies in the image, so the image starts at minus the
        // origin in layer coordinates. A 300-pixel image with origin 30 over a 240-pixel layer
        // spans -30 to 270 and makes the cell 300 wide.
        span.left = std::min(span.left, -tile.originX);
        span.top = std::min(span.top, -tile.originY);
        span.right = std::max(span.right, tile.image.width - tile.originX);
        span.bottom = std::max(span.bottom, tile.image.height - tile.originY);
    }
    const int cellW = span.right - span.left;
    const int cellH = span.bottom - span.top;
    const int labelH = front::TextHeight(kLabelScale) + kPad / 2;
    const int titleH = title.empty() ? 0 : front::TextHeight(kTitleScale) + kPad;
    // Never more columns than tiles, and at least 1 even without tiles, since the row count and
    // the cell positions divide by it. Rows round up: 10 tiles in 4 columns take (10 + 3) / 4 = 3.
    columns = std::max(1, std::min(columns, int(tiles.size())));
    const int rows = (int(tiles.size()) + columns - 1) / columns;
    const int width = kPad + columns * (cellW + kPad);
    const int height = kPad + titleH + rows * (cellH + labelH + kPad);

    // One size for every label, the largest at which they all fit.
    int labelScale = kLabelScale;
    for (const SheetTile &tile : tiles) {
        labelScale = std::min(labelScale, FittingScale(tile.label, kLabelScale, cellW));
    }

    front::Image sheet(width, height, kBackground);
    front::DrawText(sheet, kPad, kPad, title, FittingScale(title, kTitleScale, width - 2 * kPad),
                    kText);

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
                // No bounds check is needed: the span includes every tile's image, so these pixels
                // always fall inside the cell.
                int sx = layerX - tile.originX + x;
                int sy = layerY - tile.originY + y;
                front::BlendOver(sheet.At(sx, sy), tile.image.At(x, y));
            }
        }
        if (tile.outlineImage) {
            // Two pixels wide, just outside the buffer and on its edge.
            const int x = layerX - tile.originX, y = layerY - tile.originY;
            // When the image fills its cell this outer ring lies in the padding, which is wide
            // enough to keep it on the sheet.
            OutlineRect(sheet, x - 1, y - 1, x + tile.image.width + 1, y + tile.image.height + 1,
                        kBufferColour, false);
            OutlineRect(sheet, x, y, x + tile.image.width, y + tile.image.height, kBufferColour,
                        false);
        }
        if (tile.outlineLayer) {
            OutlineRect(sheet, layerX, layerY, layerX + layerWidth, layerY + layerHeight,
                        kLayerColour, true);
        }
        const Cell cell = {cellX, cellY, cellX + cellW, cellY + cellH};
        for (const SheetLine &line : tile.lines) DrawLine(sheet, cell, layerX, layerY, line);
        for (const SheetMark &mark : tile.marks) {
            DrawMark(sheet, mark, layerX + mark.x, layerY + mark.y);
        }
        // Centred under the cell; a label still too wide at scale 1 starts at the cell's left
        // edge.
        int textX = cellX + std::max(0, (cellW - front::TextWidth(tile.label, labelScale)) / 2);
        front::DrawText(sheet, textX, cellY + cellH + kPad / 2, tile.label, labelScale, kText);
    }
    return sheet;
}

front::Image StackSheets(const std::vector<front::Image> &sheets) {
    int width = 0, height = 0;
    for (const front::Image &sheet : sheets) {
        width = std::max(width, sheet.width);
        height += sheet.height;
    }
    // As wide as the widest sheet; narrower ones sit at the left with background beside them. An
    // empty list gives an image of 0 by 0.
    front::Image out(width, height, kBackground);
    int top = 0;
    for (const front::Image &sheet : sheets) {
        for (int y = 0; y < sheet.height; ++y) {
            for (int x = 0; x < sheet.width; ++x) out.At(x, top + y) = sheet.At(x, y);
        }
        top += sheet.height;
    }
    return out;
}

}  // namespace curvix::cli
