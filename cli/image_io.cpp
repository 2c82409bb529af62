/*
 * Moves pictures between files and premultiplied float RGBA, using OpenImageIO for the formats.
 * ReadImage refuses missing, empty or oversized input before it allocates samples, then
 * premultiplies straight colour itself. WriteImageBeside goes the other way: the path's name picks
 * the format, the format decides channels, sample type and alpha form, and the result is a synced
 * PendingFile that still has to be committed, which WriteImageFile does at once. Failures surface
 * as thrown one-line messages, with stderr silenced while the library works.
 */
#include "cli/image_io.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/cli_error.h"

namespace curvix::cli {
namespace {

namespace oiio = OIIO;

// The library's messages may run over several lines; the user gets one.
std::string OneLine(std::string message) {
    // Newlines turn into spaces first, so the loop below also trims a trailing line end: "bad
    // header\n" ends as "bad header".
    std::replace(message.begin(), message.end(), '\n', ' ');
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return message.empty() ? "unknown error" : message;
}

refhost::Depth DepthOfSamples(oiio::TypeDesc type) {
    switch (type.basetype) {
        case oiio::TypeDesc::UINT8:
        case oiio::TypeDesc::INT8: return refhost::Depth::Eight;
        case oiio::TypeDesc::HALF:
        case oiio::TypeDesc::FLOAT:
        case oiio::TypeDesc::DOUBLE: return refhost::Depth::Float;
        // Wider integers land here too: 32-bit samples are treated as 16-bit depth.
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
    // Reached only by a value outside the enum.
    return oiio::TypeDesc::UINT8;
}

// Some codecs under the image library print their complaints straight to
// stderr before the library reports the same failure to us. The user gets
// our one line instead; stderr is put back however the scope ends.
class QuietStderr {
public:
    // Redirects descriptor 2 of the whole process, so messages from other threads vanish too while
    // this object lives. The flush comes before the switch so that text already buffered still
    // reaches the real stderr.
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // If either descriptor could not be had, stderr stays as it is and the work goes on,
        // merely noisier.
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        // Flushed while stderr still points at /dev/null; otherwise buffered complaints would
        // appear after the restore.
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor twice.
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_;
};

// Formats that store premultiplied colour. Every other format with an
// alpha channel is written straight.
bool StoresPremultiplied(const std::string &formatName) {
    return formatName == "openexr" || formatName == "tiff";
}

// The host refuses worlds beyond this; no point reading more.
constexpr int kMaxSide = 30000;

}  // namespace

LoadedImage ReadImage(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        ThrowFailure("cannot read '" + path + "': " +
                     (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
    }
    if (S_ISDIR(info.st_mode)) ThrowFailure("cannot read '" + path + "': it is a folder");

    // Ask for the samples as stored, so that premultiplying happens once, here,
    // in float.
    oiio::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    // Held until the function returns or throws, so stderr is back before a handler catches the
    // error.
    QuietStderr quiet;
    std::unique_ptr<oiio::ImageInput> in = oiio::ImageInput::open(path, &config);
    if (!in) ThrowFailure("cannot read '" + path + "': " + OneLine(oiio::geterror()));
    const oiio::ImageSpec &imageSpec = in->spec();
    if (imageSpec.width <= 0 || imageSpec.height <= 0 || imageSpec.nchannels <= 0) {
        ThrowFailure("cannot read '" + path + "': the image is empty");
    }
    if (imageSpec.width > kMaxSide || imageSpec.height > kMaxSide) {
        ThrowFailure("cannot read '" + path + "': " + std::to_string(imageSpec.width) + " x " +
                     std::to_string(imageSpec.height) + " is larger than the host's " +
                     std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide));
    }

    const int channels = imageSpec.nchannels;
    // Multiplied as size_t because the largest accepted picture, 30000 x 30000 with 4 channels,
    // needs 3,600,000,000 samples, more than a 32-bit int holds.
    std::vector<float> samples(size_t(imageSpec.width) * size_t(imageSpec.height) *
                               size_t(channels));
    if (!in->read_image(0, 0, 0, channels, oiio::TypeDesc::FLOAT, samples.data())) {
        ThrowFailure("cannot read '" + path + "': " + OneLine(in->geterror()));
    }

    LoadedImage loaded;
    loaded.depth = DepthOfSamples(imageSpec.format);
    int alpha = imageSpec.alpha_channel;
    // With no alpha channel marked, the last of two or four channels is taken as alpha; three
    // channels stay opaque.
    if (alpha < 0 && (channels == 2 || channels == 4)) alpha = channels - 1;
    loaded.hasAlpha = alpha >= 0;
    loaded.straightAlpha =
        loaded.hasAlpha && imageSpec.get_int_attribute("oiio:UnassociatedAlpha", 0);
    // One or two channels mean grey, with or without alpha: the first is copied to red, green and
    // blue.
    const bool grey = channels < 3;

    loaded.image = Image(imageSpec.width, imageSpec.height);
    for (size_t i = 0; i < loaded.image.pixels.size(); ++i) {
        const float *s = &samples[i * size_t(channels)];
        Rgba &p = loaded.image.pixels[i];
        p.r = s[0];
        p.g = grey ? s[0] : s[1];
        p.b = grey ? s[0] : s[2];
        p.a = loaded.hasAlpha ? s[alpha] : 1.0f;
        // A straight 0.8 at alpha 0.5 becomes 0.4; files already premultiplied skip this, or they
        // would darken twice.
        if (loaded.straightAlpha) {
            p.r *= p.a;
            p.g *= p.a;
            p.b *= p.a;
        }
    }
    return loaded;
}

void CheckImageFormat(const std::string &path) {
    // Only looks up a writer for the name; no file is opened.
    if (!oiio::ImageOutput::create(path)) {
        ThrowUsage("cannot write '" + path + "': no image format is known for that name");
    }
}

PendingFile WriteImageBeside(const std::string &path, const Image &image,
                             const WriteSettings &settings) {
    std::unique_ptr<oiio::ImageOutput> out = oiio::ImageOutput::create(path);
    if (!out) ThrowUsage("cannot write '" + path + "': no image format is known for that name");
    // Without alpha support only the premultiplied colour is written, which looks like the picture
    // laid over black.
    const bool alpha = out->supports("alpha");
    const bool straight = alpha && !StoresPremultiplied(out->format_name());
    const int channels = alpha ? 4 : 3;

    oiio::ImageSpec imageSpec(image.width, image.height, channels,
                              SampleType(settings.depth, out->format_name()));
    if (alpha) imageSpec.alpha_channel = 3;
    // Declares the colour as already divided by alpha, so the library does not divide it again.
    if (straight) imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    if (settings.pixelAspect != 1.0) {
        imageSpec.attribute("PixelAspectRatio", float(settings.pixelAspect));
    }

    std::vector<float> samples(image.pixels.size() * size_t(channels));
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        Rgba p = image.pixels[i];
        if (straight) {
            // Undoes the premultiplying: 0.4 at alpha 0.5 becomes 0.8. At alpha 0 the factor is 0,
            // which avoids a division by zero and writes black.
            float unit = p.a > 0.0f ? 1.0f / p.a : 0.0f;
            p.r *= unit;
            p.g *= unit;
            p.b *= unit;
        }
        float *s = &samples[i * size_t(channels)];
        s[0] = p.r;
        s[1] = p.g;
        s[2] = p.b;
        if (alpha) s[3] = p.a;
    }

    PendingFile file(path);
    QuietStderr quiet;
    if (!out->open(file.tempPath(), imageSpec)) {
        ThrowFailure("cannot write '" + path + "': " + OneLine(out->geterror()));
    }
    bool ok = out->write_image(oiio::TypeDesc::FLOAT, samples.data());
    std::string error = ok ? "" : OneLine(out->geterror());
    // Closing can still fail while writing out the last data, so it counts as part of the write.
    // It runs even after a failed write, but then the first error is the one reported.
    if (!out->close() && ok) {
        ok = false;
        error = OneLine(out->geterror());
    }
    if (!ok) ThrowFailure("cannot write '" + path + "': " + error);
    // Comes after the close, since until then the library may still hold unwritten data.
    file.Sync();
    return file;
}

void WriteImageFile(const std::string &path, const Image &image, const WriteSettings &settings) {
    WriteImageBeside(path, image, settings).Commit();
}

}  // namespace curvix::cli
