// The demo gallery: the built-in test card through every style the effect
// registered, at both qualities, plus a negative Amount and Adjust To
// Distance, as PNGs and one labelled contact sheet.
#ifndef CURVIX_CLI_GALLERY_DEMO_H
#define CURVIX_CLI_GALLERY_DEMO_H

#include <string>
#include <vector>

#include "cli/gallery/contact_sheet.h"
#include "front/effect.h"

namespace curvix::cli {

inline constexpr int kDemoCardWidth = 240;
inline constexpr int kDemoCardHeight = 180;
inline constexpr double kDemoAmount = 50.0;
inline constexpr const char kContactSheetName[] = "contact-sheet.png";

// The demo's renders, in the contact sheet's order: label, file name, image.
struct DemoRender {
    std::string fileName;
    SheetTile tile;
};

std::vector<DemoRender> RenderDemo(front::Effect &effect);
// The contact sheet's heading: the effect, and the values every render shares.
std::string DemoTitle(const front::Effect &effect);

// Writes the gallery into dir (made if missing), all files or none, and
// prints where they are unless quiet. Returns the exit status.
int RunDemo(const std::string &dir, front::Effect &effect, bool quiet = false);

}  // namespace curvix::cli

#endif
