#include "cli/io/compression.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "cli/cli_error.h"
#include "front/text.h"

namespace curvix::cli {
namespace {

// libpng's PNG_FILTER_UP: each row is predicted from the row above.
constexpr int kPngFilterUp = 0x20;
// deflate's level the library writes at when it is not told.
constexpr int kPngLibraryLevel = 6;

// A choice written NAME or NAME:N, N in [lo, hi].
struct Numbered {
    const char *name;
    int lo, hi;
};

struct FormatChoices {
    const char *format;     // the library's name of the format
    const char *shortName;  // as the user knows it, for messages
    std::vector<const char *> names;
    std::vector<Numbered> numbered;
    const char *help;  // the choices, as the message lists them
};

const std::vector<FormatChoices> &Table() {
    static const std::vector<FormatChoices> kTable = {
        {"png", "png", {"fast", "zip", "none"}, {{"zip", 0, 9}}, "fast, zip, zip:0 to zip:9, none"},
        {"tiff",
         "tiff",
         {"zip", "lzw", "packbits", "none"},
         {{"zip", 1, 9}},
         "zip, zip:1 to zip:9, lzw, packbits, none"},
        {"openexr",
         "exr",
         {"zip", "zips", "rle", "piz", "none", "pxr24", "b44", "b44a", "dwaa", "dwab"},
         {{"dwaa", 1, 1000}, {"dwab", 1, 1000}},
         "zip, zips, rle, piz, none, pxr24, b44, b44a, dwaa[:N], dwab[:N]"},
        {"jpeg", "jpeg", {}, {{"jpeg", 1, 100}}, "jpeg:1 to jpeg:100"},
        {"webp", "webp", {}, {{"webp", 1, 100}}, "webp:1 to webp:100"},
        {"targa", "tga", {"none", "rle"}, {}, "none, rle"},
    };
    return kTable;
}

// The tool's PNG: each row predicted from the row above, and deflate at its
// fastest level. Of the filters and strategies measured (docs/performance.md)
// this writes and reads back the fastest, in both drawn and filmed frames;
// deflate's run-length strategy writes a little smaller but reads back
// slower, and every file is read back before it replaces anything.
CompressionAttributes FastPng() {
    return {"", 1, kPngFilterUp};
}

// N of NAME:N when text is that and N in range; otherwise -1.
int NumberAfter(const std::string &text, const Numbered &n) {
    const std::string prefix = std::string(n.name) + ":";
    if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) return -1;
    const std::string digits = text.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 4) return -1;
    const int value = std::atoi(digits.c_str());
    return value >= n.lo && value <= n.hi ? value : -1;
}

}  // namespace

CompressionAttributes CompressionFor(const std::string &format,
                                     const std::optional<std::string> &setting) {
    const FormatChoices *choices = nullptr;
    for (const FormatChoices &c : Table()) {
        if (format == c.format) choices = &c;
    }
    if (!setting) return format == "png" ? FastPng() : CompressionAttributes{};
    if (choices == nullptr) {
        ThrowUsage("--compression: " + format + " files offer no choice of compression");
    }
    const std::string text = front::AsciiLower(*setting);
    const bool png = format == "png";
    for (const char *name : choices->names) {
        if (text != name) continue;
        if (!png) return {text, -1, -1};
        if (text == "fast") return FastPng();
        if (text == "none") return {"", 0, -1};
        return {"", kPngLibraryLevel, -1};
    }
    for (const Numbered &n : choices->numbered) {
        const int value = NumberAfter(text, n);
        if (value < 0) continue;
        if (png) return {"", value, -1};
        return {text, -1, -1};
    }
    ThrowUsage("--compression '" + *setting + "' is not one of " + choices->shortName +
               "'s: " + choices->help);
}

}  // namespace curvix::cli
