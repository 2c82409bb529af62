// A call into the image library, from the outside.
//
// Some codecs under the library print their complaints straight to stderr
// before the library reports the same failure to us; during a call the user's
// stderr is set aside, so that they get our one line instead. Some give up by
// calling exit() from inside the library; the file being written at that
// moment is known, so that the program's last words can name it.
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

// Where a message reaches the user even while a LibraryCall has stderr set
// aside. Safe to call from any thread.
int StderrForUser();

// The file a LibraryCall is writing now; empty when none.
std::string FileTheLibraryIsWriting();

}  // namespace curvix::cli

#endif
