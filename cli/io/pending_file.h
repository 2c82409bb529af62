// Output files that appear under their names only when they are complete.
//
// Each file is written to a hidden temporary beside its final name (same
// folder, so the rename cannot cross file systems), with every write checked,
// and flushed to disk before anything renames it. Files that belong together,
// a sequence's frames and its report, replace their names as one: until the
// last rename the old files are kept aside, and a failing rename puts back
// every one already replaced. Every temporary is known to the program, so a
// signal that ends it early can remove them all.
#ifndef CURVIX_CLI_IO_PENDING_FILE_H
#define CURVIX_CLI_IO_PENDING_FILE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace curvix::cli {

// 0 when all of data reached fd, else the errno of the failure. Short writes
// and interrupted calls are resumed.
int WriteFully(int fd, const void *data, size_t size);
int WriteFullyAt(int fd, const void *data, size_t size, int64_t offset);

// Checked writes to stdout, which may be a pipe closed early; throws
// "cannot write WHAT to standard output: reason".
void WriteToStandardOutput(const std::string &text, const std::string &what);
// The same once the files are in place: the failure says they were written.
void WriteToStandardOutputAfterCommit(const std::string &text, const std::string &what);

// "cannot write 'path': reason", as a failure.
[[noreturn]] void ThrowCannotWrite(const std::string &path, const std::string &reason);

class PendingFile {
public:
    // Creates the temporary, empty, beside the file that finalPath names
    // (through a symbolic link, see WrittenThrough), under the name the
    // run's journal gave it if a claim covers it; throws CliError when it
    // cannot. A file that replaces another takes on its permissions.
    explicit PendingFile(std::string finalPath);
    ~PendingFile();
    PendingFile(PendingFile &&other) noexcept;
    PendingFile &operator=(PendingFile &&other) noexcept;
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // The file replaced, and the name the user gave it.
    const std::string &finalPath() const { return final_; }
    const std::string &shownPath() const { return shown_; }
    const std::string &tempPath() const { return temp_; }
    // Open for reading and writing until Finish().
    int fd() const { return fd_; }

    // Checked writes at the end of what Append wrote before; throws.
    void Append(const void *data, size_t size);
    // Flushes the file to disk and closes it; throws on failure. A finished
    // file waits only for its commit.
    void Finish();
    bool finished() const { return live_ && fd_ < 0; }
    // Removes the temporary; the final name is untouched.
    void Discard();

private:
    friend class PendingSequence;
    std::string shown_;
    std::string final_;
    std::string temp_;
    int fd_ = -1;
    int64_t appended_ = 0;
    bool live_ = false;
};

// text in a finished PendingFile.
PendingFile WriteTextBeside(const std::string &path, const std::string &text);

// Finished files that replace their names together or not at all. Files may
// be added in any order, from any thread; they replace their names in the
// order added.
class PendingSequence {
public:
    void Add(PendingFile file);
    size_t size() const;

    // Renames every file over its name, the journal told first. When a
    // rename fails, every name already replaced gets its old file back (or
    // is removed, if it had none), every temporary goes, and CliError names
    // what failed. Signals that would end the program wait until the
    // renames are over.
    void Commit();

private:
    mutable std::mutex mutex_;
    std::vector<PendingFile> files_;
};

// For the last moments of a program that a signal ends: removes every
// temporary and old file kept aside, then the run's journals and locks, and
// keeps any more from being made or renamed. Returns whether a sequence had
// already been committed.
bool RemoveEveryTemporary();

std::string DirectoryOf(const std::string &path);
std::string BaseName(const std::string &path);
// name in path's folder, spelt as path spells it ("out/x.png", "y" -> "out/y").
std::string BesideFile(const std::string &path, const std::string &name);

// A file name longer than this leaves no room for the marks of a hidden file
// beside it, and a stem of its own stands in: HashOfName's, so that the
// same name always gets the same one.
inline constexpr size_t kRoomyFileName = 200;
std::string HashOfName(const std::string &name);  // 16 hexadecimal digits
// ".name.TAG.ext" beside path. The extension stays last so that anything
// choosing a format by name sees the same one as for the final file.
std::string HiddenBeside(const std::string &path, const std::string &tag);

}  // namespace curvix::cli

#endif
