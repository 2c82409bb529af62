// One labelled picture of several renders side by side.
//
// The renders may differ in size and origin; every cell shows the same span
// of layer coordinates, so the layer's own rectangle (outlined) sits in the
// same place in every cell and what a style pushes outside it is plain to see.
// Transparency shows as a checkerboard.
#ifndef CURVIX_CLI_GALLERY_CONTACT_SHEET_H
#define CURVIX_CLI_GALLERY_CONTACT_SHEET_H

#include <string>
#include <vector>

#include "front/image.h"

namespace curvix::cli {

// A labelled point in layer pixels, such as the effect's Top and Base.
struct SheetMark {
    double x = 0.0, y = 0.0;
    std::string label;
};

// A line from (x0, y0) to (x1, y1) in layer pixels, drawn with a dark rim and
// kept to its cell: an axis, a direction, the frame of an area shown larger.
// The label sits beside the end.
struct SheetLine {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    std::string label;
    bool arrow = false;  // a head at the end
    bool dashed = false;
    bool accent = false;  // the second colour, for what is set apart from the marks
};

struct SheetTile {
    std::string label;
    front::Image image;
    int originX = 0;  // where layer pixel (0, 0) lies in image
    int originY = 0;
    std::vector<SheetMark> marks;
    std::vector<SheetLine> lines;
    bool outlineLayer = true;   // the layer's rectangle, dashed
    bool outlineImage = false;  // the image's own rectangle (the output buffer), solid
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
