// Output files that appear under their names only when they are complete.
//
// Each file is written to a hidden temporary beside its final name (same
// folder, so the rename cannot cross file systems), flushed to disk, and
// renamed over the final name. Until Commit() the final name is untouched;
// a PendingFile destroyed without Commit() removes its temporary.
#ifndef CURVIX_CLI_PENDING_FILE_H
#define CURVIX_CLI_PENDING_FILE_H

#include <string>
#include <vector>

namespace curvix::cli {

class PendingFile {
public:
    explicit PendingFile(std::string finalPath);
    ~PendingFile();
    PendingFile(PendingFile &&other) noexcept;
    PendingFile &operator=(PendingFile &&other) noexcept;
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    const std::string &finalPath() const { return final_; }
    const std::string &tempPath() const { return temp_; }

    // Flushes the finished temporary to disk; throws on failure.
    void Sync();
    // Sync() if needed, then renames into place. Throws on failure, leaving
    // the final name as it was and the temporary removed.
    void Commit();
    void Discard();

private:
    std::string final_;
    std::string temp_;
    bool live_ = false;
    bool synced_ = false;
};

// Writes text to a PendingFile.
PendingFile WriteTextBeside(const std::string &path, const std::string &text);

// Commits every file, in order. Renames within one folder do not fail for
// want of space, so this is the only step that can leave a sequence half
// replaced, and only on a failing disk; whatever is not yet renamed is
// removed then.
void CommitAll(std::vector<PendingFile> &files);

// Fails early, before any work, when path cannot be written: its folder is
// missing or not writable, or path names a folder.
void CheckWritableLocation(const std::string &path);

std::string DirectoryOf(const std::string &path);

}  // namespace curvix::cli

#endif
