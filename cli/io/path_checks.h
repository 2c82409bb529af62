// The paths a run names, checked before any work is done.
//
// A run that could only fail at its end, after minutes of rendering, or that
// would replace its own input, is refused at once: every output must be a
// regular file or not exist yet, in a folder that can be written, and no two
// of the paths, inputs included, may be the same file.
#ifndef CURVIX_CLI_IO_PATH_CHECKS_H
#define CURVIX_CLI_IO_PATH_CHECKS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace curvix::cli {

// A path with the name the user knows it by: "INPUT", "OUTPUT", "--report",
// "frame 12".
struct NamedPath {
    std::string role;
    std::string path;
};

// "a folder", "a FIFO", "a character device", ...: what a file is, for messages.
std::string KindOfFile(mode_t mode);

// The file that writing `path` replaces. An output named by a symbolic link
// is written through it: the link stays and the file it names, through every
// link of a chain, gets the new bytes, so its temporary sits beside that
// file. A path that is no link, or names nothing yet, is itself. Throws
// CliError (usage) for a name that is or leads through a standard stream or
// an open descriptor (/dev/std*, /dev/fd/, /proc/*/fd/: replacing it by a
// rename would orphan the caller's own output, so the report has --report -
// instead), for a link to nothing, naming both, and for a chain that does
// not end.
std::string WrittenThrough(const std::string &path);

// Throws CliError with the usage status, naming the path and what is wrong,
// or both paths for two that are the same file (by their names, and by
// device and inode, so that links and spellings like "./a" count too).
// Inputs may share a file among themselves (a sequence may hold a frame
// twice), never with an output. Outputs are checked as WrittenThrough
// resolves them, with names their file system takes (NAME_MAX, PATH_MAX).
void CheckOutputPaths(const std::vector<NamedPath> &inputs, const std::vector<NamedPath> &outputs);

}  // namespace curvix::cli

#endif
