// The pictures of the user's guide (docs/guide.md, docs/guide/): renders of
// the built-in test card through the effect, labelled with the project's own
// font, so that the guide shows what the effect does today. `curvix-render
// --guide DIR` writes them, and a test holds the committed ones to what it
// writes, pixel for pixel.
#ifndef CURVIX_CLI_GALLERY_GUIDE_PICTURES_H
#define CURVIX_CLI_GALLERY_GUIDE_PICTURES_H

#include <string>
#include <vector>

#include "front/effect.h"
#include "front/image.h"

namespace curvix::cli {

// Large enough to read the bend's detail, small enough that a picture of
// three renders side by side stays light. Its half-diagonal is 160 pixels,
// which the guide's numbers are worked out from.
inline constexpr int kGuideCardWidth = 256;
inline constexpr int kGuideCardHeight = 192;

struct GuidePicture {
    std::string fileName;
    front::Image image;
};

// Every picture, in the order the guide shows them.
std::vector<GuidePicture> MakeGuidePictures(front::Effect &effect);

// Writes them into dir (made if missing), all or none, and lists them
// unless quiet.
// Returns the exit status.
int RunGuidePictures(const std::string &dir, front::Effect &effect, bool quiet = false);

}  // namespace curvix::cli

#endif
