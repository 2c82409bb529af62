// The built-in test card: made here, so that the demo and the playground need
// no image from anywhere, and show the same card.
// A grid shows where lines bend, rings show how the bend stretches, the
// gradient and the coloured corners show which way round the layer is.
#ifndef CURVIX_FRONT_TEST_CARD_H
#define CURVIX_FRONT_TEST_CARD_H

#include "front/image.h"

namespace curvix::front {

inline constexpr int kMinTestCardSide = 16;

// Opaque; any size from kMinTestCardSide square.
Image MakeTestCard(int width, int height);

}  // namespace curvix::front

#endif
