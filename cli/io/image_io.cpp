#include "cli/io/image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/cli_error.h"
#include "cli/io/compression.h"
#include "cli/io/interrupt.h"
#include "cli/io/library_call.h"
#include "cli/io/path_checks.h"
#include "cli/io/world_convert.h"
#include "refhost/pixels/straight_alpha.h"

namespace curvix::cli {
namespace {

namespace oiio = OIIO;

// Pixels move between the library and us in bands of about this many bytes
// of float samples: little memory, and a signal is answered between bands.
constexpr size_t kBandBytes = size_t(1) << 20;

// The library's GIF writer crashes a little above 2^24 pixels (at any
// content), and GIF stores each side in 16 bits.
constexpr int64_t kGifMaxPixels = int64_t(1) << 24;
constexpr int kGifMaxSide = 65535;
// An icon's directory stores each side in a byte, 0 meaning 256.
constexpr int kIcoMaxSide = 256;

// Decoder words met with a read that returned every pixel, where the pixels
// are in fact whole. Any other words refuse the file. Met and refused:
//   JPEG "Premature end of JPEG file" (cut short, progressive too: the rest
//     decodes grey); "Corrupt JPEG data: premature end of data segment"
//     (bytes overwritten inside the coded data);
//   IFF "Read error: hit end of file" (cut short: the bottom rows black);
//   TIFF "TIFFReadRawStrip failed reading line ..." (cut short).
struct HarmlessWords {
    const char *begins;  // the message as the decoder begins it
    const char *then;    // and a word further on
    const char *why;
};
constexpr HarmlessWords kHarmlessWords[] = {
    // Bytes between two segments, which files from some cameras carry: the
    // decoder skips them to the next marker, and no coded data is lost.
    {"JPEG error: Corrupt JPEG data: ", "extraneous bytes before marker",
     "stray bytes between segments"},
};

// Formats the library offers that the tool will not write, and why.
struct Refusal {
    const char *format;
    const char *why;
};
constexpr Refusal kRefusedFormats[] = {
    {"null", "that name's format writes no file"},
    {"term", "that name's format writes to a terminal, not a file"},
    {"zfile", "zfile holds one channel only"},
    // Its run-length encoder shifts a channel of some pixels onto the next.
    {"rla", "rla files are not written with every pixel exact; choose another format"},
    // Its codec writes the file itself, past every check, and its lossy
    // compression leaves nothing exact to compare the file with afterwards.
    {"heif",
     "heif files are written by their codec alone, and lossily, so no check could tell "
     "a lost write; choose another format"},
};

// Writers that write the file themselves say "Write error" at best; where
// the folder's file system has no room left, the user hears that too.
std::string FullDiskNote(const std::string &path) {
    struct statvfs disk {};
    if (statvfs(DirectoryOf(path).c_str(), &disk) == 0 && disk.f_bavail == 0) {
        return " (the disk is full)";
    }
    return "";
}

// The library's messages may run over several lines; the user gets one.
std::string OneLine(std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return message.empty() ? "unknown error" : message;
}

bool Harmless(const std::string &line) {
    for (const HarmlessWords &w : kHarmlessWords) {
        if (line.rfind(w.begins, 0) == 0 && line.find(w.then) != std::string::npos) return true;
    }
    return false;
}

// "curvix-render: warning: ...", on its own line even after a bar.
void Warn(const std::string &text) {
    const std::string line = std::string(isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "") +
                             "curvix-render: warning: " + EscapedForMessage(text) + "\n";
    WriteFully(STDERR_FILENO, line.data(), line.size());
}

refhost::Depth DepthOfSamples(oiio::TypeDesc type) {
    switch (type.basetype) {
        case oiio::TypeDesc::UINT8:
        case oiio::TypeDesc::INT8: return refhost::Depth::Eight;
        case oiio::TypeDesc::HALF:
        case oiio::TypeDesc::FLOAT:
        case oiio::TypeDesc::DOUBLE: return refhost::Depth::Float;
        default: return refhost::Depth::Sixteen;
    }
}

// Formats that hold float samples. A float render written to any other
// format keeps as much as it can in 16 bits rather than falling to 8.
bool StoresFloat(const std::string &formatName) {
    return formatName == "openexr" || formatName == "tiff" || formatName == "hdr" ||
           formatName == "fits" || formatName == "psd";
}

oiio::TypeDesc SampleType(refhost::Depth depth, const std::string &formatName) {
    switch (depth) {
        case refhost::Depth::Eight: return oiio::TypeDesc::UINT8;
        case refhost::Depth::Sixteen: return oiio::TypeDesc::UINT16;
        case refhost::Depth::Float:
            return StoresFloat(formatName) ? oiio::TypeDesc::FLOAT : oiio::TypeDesc::UINT16;
    }
    return oiio::TypeDesc::UINT8;
}

// Formats that store premultiplied colour. Every other format with an
// alpha channel is written straight.
bool StoresPremultiplied(const std::string &formatName) {
    return formatName == "openexr" || formatName == "tiff";
}

// Formats whose files do not hold the samples exactly: a palette, a shared
// exponent or lossy compression. Read back, they must still decode whole.
bool KeepsSamplesExactly(const std::string &formatName) {
    return formatName != "jpeg" && formatName != "webp" && formatName != "hdr" &&
           formatName != "gif";
}

// Rows [y0, y1) of a scanline file, every channel, contiguous, as `type`.
// Asked to convert, the image library reads through a scratch buffer of
// 64 MB that it allocates on every call; here the rows are read as the file
// packs them and converted from a band of scratch the caller keeps, the same
// conversion the library would make.
bool ReadScanlines(oiio::ImageInput &in, const oiio::ImageSpec &header, int y0, int y1,
                   oiio::TypeDesc type, void *into, std::vector<unsigned char> &scratch) {
    const int first = header.y + y0, end = header.y + y1;
    if (!header.channelformats.empty()) {
        return in.read_scanlines(0, 0, first, end, header.z, 0, header.nchannels, type, into);
    }
    if (type == header.format) return in.read_native_scanlines(0, 0, first, end, header.z, into);
    scratch.resize(size_t(y1 - y0) * size_t(header.scanline_bytes(true)));
    return in.read_native_scanlines(0, 0, first, end, header.z, scratch.data()) &&
           oiio::convert_pixel_values(header.format, scratch.data(), type, into,
                                      (y1 - y0) * header.width * header.nchannels);
}

int BandRows(int width, int channels) {
    const size_t rowBytes = size_t(width) * size_t(channels) * sizeof(float);
    return int(std::max<size_t>(1, kBandBytes / rowBytes));
}

std::string FormatOf(const std::string &path) {
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    return out ? out->format_name() : "";
}

// Everything the library writes goes through here, into the temporary's
// descriptor, and every write is checked. The first failure is kept and the
// rest of the file dropped; the writer is told all went well, since some
// codecs answer a failed write by ending the program.
class CheckedFileProxy final : public oiio::Filesystem::IOProxy {
public:
    explicit CheckedFileProxy(int fd) : IOProxy("", Write), fd_(fd) {}
    const char *proxytype() const override { return "curvix-checked-file"; }

