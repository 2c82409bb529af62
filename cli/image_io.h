// Image files in and out, through the image library.
//
// In memory the tool holds premultiplied float RGBA (see image.h). A file
// that stores straight alpha (PNG, TGA, ...) is premultiplied on reading and
// divided back on writing; a file that stores premultiplied alpha (EXR, and
// TIFF as we write it) takes the pixels as rendered; a format without alpha
// gets the colour as rendered, that is, over black.
#ifndef CURVIX_CLI_IMAGE_IO_H
#define CURVIX_CLI_IMAGE_IO_H

#include <string>

#include "cli/image.h"
#include "cli/pending_file.h"
#include "refhost/pixels/pixels.h"

namespace curvix::cli {

struct LoadedImage {
    Image image;
    refhost::Depth depth = refhost::Depth::Eight;  // nearest world depth to the file's samples
    bool straightAlpha = false;                    // the file stored straight alpha
    bool hasAlpha = false;
};

// Throws CliError (failure) naming the file and the reason.
LoadedImage ReadImage(const std::string &path);

// Throws CliError (usage) when no format is known for path's name.
void CheckImageFormat(const std::string &path);

struct WriteSettings {
    refhost::Depth depth = refhost::Depth::Eight;
    double pixelAspect = 1.0;
};

// Writes image beside path; the caller commits the result.
PendingFile WriteImageBeside(const std::string &path, const Image &image,
                             const WriteSettings &settings);

// Shorthand for a single file: write beside, then commit.
void WriteImageFile(const std::string &path, const Image &image, const WriteSettings &settings);

}  // namespace curvix::cli

#endif
