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

// Called after each band of rows has moved, from the thread moving it: how
// many units of `total` are done. A progress bar counts these; a large frame
// is many bands.
using BandProgress = std::function<void(int64_t done, int64_t total)>;

// What the decoder said of a file whose read returned every pixel, one
// message a line: empty when the pixels are whole and the file is taken
// (with the words told once as a warning), else the reason it is refused.
// The library's reads may succeed with the decoder's complaint beside them
// (a JPEG cut short decodes its missing half as grey), so every read is
// judged by the words as well as by its result.
std::string RefusalInDecoderWords(const std::string &words);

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
    // be read, when the decoder says they are not whole, and when a signal
    // has come. A float file's alpha is held to 0 ... 1 (NaN as 0), said
    // once on stderr; so is a decoder's warning that cost no pixel.
    refhost::World ReadWorld(refhost::Depth depth, PixelRoute route = PixelRoute::Direct,
                             const BandProgress &progress = {});
    // The same into a world of the image's size (any depth) whose every
    // pixel is replaced, so that a sequence's frames can reuse one.
    void ReadInto(refhost::World &world, PixelRoute route = PixelRoute::Direct,
                  const BandProgress &progress = {});

private:
    struct Library;
    std::string path_;
    std::string named_;  // "'in.png'" or "input frame 7 'in.0007.png'"
    std::unique_ptr<Library> library_;
    int width_ = 0, height_ = 0;
    refhost::Depth depth_ = refhost::Depth::Eight;
    std::string warning_;  // the decoder's words at opening, for the read to tell
};

// The pixels to write, a row at a time: y in 0 ... height - 1, width pixels
// of premultiplied float RGBA; and the world they come from, if they do,
// whose 8-bit bytes may be written without going through float: the
// world's pixel (left + x, top + y) is the written (x, y), and what lies
// off the world is transparent.
struct RowSource {
    int width = 0;
    int height = 0;
    std::function<void(int y, front::Rgba *row)> row;
    const refhost::World *world = nullptr;
    int left = 0;
    int top = 0;
};
RowSource RowsOf(const refhost::World &world);
RowSource RowsOf(const front::Image &image);
// A window of width x height pixels whose corner is the world's pixel (left,
// top), anywhere on or off the world.
RowSource WindowOf(const refhost::World &world, int left, int top, int width, int height);

// Throws CliError (usage) when no format is known for path's name, or its
// format writes no file the tool can check (see image_io.cpp).
void CheckImageFormat(const std::string &path);
// Throws CliError (usage) for a --compression that path's format does not
// offer (see compression.h).
void CheckCompression(const std::string &path, const std::optional<std::string> &setting);
// Throws CliError (usage) for a size the format cannot hold or its writer
// cannot take (ICO, GIF), before any work.
void CheckImageSize(const std::string &path, int width, int height);

struct WriteSettings {
    refhost::Depth depth = refhost::Depth::Eight;
    double pixelAspect = 1.0;
    std::optional<std::string> compression;  // empty: the format's default
    PixelRoute route = PixelRoute::Direct;
};

// Writes the pixels beside path, checked and flushed to disk; the caller
// commits the result. Throws CliError naming path and why; a signal that has
// come stops the writing between bands of rows. progress counts 2 x height
// rows: written, then read back.
PendingFile WriteImageBeside(const std::string &path, const RowSource &rows,
                             const WriteSettings &settings, const BandProgress &progress = {});

}  // namespace curvix::cli

#endif
