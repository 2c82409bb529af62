// A call into the image library, from the outside.
//
// What the library has to say reaches us through its own error interface
// (ImageInput::has_error() and geterror(), OIIO::geterror()), and the user
// hears it in our one line. File descriptor 2 is never touched: any
// redirection of it, however short, would swallow what other threads write
// there, the progress bar included.
//
// One codec under the library speaks for itself: libpng's default handler,
// which runs even after the library's own has taken the message, prints
// "libpng error: ..." through the C library's stderr stream. That stream, and
// nothing else, is replaced once at start-up by one that passes everything
// on to descriptor 2 except those lines (see QuietCodecConsole). A codec that
// writes to the descriptor itself is let through.
//
// Some codecs give up by calling exit() from inside the library; the file
// being written at that moment is known, so that the program's last words
// can name it.
#ifndef CURVIX_CLI_IO_LIBRARY_CALL_H
#define CURVIX_CLI_IO_LIBRARY_CALL_H

#include <string>

namespace curvix::cli {

class LibraryCall {
public:
    // file: the name the user knows for what is written, or empty.
    explicit LibraryCall(const std::string &file = "");
    ~LibraryCall();
    LibraryCall(const LibraryCall &) = delete;
    LibraryCall &operator=(const LibraryCall &) = delete;
};

// Replaces the C library's stderr stream with one that drops the lines
// libpng prints by itself, already told to us through the image library,
// and writes everything else to descriptor 2 as it comes. Call once, first
// thing in main, before any thread starts.
void QuietCodecConsole();

// The file a LibraryCall is writing now; empty when none.
std::string FileTheLibraryIsWriting();

}  // namespace curvix::cli

#endif
