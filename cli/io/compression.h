// How each output format compresses: the choices --compression offers, in
// the image library's own words, and the tool's default for each.
//
// Every choice is the library's, and the default is the library's too,
// except for PNG: its default (deflate at level 6, with the filter of each
// row chosen by trying them all) spends four to nine times as long as the
// tool's for files at most a third larger, and often smaller, which for the
// frames of a sequence, read again by the next tool in line, is the wrong
// end of the trade. No choice changes a pixel of a lossless format.
#ifndef CURVIX_CLI_IO_COMPRESSION_H
#define CURVIX_CLI_IO_COMPRESSION_H

#include <optional>
#include <string>

namespace curvix::cli {

// What the library is told. Empty or negative: the library's own choice.
struct CompressionAttributes {
    std::string compression;  // the library's "compression" attribute
    int pngLevel = -1;        // "png:compressionLevel", deflate's 0 ... 9
    int pngFilter = -1;       // "png:filter", libpng's filter flags
};

// The attributes for a format (the library's name for it: "png",
// "openexr", ...) and a setting, or the format's default when there is none.
// Throws CliError (usage) naming the choices the format offers, or saying
// that it offers none.
CompressionAttributes CompressionFor(const std::string &format,
                                     const std::optional<std::string> &setting);

}  // namespace curvix::cli

#endif
