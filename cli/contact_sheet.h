// One labelled picture of several renders side by side.
//
// The renders may differ in size and origin; every cell shows the same span
// of layer coordinates, so the layer's own rectangle (outlined) sits in the
// same place in every cell and what a style pushes outside it is plain to see.
// Transparency shows as a checkerboard.
#ifndef CURVIX_CLI_CONTACT_SHEET_H
#define CURVIX_CLI_CONTACT_SHEET_H

#include <string>
#include <vector>

#include "cli/image.h"

namespace curvix::cli {

// A labelled point in layer pixels, such as the effect's Top and Base.
struct SheetMark {
    double x = 0.0, y = 0.0;
    std::string label;
};

struct SheetTile {
    std::string label;
    Image image;
    int originX = 0;  // where layer pixel (0, 0) lies in image
    int originY = 0;
    std::vector<SheetMark> marks;
};

Image MakeContactSheet(const std::string &title, const std::vector<SheetTile> &tiles,
                       int layerWidth, int layerHeight, int columns);

}  // namespace curvix::cli

#endif
