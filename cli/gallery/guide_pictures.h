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

// Small, so that the pictures stay light.
inline constexpr int kGuideCardWidth = 128;
inline constexpr int kGuideCardHeight = 96;

struct GuidePicture {
    std::string fileName;
    front::Image image;
};

// Every picture, in the order the guide shows them.
std::vector<GuidePicture> MakeGuidePictures(front::Effect &effect);

// Writes them into dir (made if missing), all or none, and lists them.
// Returns the exit status.
int RunGuidePictures(const std::string &dir, front::Effect &effect);

}  // namespace curvix::cli

#endif
