// The built-in test card: made here, so the demo needs no image from anywhere.
// A grid shows where lines bend, rings show how the bend stretches, the
// gradient and the coloured corners show which way round the layer is.
#ifndef CURVIX_CLI_TEST_CARD_H
#define CURVIX_CLI_TEST_CARD_H

#include "cli/image.h"

namespace curvix::cli {

inline constexpr int kMinTestCardSide = 16;

// Opaque; any size from kMinTestCardSide square.
Image MakeTestCard(int width, int height);

}  // namespace curvix::cli

#endif