    size_t write(const void *buf, size_t size) override {
        const size_t n = pwrite(buf, size, m_pos);
        m_pos += int64_t(n);
        return n;
    }
    size_t pwrite(const void *buf, size_t size, int64_t offset) override {
        if (error_ == 0) error_ = WriteFullyAt(fd_, buf, size, offset);
        end_ = std::max(end_, offset + int64_t(size));
        return size;
    }
    // Some writers read back what they wrote (TIFF's directories).
    size_t read(void *buf, size_t size) override {
        const size_t n = pread(buf, size, m_pos);
        m_pos += int64_t(n);
        return n;
    }
    size_t pread(void *buf, size_t size, int64_t offset) override {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, static_cast<char *>(buf) + done, size - done,
                                      off_t(offset + int64_t(done)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        return done;
    }
    size_t size() const override { return size_t(end_); }

    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
    int64_t end_ = 0;
};

// The file's samples of band [y0, y1): straight where the file is, with the
// channels it has.
void FillBand(const RowSource &rows, int y0, int y1, int channels, bool straight,
              std::vector<front::Rgba> &row, float *samples) {
    for (int y = y0; y < y1; ++y) {
        rows.row(y, row.data());
        float *s = samples + size_t(y - y0) * size_t(rows.width) * size_t(channels);
        for (int x = 0; x < rows.width; ++x, s += channels) {
            front::Rgba p = row[size_t(x)];
            if (straight) {
                const float unit = p.a > 0.0f ? 1.0f / p.a : 0.0f;
                p.r *= unit;
                p.g *= unit;
                p.b *= unit;
            }
            s[0] = p.r;
            s[1] = p.g;
            s[2] = p.b;
            if (channels == 4) s[3] = p.a;
        }
    }
}

// The file, read back in full, must decode whole at the size written and,
// when `exact`, hold exactly the samples sent as its own sample type holds
// them. No writer is taken at its word: one that fails may still say it
// succeeded (JPEG 2000's, for a small image), and a full disk may leave
// holes that read as zeros.
// Any word of the decoder about our own file fails it, harmless or not.
void VerifyWrittenFile(const std::string &path, const std::string &written, const RowSource &rows,
                       int channels, bool straight, bool exact,
                       const std::function<void(int rowsDone)> &onBand) {
    oiio::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<oiio::ImageInput> in = oiio::ImageInput::open(written, &config);
    if (in && in->has_error()) {
        ThrowCannotWrite(path, "the file written does not read back whole: " +
                                   OneLine(in->geterror()) + FullDiskNote(path));
    }
    if (!in) {
        ThrowCannotWrite(path, "the file written cannot be read back: " +
                                   OneLine(oiio::geterror()) + FullDiskNote(path));
    }
    const oiio::ImageSpec header = in->spec();
    // A lossy writer may leave out an alpha that is opaque everywhere (WebP).
    const bool alphaLeftOut = !exact && channels == 4 && header.nchannels == 3;
    if (header.width != rows.width || header.height != rows.height ||
        (header.nchannels != channels && !alphaLeftOut)) {
        ThrowCannotWrite(path, "the file written reads back as " + std::to_string(header.width) +
                                   " x " + std::to_string(header.height) + " with " +
                                   std::to_string(header.nchannels) + " channels" +
                                   FullDiskNote(path));
    }
    const oiio::TypeDesc stored = header.format;
    const int band =
        header.tile_width > 0 ? std::max(1, header.tile_height) : BandRows(rows.width, channels);
    std::vector<unsigned char> scratch;
    const auto readBand = [&](int y0, int y1, oiio::TypeDesc type, void *into) {
        const bool ok = header.tile_width > 0
                            ? in->read_tiles(0, 0, header.x, header.x + header.width, header.y + y0,
                                             header.y + y1, header.z, header.z + 1, 0,
                                             header.nchannels, type, into)
                            : ReadScanlines(*in, header, y0, y1, type, into, scratch);
        if (!ok || in->has_error()) {
            ThrowCannotWrite(path, "the file written cannot be read back: " +
                                       OneLine(in->geterror()) + FullDiskNote(path));
        }
        onBand(y1);
    };
    const size_t bandSamples = size_t(band) * size_t(rows.width) * size_t(header.nchannels);
    if (!exact) {
        // Decoded whole, as stored: nothing is compared, so nothing converted.
        std::vector<unsigned char> asStored(bandSamples * stored.size());
        for (int y0 = 0; y0 < rows.height; y0 += band) {
            ThrowIfInterrupted();
            readBand(y0, std::min(rows.height, y0 + band), stored, asStored.data());
        }
        return;
    }
    std::vector<float> sent(bandSamples), back(bandSamples);
    std::vector<unsigned char> asStored(bandSamples * stored.size());
    std::vector<front::Rgba> row(static_cast<size_t>(rows.width));
    for (int y0 = 0; y0 < rows.height; y0 += band) {
        ThrowIfInterrupted();
        const int y1 = std::min(rows.height, y0 + band);
        const int n = (y1 - y0) * rows.width * channels;
        readBand(y0, y1, oiio::TypeDesc::FLOAT, back.data());
        FillBand(rows, y0, y1, channels, straight, row, sent.data());
        oiio::convert_pixel_values(oiio::TypeDesc::FLOAT, sent.data(), stored, asStored.data(), n);
        oiio::convert_pixel_values(stored, asStored.data(), oiio::TypeDesc::FLOAT, sent.data(), n);
        if (std::memcmp(sent.data(), back.data(), size_t(n) * sizeof(float)) != 0) {
            ThrowCannotWrite(
                path, "the file read back differs from what was written" + FullDiskNote(path));
        }
    }
}

}  // namespace

std::string RefusalInDecoderWords(const std::string &words) {
    std::string refusal;
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find('\n', start);
        if (end == std::string::npos) end = words.size();
        const std::string line = words.substr(start, end - start);
        if (!line.empty() && !Harmless(line)) refusal += (refusal.empty() ? "" : " ") + line;
        start = end + 1;
    }
    return refusal;
}

// ---- Reading ------------------------------------------------------------------

struct InputImage::Library {
    std::FILE *file = nullptr;
    std::unique_ptr<oiio::Filesystem::IOFile> proxy;
    std::unique_ptr<oiio::ImageInput> in;
    ~Library() {
        in.reset();
        proxy.reset();
        if (file != nullptr) std::fclose(file);
    }
};

InputImage::InputImage(const std::string &path, const std::string &role)
    : path_(path),
      named_((role.empty() ? "" : role + " ") + "'" + path + "'"),
      library_(new Library) {
    const auto refuse = [&](const std::string &why) {
        ThrowFailure("cannot read " + named_ + ": " + why);
    };
    // Not blocking: opening a FIFO would wait for a writer for ever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) refuse(errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int err = errno;
        close(fd);
        refuse(std::strerror(err));
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        if (S_ISDIR(info.st_mode)) refuse("it is a folder");
        refuse("it is " + KindOfFile(info.st_mode) + ", not a regular file");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    library_->file = fdopen(fd, "rb");
    if (library_->file == nullptr) {
        close(fd);
        refuse(std::strerror(errno));
    }

    // Ask for the samples as stored, so that premultiplying happens once, here,
    // in float.
    oiio::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    LibraryCall call;
    // The file we checked is the file read, wherever the format's reader
    // takes a proxy; the few that open by name get the name just checked.
    std::unique_ptr<oiio::ImageInput> byName = oiio::ImageInput::create(path, false, &config);
    if (byName && byName->supports("ioproxy")) {
        library_->proxy = std::make_unique<oiio::Filesystem::IOFile>(
            library_->file, oiio::Filesystem::IOProxy::Read);
        library_->in = oiio::ImageInput::open(path, &config, library_->proxy.get());
    } else {
        library_->in = oiio::ImageInput::open(path, &config);
    }
    if (!library_->in) refuse(OneLine(oiio::geterror()));
    // Some readers decode at opening (a progressive JPEG whole).
    if (library_->in->has_error()) {
        const std::string words = library_->in->geterror();
        const std::string refusal = RefusalInDecoderWords(words);
        if (!refusal.empty()) refuse(refusal);
        warning_ = OneLine(words);
    }
    const oiio::ImageSpec &header = library_->in->spec();
    if (header.width <= 0 || header.height <= 0 || header.nchannels <= 0)
        refuse("the image is empty");
    if (header.deep) refuse("deep images hold no plain pixels");
    width_ = header.width;
    height_ = header.height;
    depth_ = DepthOfSamples(header.format);
}

InputImage::~InputImage() = default;

refhost::World InputImage::ReadWorld(refhost::Depth depth, PixelRoute route,
                                     const BandProgress &progress) {
    refhost::World world(width_, height_, depth, refhost::World::AsTouched{});
    ReadInto(world, route, progress);
    return world;
}

void InputImage::ReadInto(refhost::World &world, PixelRoute route, const BandProgress &progress) {
    if (world.width() != width_ || world.height() != height_) {
        ThrowFailure("internal: a world of " + std::to_string(world.width()) + " x " +
                     std::to_string(world.height()) + " for " + named_);
    }
    const refhost::Depth depth = world.depth();
    oiio::ImageInput &in = *library_->in;
    const oiio::ImageSpec header = in.spec();
    const int channels = header.nchannels;
    int alpha = header.alpha_channel;
    if (alpha < 0 && (channels == 2 || channels == 4)) alpha = channels - 1;
    const bool hasAlpha = alpha >= 0;
    const bool straight = hasAlpha && header.get_int_attribute("oiio:UnassociatedAlpha", 0);
    const bool grey = channels < 3;
    const auto fail = [&] {
        const std::string words = in.geterror();
        ThrowFailure("cannot read " + named_ + ": " +
                     (words.empty() ? "its pixels could not be read, and the decoder gave no reason"
                                    : OneLine(words)));
    };
    // After every band: the decoder may have complained of a read that
    // returned true.
    std::string warning = warning_;
    const auto judge = [&](int rowsDone) {
        if (in.has_error()) {
            const std::string words = in.geterror();
            const std::string refusal = RefusalInDecoderWords(words);
            if (!refusal.empty()) ThrowFailure("cannot read " + named_ + ": " + refusal);
            if (warning.empty()) warning = OneLine(words);
        }
        if (progress) progress(rowsDone, height_);
    };
    const auto warnOnce = [&] {
        if (!warning.empty()) Warn(named_ + ": " + warning + "; every pixel was decoded");
    };

    LibraryCall call;
    std::vector<unsigned char> scratch;
    // 8-bit RGB, or RGBA with straight alpha, into an 8-bit world: the bytes
    // land in the world's own rows and are premultiplied there, in place
    // (each pixel is read whole before it is written), by the conversion
    // every front shares. A file without alpha is opaque, and premultiplying
    // by an opaque alpha keeps every byte.
    const bool direct = route == PixelRoute::Direct && depth == refhost::Depth::Eight &&
                        header.format == oiio::TypeDesc::UINT8 && header.tile_width == 0 &&
                        ((channels == 4 && alpha == 3 && straight) || (channels == 3 && !hasAlpha));
    if (direct) {
        PF_EffectWorld &pixels = world.effectWorld();
        uint8_t *base = static_cast<uint8_t *>(pixels.data);
        const size_t rowBytes = size_t(pixels.rowbytes);
        const int band = std::max(1, int(kBandBytes / (size_t(width_) * 4)));
        for (int y0 = 0; y0 < height_; y0 += band) {
            ThrowIfInterrupted();
            const int y1 = std::min(height_, y0 + band);
            // A row at a time, as the file packs it, straight into the
            // world's padded row.
            for (int y = y0; y < y1; ++y) {
                uint8_t *p = base + size_t(y) * rowBytes;
                if (!ReadScanlines(in, header, y, y + 1, oiio::TypeDesc::UINT8, p, scratch)) {
                    fail();
                }
                if (channels == 3) {
                    // Spread in place from the right, so no pixel is
                    // overwritten before it is read.
                    for (int x = width_ - 1; x >= 0; --x) {
                        const uint8_t r = p[size_t(x) * 3], g = p[size_t(x) * 3 + 1],
                                      b = p[size_t(x) * 3 + 2];
                        p[size_t(x) * 4] = r;
                        p[size_t(x) * 4 + 1] = g;
                        p[size_t(x) * 4 + 2] = b;
                        p[size_t(x) * 4 + 3] = 255;
                    }
                }
            }
            refhost::StraightRgba8ToWorld(base, rowBytes, world, y0, y1);
            judge(y1);
        }
        warnOnce();
        return;
    }

    // Tiled files are read a row of tiles at a time.
    const int band =
        header.tile_width > 0 ? std::max(1, header.tile_height) : BandRows(width_, channels);
    std::vector<float> samples(size_t(band) * size_t(width_) * size_t(channels));
    std::vector<front::Rgba> row(static_cast<size_t>(width_));
    // Only float samples can hold an alpha outside 0 ... 1.
    bool alphaHeld = false;
    for (int y0 = 0; y0 < height_; y0 += band) {
        ThrowIfInterrupted();
        const int y1 = std::min(height_, y0 + band);
        const bool ok =
            header.tile_width > 0
                ? in.read_tiles(0, 0, header.x, header.x + width_, header.y + y0, header.y + y1,
                                header.z, header.z + std::max(1, header.depth), 0, channels,
                                oiio::TypeDesc::FLOAT, samples.data())
                : ReadScanlines(in, header, y0, y1, oiio::TypeDesc::FLOAT, samples.data(), scratch);
        if (!ok) fail();
        for (int y = y0; y < y1; ++y) {
            const float *s = &samples[size_t(y - y0) * size_t(width_) * size_t(channels)];
            for (int x = 0; x < width_; ++x, s += channels) {
                front::Rgba &p = row[size_t(x)];
                p.r = s[0];
                p.g = grey ? s[0] : s[1];
                p.b = grey ? s[0] : s[2];
                p.a = hasAlpha ? s[alpha] : 1.0f;
                // NaN counts as 0, as in the colour channels.
                if (!(p.a >= 0.0f && p.a <= 1.0f)) {
                    p.a = p.a > 1.0f ? 1.0f : 0.0f;
                    alphaHeld = true;
                }
                if (straight) {
                    p.r *= p.a;
                    p.g *= p.a;
                    p.b *= p.a;
                }
            }
            StoreRow(world, y, row.data());
        }
        judge(y1);
    }
    if (alphaHeld) {
        Warn(named_ +
             ": alpha outside 0 ... 1 (NaN, infinite or out of range) was held to 0 ... 1, "
             "NaN as 0");
    }
    warnOnce();
}

// ---- Writing ------------------------------------------------------------------

RowSource RowsOf(const refhost::World &world) {
    return {world.width(),
            world.height(),
            [&world](int y, front::Rgba *row) { LoadRow(world, y, row); },
            &world,
            0,
            0};
}

RowSource RowsOf(const front::Image &image) {
    return {image.width,
            image.height,
            [&image](int y, front::Rgba *row) {
                std::copy_n(&image.At(0, y), size_t(image.width), row);
            },
            nullptr,
            0,
            0};
}

RowSource WindowOf(const refhost::World &world, int left, int top, int width, int height) {
    return {width,
            height,
            [&world, left, top, width](int y, front::Rgba *row) {
                LoadRowWindow(world, top + y, left, width, row);
            },
            &world,
            left,
            top};
}

void CheckImageFormat(const std::string &path) {
    const std::string format = FormatOf(path);
    if (format.empty()) {
        ThrowUsage("cannot write '" + path + "': no image format is known for that name");
    }
    for (const Refusal &r : kRefusedFormats) {
        if (format == r.format) ThrowUsage("cannot write '" + path + "': " + r.why);
    }
}

void CheckCompression(const std::string &path, const std::optional<std::string> &setting) {
    CompressionFor(FormatOf(path), setting);
}

void CheckImageSize(const std::string &path, int width, int height) {
    const std::string format = FormatOf(path);
    if (format == "ico" && (width > kIcoMaxSide || height > kIcoMaxSide)) {
        ThrowUsage("cannot write '" + path + "': it would be " + std::to_string(width) + " x " +
                   std::to_string(height) + ", and an icon holds up to " +
                   std::to_string(kIcoMaxSide) + " x " + std::to_string(kIcoMaxSide) +
                   "; choose another format");
    }
    if (format != "gif") return;
    if (int64_t(width) * height > kGifMaxPixels || width > kGifMaxSide || height > kGifMaxSide) {
        ThrowUsage("cannot write '" + path + "': it would be " + std::to_string(width) + " x " +
                   std::to_string(height) + ", and GIF is written up to " +
                   std::to_string(kGifMaxPixels) + " pixels and " + std::to_string(kGifMaxSide) +
                   " a side; choose another format");
    }
}

PendingFile WriteImageBeside(const std::string &path, const RowSource &rows,
                             const WriteSettings &settings, const BandProgress &progress) {
    const int64_t total = int64_t(rows.height) * 2;
    const auto written = [&](int rowsDone) {
        if (progress) progress(rowsDone, total);
    };
    CheckImageFormat(path);
    CheckImageSize(path, rows.width, rows.height);
    PendingFile file(path);
    // The proxy outlives the writer, which may still write as it goes.
    CheckedFileProxy proxy(file.fd());
    LibraryCall call(path);
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    if (!out) ThrowUsage("cannot write '" + path + "': no image format is known for that name");
    const std::string format = out->format_name();
    const bool alpha = out->supports("alpha");
    const bool straight = alpha && !StoresPremultiplied(format);
    const int channels = alpha ? 4 : 3;
    const bool proxied = out->supports("ioproxy");

    oiio::ImageSpec layout(rows.width, rows.height, channels, SampleType(settings.depth, format));
    if (alpha) layout.alpha_channel = 3;
    if (straight) layout.attribute("oiio:UnassociatedAlpha", 1);
    if (settings.pixelAspect != 1.0)
        layout.attribute("PixelAspectRatio", float(settings.pixelAspect));
    const CompressionAttributes compression = CompressionFor(format, settings.compression);
    if (!compression.compression.empty()) layout.attribute("compression", compression.compression);
    if (compression.pngLevel >= 0) layout.attribute("png:compressionLevel", compression.pngLevel);
    if (compression.pngFilter >= 0) layout.attribute("png:filter", compression.pngFilter);

    const auto fail = [&](const std::string &libraryError) {
        if (proxy.error() != 0) ThrowCannotWrite(path, std::strerror(proxy.error()));
        ThrowCannotWrite(path, OneLine(libraryError) + FullDiskNote(path));
    };
    if (proxied) out->set_ioproxy(&proxy);
    if (!out->open(file.tempPath(), layout)) fail(out->geterror());
    // A tiled writer takes a row of tiles at a time.
    const oiio::ImageSpec &opened = out->spec();
    const bool tiled = opened.tile_width > 0;
    // An 8-bit world written as 8-bit samples goes as bytes: through the
    // straight-alpha conversion every front shares where the file is
    // straight, and as the world holds them where it is premultiplied or has
    // no alpha.
    const refhost::World *world = rows.world;
    const bool direct = settings.route == PixelRoute::Direct && world != nullptr &&
                        world->depth() == refhost::Depth::Eight &&
                        opened.format == oiio::TypeDesc::UINT8 && !tiled;
    if (direct) {
        const int band = std::max(1, int(kBandBytes / (size_t(rows.width) * 4)));
        const size_t rowSamples = size_t(rows.width) * size_t(channels);
        std::vector<uint8_t> bytes(size_t(band) * rowSamples);
        for (int y0 = 0; y0 < rows.height; y0 += band) {
            ThrowIfInterrupted();
            const int y1 = std::min(rows.height, y0 + band);
            if (straight) {
                refhost::WorldWindowToStraightRgba8(*world, rows.left, rows.top + y0, rows.width,
                                                    y1 - y0, bytes.data(), rowSamples);
            } else {
                // What lies off the world is transparent black.
                const int x0 = std::clamp(-rows.left, 0, rows.width);
                const int x1 = std::clamp(world->width() - rows.left, x0, rows.width);
                for (int y = y0; y < y1; ++y) {
                    uint8_t *d = &bytes[size_t(y - y0) * rowSamples];
                    std::fill_n(d, rowSamples, uint8_t(0));
                    const int wy = rows.top + y;
                    if (wy < 0 || wy >= world->height() || x0 == x1) continue;
                    const PF_Pixel *q = &world->Pixel8(rows.left + x0, wy);
                    d += size_t(x0) * size_t(channels);
                    for (int x = x0; x < x1; ++x, ++q, d += channels) {
                        d[0] = q->red;
                        d[1] = q->green;
                        d[2] = q->blue;
                        if (channels == 4) d[3] = q->alpha;
                    }
                }
            }
            if (!out->write_scanlines(y0, y1, 0, oiio::TypeDesc::UINT8, bytes.data())) {
                fail(out->geterror());
            }
            written(y1);
        }
    } else {
        const int band = tiled ? std::max(1, opened.tile_height) : BandRows(rows.width, channels);
        std::vector<float> samples(size_t(band) * size_t(rows.width) * size_t(channels));
        std::vector<front::Rgba> row(static_cast<size_t>(rows.width));
        for (int y0 = 0; y0 < rows.height; y0 += band) {
            ThrowIfInterrupted();
            const int y1 = std::min(rows.height, y0 + band);
            FillBand(rows, y0, y1, channels, straight, row, samples.data());
            const bool ok =
                tiled ? out->write_tiles(0, rows.width, y0, y1, 0, 1, oiio::TypeDesc::FLOAT,
                                         samples.data())
                      : out->write_scanlines(y0, y1, 0, oiio::TypeDesc::FLOAT, samples.data());
            if (!ok) fail(out->geterror());
            written(y1);
        }
    }
    if (!out->close()) fail(out->geterror());
    out.reset();
    if (proxy.error() != 0) ThrowCannotWrite(path, std::strerror(proxy.error()));
    // Through the proxy every byte was checked on its way, so decoding the
    // file whole is enough; a writer that writes for itself may have lost
    // bytes unseen, so its samples are compared too.
    VerifyWrittenFile(path, file.tempPath(), rows, channels, straight,
                      !proxied && KeepsSamplesExactly(format), [&](int rowsDone) {
                          if (progress) progress(int64_t(rows.height) + rowsDone, total);
                      });
    file.Finish();
    return file;
}

}  // namespace curvix::cli
