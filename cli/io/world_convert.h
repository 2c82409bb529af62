// The tool's images to and from the host's worlds.
//
// Both sides are premultiplied, so only the sample scale changes: 8-bit
// channels run 0 ... 255, 16-bit channels 0 ... 32768 (the host's deep
// range, not 65535), float is taken as it is.
#ifndef CURVIX_CLI_IO_WORLD_CONVERT_H
#define CURVIX_CLI_IO_WORLD_CONVERT_H

#include "front/image.h"
#include "refhost/pixels/pixels.h"

namespace curvix::cli {

// One row y of a world, width pixels, from or to the tool's pixels: the one
// place the scales meet.
void StoreRow(refhost::World &world, int y, const front::Rgba *row);
void LoadRow(const refhost::World &world, int y, front::Rgba *row);
// width pixels of row y from column left on, anywhere on or off the world:
// what lies off it is transparent.
void LoadRowWindow(const refhost::World &world, int y, int left, int width, front::Rgba *row);

refhost::World ImageToWorld(const front::Image &image, refhost::Depth depth);
front::Image WorldToImage(const refhost::World &world);

const char *DepthName(refhost::Depth depth);  // "8", "16", "float"

}  // namespace curvix::cli

#endif
