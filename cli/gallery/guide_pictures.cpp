#include "cli/gallery/guide_pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "cli/cli_error.h"
#include "cli/gallery/contact_sheet.h"
#include "cli/gallery/demo.h"
#include "cli/gallery/gallery.h"
#include "cli/io/path_checks.h"
#include "cli/io/pending_file.h"
#include "cli/run/canvas.h"
#include "front/parameters.h"
#include "front/test_card.h"
#include "front/text.h"

namespace curvix::cli {
namespace {

constexpr int kZoom = 4;
// The pictures are committed and shipped, and made seldom: as small as the
// image library makes them.
constexpr char kCompression[] = "zip:9";
// Styles by their place in the Style popup: Wavelin, the smooth bump; Sharp,
// the triangle; Boxer, the step that moves all beyond Top by the full shift.
constexpr size_t kWavelin = 1;
constexpr size_t kSharp = 2;
constexpr size_t kBoxer = 3;

PointValue Percent(double x, double y) {
    return {{x, true}, {y, true}};
}

// A rectangle of layer pixels.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// An area shown kZoom times larger, as large as the card: a quarter of its
// width and height, its corner at fractions of the card's size.
Area ZoomArea(double left, double top) {
    return {int(left * kGuideCardWidth), int(top * kGuideCardHeight), kGuideCardWidth / kZoom,
            kGuideCardHeight / kZoom};
}

SheetLine Line(double x0, double y0, double x1, double y1) {
    SheetLine line;
    line.x0 = x0, line.y0 = y0, line.x1 = x1, line.y1 = y1;
    return line;
}

// The frame of an area, as four lines.
std::vector<SheetLine> Frame(const Area &a, front::Rgba colour = kLineColour) {
    const double x0 = a.x - 0.5, y0 = a.y - 0.5;
    const double x1 = a.x + a.width - 0.5, y1 = a.y + a.height - 0.5;
    std::vector<SheetLine> lines = {Line(x0, y0, x1, y0), Line(x1, y0, x1, y1),
                                    Line(x1, y1, x0, y1), Line(x0, y1, x0, y0)};
    for (SheetLine &line : lines) line.colour = colour;
    return lines;
}

// The tile's pixels over an area of the layer, each one `factor` x `factor`
// pixels large; what lies outside the output buffer is transparent.
SheetTile Enlarged(const SheetTile &tile, const Area &area, int factor, const std::string &label) {
    SheetTile out;
    out.label = label;
    out.image = front::Image(area.width * factor, area.height * factor);
    out.outlineLayer = false;
    for (int y = 0; y < out.image.height; ++y) {
        for (int x = 0; x < out.image.width; ++x) {
            const int sx = area.x + x / factor + tile.originX;
            const int sy = area.y + y / factor + tile.originY;
            if (sx >= 0 && sy >= 0 && sx < tile.image.width && sy < tile.image.height) {
                out.image.At(x, y) = tile.image.At(sx, sy);
            }
        }
    }
    return out;
}

SheetTile Zoomed(const SheetTile &tile, const Area &area) {
    return Enlarged(tile, area, kZoom, tile.label + " " + std::to_string(kZoom) + "X");
}

// The tile cut to the layer's own rectangle, as a video tool keeps the frame.
SheetTile CutToLayer(const SheetTile &tile, const std::string &label) {
    SheetTile cut = Enlarged(tile, {0, 0, kGuideCardWidth, kGuideCardHeight}, 1, label);
    cut.outlineLayer = true;
    cut.marks = tile.marks;
    return cut;
}

// What every picture is made from: the effect, its parameters, the card.
struct Guide {
    front::Effect &effect;
    GalleryParameters p;
    front::Image card;
};

// A style by its place in the popup, the first one if there are fewer.
const std::string &StyleAt(const Guide &g, size_t index) {
    return g.p.style->choices[index < g.p.style->choices.size() ? index : 0];
}

// Top and Base in the colours of the playground's handles.
SheetTile InColour(SheetTile tile) {
    if (tile.marks.size() == 2) {
        tile.marks[0].colour = kTopColour;
        tile.marks[1].colour = kBaseColour;
    }
    return tile;
}

SheetTile Render(Guide &g, const CardRender &render, const std::string &label) {
    return InColour(RenderCard(g.effect, g.card, render, label));
}

// The card through the effect at Amount 0: the layer as it is.
SheetTile Before(Guide &g, CardRender render) {
    render.amount = 0.0;
    return Render(g, render, "BEFORE");
}

front::Image Sheet(const Guide &g, const std::string &title, const std::vector<SheetTile> &tiles,
                   int columns) {
    return MakeContactSheet(title, tiles, g.card.width, g.card.height, columns);
}

// Tiles of an area shown kZoom times larger, in one row, without a title.
front::Image ZoomSheet(const std::vector<SheetTile> &zooms, const Area &area) {
    return MakeContactSheet("", zooms, area.width * kZoom, area.height * kZoom, int(zooms.size()));
}

std::string AmountLabel(const Guide &g, double amount) {
    return LabelOf(*g.p.amount) + " " + front::ShortNumber(amount, front::kPreciseDigits);
}

std::string AdjustLabel(const Guide &g, bool on) {
    return LabelOf(*g.p.adjust) + (on ? " ON" : " OFF");
}

struct Recipe {
    std::string fileName;
    std::function<front::Image(Guide &)> make;
};

// The first impression: a strong bend of the first style.
front::Image WhatItDoes(Guide &g) {
    CardRender bend;
    bend.style = g.p.style->choices.front();
    bend.amount = 1.6 * kDemoAmount;
    return Sheet(g, front::AsciiUpper(bend.style) + ", " + AmountLabel(g, bend.amount),
                 {Before(g, bend), Render(g, bend, "AFTER")}, 2);
}

// A slanted axis, with the direction a positive Amount moves pixels and the
// line through Base that nothing beyond moves.
front::Image TopAndBase(Guide &g) {
    CardRender bend;
    bend.style = g.p.style->choices.front();
    bend.amount = 40.0;
    bend.base = Percent(35.0, 85.0);
    bend.top = Percent(60.0, 30.0);
    std::vector<SheetTile> tiles = {Before(g, bend), Render(g, bend, "AFTER")};
    for (SheetTile &tile : tiles) {
        const SheetMark &top = tile.marks[0], &base = tile.marks[1];
        const double length = std::hypot(top.x - base.x, top.y - base.y);
        const double ux = (top.x - base.x) / length, uy = (top.y - base.y) / length;
        // The axis turned by +90 degrees, x to the right and y down.
        const double mx = -uy, my = ux;
        SheetLine axis = Line(base.x, base.y, top.x, top.y);
        axis.arrow = true;
        // The move starts at Top, in Top's colour; the line that nothing
        // beyond moves runs through Base, in Base's, solid, so that no one
        // takes it for the layer's dashed edge.
        SheetLine move = Line(top.x, top.y, top.x + 40.0 * mx, top.y + 40.0 * my);
        move.arrow = true;
        move.colour = kTopColour;
        move.label = "+" + LabelOf(*g.p.amount);
        SheetLine still = Line(base.x - 400.0 * mx, base.y - 400.0 * my, base.x + 400.0 * mx,
                               base.y + 400.0 * my);
        still.colour = kBaseColour;
        tile.lines = {still, axis, move};
    }
    return Sheet(g, "AXIS: BASE TO TOP", tiles, 2);
}

// The card, and each style in the popup's order.
front::Image Styles(Guide &g) {
    CardRender render;
    render.amount = kDemoAmount;
    std::vector<SheetTile> tiles;
    for (const std::string &style : g.p.style->choices) {
        render.style = style;
        if (tiles.empty()) tiles.push_back(Before(g, render));
        tiles.push_back(Render(g, render, front::AsciiUpper(style)));
    }
    return Sheet(g, LabelOf(*g.p.style) + ", " + AmountLabel(g, render.amount), tiles, 3);
}

front::Image Amounts(Guide &g) {
    CardRender render;
    render.style = StyleAt(g, kBoxer);
    std::vector<SheetTile> tiles;
    for (double amount : {0.0, kDemoAmount, 2.0 * kDemoAmount, -kDemoAmount}) {
        render.amount = amount;
        tiles.push_back(Render(g, render, AmountLabel(g, amount)));
    }
    return Sheet(g, front::AsciiUpper(render.style) + ": " + LabelOf(*g.p.amount), tiles, 2);
}

// The same Amount against the half-diagonal and against two Base-Top
// distances.
front::Image AdjustToDistance(Guide &g) {
    std::vector<SheetTile> tiles;
    for (double topY : {25.0, 55.0}) {
        CardRender render;
        render.style = StyleAt(g, kBoxer);
        render.amount = kDemoAmount;
        render.top = Percent(50.0, topY);
        tiles.push_back(Before(g, render));
        for (bool on : {false, true}) {
            render.adjustToDistance = on;
            tiles.push_back(Render(g, render, AdjustLabel(g, on)));
        }
    }
    return Sheet(g, front::AsciiUpper(StyleAt(g, kBoxer)) + ", " + AmountLabel(g, kDemoAmount),
                 tiles, 3);
}

// The whole renders with the area shown larger framed, above that area.
front::Image Compared(Guide &g, const std::string &title, std::vector<SheetTile> tiles,
                      const Area &area) {
    std::vector<SheetTile> zooms;
    for (SheetTile &tile : tiles) {
        zooms.push_back(Zoomed(tile, area));
        for (const SheetLine &line : Frame(area)) tile.lines.push_back(line);
    }
    return StackSheets({Sheet(g, title, tiles, int(tiles.size())), ZoomSheet(zooms, area)});
}

front::Image Quality(Guide &g) {
    CardRender render;
    render.style = StyleAt(g, kWavelin);
    render.amount = 2.0 * kDemoAmount;
    std::vector<SheetTile> tiles = {Before(g, render)};
    for (bool high : {true, false}) {
        render.highQuality = high;
        tiles.push_back(Render(g, render, high ? "HIGH" : "DRAFT"));
    }
    return Compared(g, front::AsciiUpper(render.style) + ", " + AmountLabel(g, render.amount),
                    tiles, ZoomArea(0.6, 0.45));
}

front::Image Buffer(Guide &g) {
    CardRender render;
    render.style = g.p.style->choices.front();
    std::vector<SheetTile> tiles;
    for (double amount : {kDemoAmount, -kDemoAmount}) {
        render.amount = amount;
        SheetTile tile = Render(g, render, "");
        tile.label = std::to_string(tile.image.width) + " X " + std::to_string(tile.image.height);
        tile.outlineImage = true;
        tiles.push_back(std::move(tile));
    }
    return Sheet(g,
                 front::AsciiUpper(render.style) + ", " + AmountLabel(g, kDemoAmount) + " AND " +
                     front::ShortNumber(-kDemoAmount, front::kPreciseDigits),
                 tiles, 2);
}

// What the layer does not cover is transparent, softly at high quality; a
// video tool keeps the frame's size and cuts the rest.
front::Image Edges(Guide &g) {
    CardRender render;
    render.style = StyleAt(g, kSharp);
    render.amount = kDemoAmount;
    SheetTile high = Render(g, render, "HIGH");
    render.highQuality = false;
    SheetTile draft = Render(g, render, "DRAFT");
    const Area area = ZoomArea(0.0, 0.375);
    std::vector<SheetTile> whole = {high, CutToLayer(high, "FRAME KEPT")};
    whole[0].label = "BUFFER";
    whole[0].outlineImage = true;
    for (const SheetLine &line : Frame(area)) whole[0].lines.push_back(line);
    return StackSheets(
        {Sheet(g, front::AsciiUpper(render.style) + ", " + AmountLabel(g, render.amount), whole, 2),
         ZoomSheet({Zoomed(high, area), Zoomed(draft, area)}, area)});
}

// The worked task of the guide, on the card `curvix-render --demo` writes as
// test-card.png, with the values its commands give: first a still ...
CardRender WorkedStill(const Guide &g) {
    CardRender still;
    still.style = StyleAt(g, kBoxer);
    still.amount = 60.0;
    still.top = Percent(50.0, 20.0);
    still.base = Percent(50.0, 80.0);
    return still;
}

// ... then a clip of one second at 24 frames a second, Amount from 0 to 80.
constexpr int kWorkedClipFrames = 25;
constexpr int kWorkedClipFps = 24;
constexpr char kWorkedClipAmount[] = "0:0;1:80";
constexpr int kWorkedClipShown[] = {0, 8, 16, 24};

front::Image WorkedStillPicture(Guide &g) {
    const front::Image card = front::MakeTestCard(kDemoCardWidth, kDemoCardHeight);
    CardRender still = WorkedStill(g);
    SheetTile bent = InColour(RenderCard(g.effect, card, still, ""));
    bent.label =
        "BENT.PNG, " + std::to_string(bent.image.width) + " X " + std::to_string(bent.image.height);
    bent.outlineImage = true;
    still.amount = 0.0;
    SheetTile before = InColour(RenderCard(g.effect, card, still, "TEST-CARD.PNG"));
    return MakeContactSheet("A STILL", {before, bent}, kDemoCardWidth, kDemoCardHeight, 2);
}

// The frames as the files hold them: every frame on one canvas, the union of
// their output buffers, with each frame's own buffer outlined in it.
front::Image WorkedClipPicture(Guide &g) {
    const front::Image card = front::MakeTestCard(kDemoCardWidth, kDemoCardHeight);
    CardRender frame;
    frame.style = g.p.style->choices.front();
    frame.amountKeys = kWorkedClipAmount;
    frame.fps = {kWorkedClipFps, 1};
    std::vector<SheetTile> buffers;
    std::vector<Canvas> extents;  // each frame's buffer, where the layer lies in it
    for (int f = 0; f < kWorkedClipFrames; ++f) {
        frame.time = double(f) / kWorkedClipFps;
        buffers.push_back(
            InColour(RenderCard(g.effect, card, frame, "FRAME " + std::to_string(f))));
        const SheetTile &b = buffers.back();
        extents.push_back({b.image.width, b.image.height, b.originX, b.originY});
    }
    const Canvas canvas = UnionCanvas(extents);
    std::vector<SheetTile> tiles;
    for (int f : kWorkedClipShown) {
        const SheetTile &buffer = buffers[size_t(f)];
        SheetTile written = buffer;
        written.image = front::Image(canvas.width, canvas.height);
        written.originX = canvas.layerX;
        written.originY = canvas.layerY;
        // The buffer's corner on the canvas: where the layer lies in each.
        const int bufferX = canvas.layerX - buffer.originX,
                  bufferY = canvas.layerY - buffer.originY;
        for (int y = 0; y < buffer.image.height; ++y) {
            for (int x = 0; x < buffer.image.width; ++x) {
                written.image.At(x + bufferX, y + bufferY) = buffer.image.At(x, y);
            }
        }
        const Area area = {-buffer.originX, -buffer.originY, buffer.image.width,
                           buffer.image.height};
        for (const SheetLine &line : Frame(area, kBufferColour)) written.lines.push_back(line);
        tiles.push_back(std::move(written));
    }
    return MakeContactSheet("A CLIP: EVERY FRAME " + std::to_string(canvas.width) + " X " +
                                std::to_string(canvas.height),
                            tiles, kDemoCardWidth, kDemoCardHeight, 2);
}

std::vector<Recipe> Recipes(const GalleryParameters &p) {
    std::vector<Recipe> recipes = {{"what-it-does.png", WhatItDoes},
                                   {"top-and-base.png", TopAndBase}};
    recipes.push_back({front::OptionNameOf(*p.style) + ".png", Styles});
    recipes.push_back({front::OptionNameOf(*p.amount) + ".png", Amounts});
    recipes.push_back({front::OptionNameOf(*p.adjust) + ".png", AdjustToDistance});
    recipes.push_back({"quality.png", Quality});
    recipes.push_back({"buffer.png", Buffer});
    recipes.push_back({"edges.png", Edges});
    recipes.push_back({"worked-still.png", WorkedStillPicture});
    recipes.push_back({"worked-clip.png", WorkedClipPicture});
    return recipes;
}

}  // namespace

std::vector<GuidePicture> MakeGuidePictures(front::Effect &effect) {
    Guide guide{effect, FindGalleryParameters(effect),
                front::MakeTestCard(kGuideCardWidth, kGuideCardHeight)};
    std::vector<GuidePicture> pictures;
    for (const Recipe &recipe : Recipes(guide.p)) {
        pictures.push_back({recipe.fileName, recipe.make(guide)});
    }
    return pictures;
}

int RunGuidePictures(const std::string &dir, front::Effect &effect, bool quiet) {
    std::vector<NamedPath> outputs;
    for (const Recipe &recipe : Recipes(FindGalleryParameters(effect))) {
        outputs.push_back({"a picture of the guide", recipe.fileName});
    }
    GalleryFolder folder(dir, outputs);
    const std::vector<GuidePicture> pictures = MakeGuidePictures(effect);
    std::vector<std::pair<std::string, const front::Image *>> files;
    for (const GuidePicture &picture : pictures)
        files.push_back({picture.fileName, &picture.image});
    folder.Write(files, kCompression);

    std::string listing = "The guide's pictures in " + folder.prefix() + " (" +
                          std::to_string(files.size()) + " PNGs)\n";
    for (const GuidePicture &picture : pictures) {
        listing += "  " + folder.prefix() + picture.fileName + "\n";
    }
    if (!quiet) WriteToStandardOutputAfterCommit(listing, "the pictures' listing");
    return 0;
}

}  // namespace curvix::cli
