// Image files in and out, through the image library.
//
// In memory the tool holds premultiplied pixels, like the host's worlds. A
// file that stores straight alpha (PNG, TGA, ...) is premultiplied on reading
// and divided back on writing; a file that stores premultiplied alpha (EXR,
// and TIFF as we write it) takes the pixels as rendered; a format without
// alpha gets the colour as rendered, that is, over black.
//
// Nothing is taken on the library's word. An input is opened only when it is
// a regular file, and its size is known from its header before any memory is
// given to its pixels. An output is encoded, wherever the format allows,
// through an I/O proxy whose every write is checked, since the library's
// writers may drop a write error; and every output is read back in full,
// and compared where its format keeps samples exactly, before it may
// replace anything, since a writer may fail and still report success.
#ifndef CURVIX_CLI_IO_IMAGE_IO_H
#define CURVIX_CLI_IO_IMAGE_IO_H

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/io/pending_file.h"
#include "front/image.h"
#include "refhost/pixels/pixels.h"

namespace curvix::cli {

// How pixels move between files and worlds. Direct: 8-bit samples of an
// 8-bit world go straight between the file's bytes and the world's rows,
// through the straight-alpha conversion every front shares, and everything
// else through float rows. ThroughFloat: everything through float rows, the
// general way, which the direct one matches byte for byte (the tests hold
// it to that).
enum class PixelRoute { Direct, ThroughFloat };

// An input image, open, its header read and no pixel yet.
class InputImage {
public:
    // Throws CliError (failure) naming the file (as `role`, e.g. "input
    // frame 7", when given) and why it cannot be read: missing, not a
    // regular file (a FIFO would block, a device never end), no image, or
    // empty.
    explicit InputImage(const std::string &path, const std::string &role = "");
    ~InputImage();
    InputImage(const InputImage &) = delete;
    InputImage &operator=(const InputImage &) = delete;

    const std::string &path() const { return path_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The world depth nearest to the file's samples.
    refhost::Depth depth() const { return depth_; }

    // Every pixel, premultiplied, into a world of that depth: the one
    // allocation of the image's size. Throws CliError when the pixels cannot
    // be read, and when a signal has come.
    refhost::World ReadWorld(refhost::Depth depth, PixelRoute route = PixelRoute::Direct);
    // The same into a world of the image's size (any depth) whose every
    // pixel is replaced, so that a sequence's frames can reuse one.
    void ReadInto(refhost::World &world, PixelRoute route = PixelRoute::Direct);

private:
    struct Library;
    std::string path_;
    std::string named_;  // "'in.png'" or "input frame 7 'in.0007.png'"
    std::unique_ptr<Library> library_;
    int width_ = 0, height_ = 0;
    refhost::Depth depth_ = refhost::Depth::Eight;
};

// The pixels to write, a row at a time: y in 0 ... height - 1, width pixels
// of premultiplied float RGBA; and the world they come from, if they do,
// whose 8-bit bytes may be written without going through float.
struct RowSource {
    int width = 0;
    int height = 0;
    std::function<void(int y, front::Rgba *row)> row;
    const refhost::World *world = nullptr;
};
RowSource RowsOf(const refhost::World &world);
RowSource RowsOf(const front::Image &image);

// Throws CliError (usage) when no format is known for path's name, or its
// format writes no file the tool can check (see image_io.cpp).
void CheckImageFormat(const std::string &path);
// Throws CliError (usage) for a --compression that path's format does not
// offer (see compression.h).
void CheckCompression(const std::string &path, const std::optional<std::string> &setting);
// Throws CliError (failure) for a size the format's writer cannot take.
void CheckImageSize(const std::string &path, int width, int height);

struct WriteSettings {
    refhost::Depth depth = refhost::Depth::Eight;
    double pixelAspect = 1.0;
    std::optional<std::string> compression;  // empty: the format's default
    PixelRoute route = PixelRoute::Direct;
};

// Writes the pixels beside path, checked and flushed to disk; the caller
// commits the result. Throws CliError naming path and why; a signal that has
// come stops the writing between bands of rows.
PendingFile WriteImageBeside(const std::string &path, const RowSource &rows,
                             const WriteSettings &settings);

}  // namespace curvix::cli

#endif
