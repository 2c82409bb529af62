// One labelled picture of several renders side by side.
//
// The renders may differ in size and origin; every cell shows the same span
// of layer coordinates, so the layer's own rectangle (outlined) sits in the
// same place in every cell and what a style pushes outside it is plain to see.
// Transparency shows as a checkerboard.
#ifndef CURVIX_CLI_GALLERY_CONTACT_SHEET_H
#define CURVIX_CLI_GALLERY_CONTACT_SHEET_H

#include <optional>
#include <string>
#include <vector>

#include "front/image.h"

namespace curvix::cli {

// The colours the pictures speak in, each for one thing, and the playground
// with them (web/playground.css holds the same colours, and a test holds
// the two together): the layer's rectangle in yellow dashes, the output
// buffer in solid cyan, Top orange and Base blue as discs with a white rim,
// like the page's handles, and the axis and everything else drawn in white.
inline constexpr front::Rgba kLayerColour = {1.0f, 0.82f, 0.2f, 1.0f};
inline constexpr front::Rgba kBufferColour = {0.3f, 0.85f, 1.0f, 1.0f};
inline constexpr front::Rgba kTopColour = {0.7255f, 0.2275f, 0.0431f, 1.0f};
inline constexpr front::Rgba kBaseColour = {0.1137f, 0.3059f, 0.8471f, 1.0f};
inline constexpr front::Rgba kLineColour = {0.96f, 0.96f, 0.96f, 1.0f};

// A labelled point in layer pixels, such as the effect's Top and Base. With
// a colour it is a disc of that colour with a white rim; without, a ring of
// the layer's colour.
struct SheetMark {
    double x = 0.0, y = 0.0;
    std::string label;
    std::optional<front::Rgba> colour;
};

// A line from (x0, y0) to (x1, y1) in layer pixels, drawn with a dark rim and
// kept to its cell: an axis, a direction, the frame of an area shown larger.
// The label sits beside the end.
struct SheetLine {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    std::string label;
    bool arrow = false;  // a head at the end
    bool dashed = false;
    front::Rgba colour = kLineColour;
};

struct SheetTile {
    std::string label;
    front::Image image;
    int originX = 0;  // where layer pixel (0, 0) lies in image
    int originY = 0;
    std::vector<SheetMark> marks;
    std::vector<SheetLine> lines;
    bool outlineLayer = true;   // the layer's rectangle, dashed
    bool outlineImage = false;  // the image's own rectangle (the output buffer), solid, 2 pixels
};

// Every cell shows layerWidth x layerHeight layer pixels and whatever the
// tiles' images hold beyond them. A title too wide for the sheet is drawn
// smaller, and so are all the labels when one is too wide for its cell; an
// empty title takes no room.
front::Image MakeContactSheet(const std::string &title, const std::vector<SheetTile> &tiles,
                              int layerWidth, int layerHeight, int columns);

// Sheets one above the other, on the sheets' background.
front::Image StackSheets(const std::vector<front::Image> &sheets);

}  // namespace curvix::cli

#endif
