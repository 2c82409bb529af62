/*
 * Gives an output file its final name only once its bytes are on disk. A PendingFile picks a
 * temporary name in the target's folder, the writer fills that file, Sync flushes it, and Commit
 * renames it and then flushes the folder so the new entry lasts too. The live_ flag marks who
 * still owes the temporary a removal: moves hand it over, and a commit or discard clears it.
 * Failures are thrown with the system's reason, so errno has to be read before another call can
 * change it.
 */
#include "cli/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/cli_error.h"

namespace curvix::cli {
namespace {

std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension stays last so that anything choosing a format by name sees
// the same one as for the final file.
std::string TempPathFor(const std::string &finalPath) {
    // The process id separates concurrent runs and the atomic counter separates threads and
    // repeated writes within one run.
    static std::atomic<unsigned> counter{0};
    std::string name = BaseName(finalPath);
    size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden name, not an extension, so ".png" yields none. For "out/a.png",
    // process 12 and counter 0, the result is "out/.a.png.partial-12-0.png".
    std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    std::string dir = DirectoryOf(finalPath);
    // DirectoryOf answers "." for both "a.png" and "./a.png"; only the bare name goes without a
    // prefix.
    std::string prefix = dir == "." && finalPath.find('/') == std::string::npos ? "" : dir + "/";
    std::string tag = ".partial-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // A name that only just fits the file system must not fail as a temporary.
    constexpr size_t kRoomyName = 200;
    std::string stem = name.size() <= kRoomyName ? name : "curvix-render";
    return prefix + "." + stem + tag + extension;
}

std::string Reason() {
    return std::strerror(errno);
}

void SyncPath(const std::string &path, int flags, const std::string &what) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) ThrowFailure("cannot open " + what + " '" + path + "' to flush it: " + Reason());
    int rc = fsync(fd);
    // close() may overwrite errno, so fsync's value is kept here and put back before Reason()
    // reads it.
    int err = errno;
    close(fd);
    // Some file systems cannot sync a folder; the rename itself has happened.
    if (rc != 0 && !(flags & O_DIRECTORY && (err == EINVAL || err == EROFS))) {
        errno = err;
        ThrowFailure("cannot flush '" + path + "' to disk: " + Reason());
    }
}

}  // namespace

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // Without this case "/a.png" would give an empty folder name.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Only names are chosen here; no file is created. final_ must stay declared before temp_, which is
// computed from it.
PendingFile::PendingFile(std::string finalPath)
    : final_(std::move(finalPath)), temp_(TempPathFor(final_)), live_(true) {}

PendingFile::~PendingFile() {
    Discard();
}

PendingFile::PendingFile(PendingFile &&other) noexcept
    : final_(std::move(other.final_)),
      temp_(std::move(other.temp_)),
      live_(std::exchange(other.live_, false)),
      synced_(other.synced_) {}

PendingFile &PendingFile::operator=(PendingFile &&other) noexcept {
    if (this != &other) {
        // The temporary held so far would otherwise be left on disk once its name is overwritten.
        Discard();
        final_ = std::move(other.final_);
        temp_ = std::move(other.temp_);
        live_ = std::exchange(other.live_, false);
        synced_ = other.synced_;
    }
    return *this;
}

void PendingFile::Discard() {
    if (live_) {
        unlink(temp_.c_str());
        live_ = false;
    }
}

void PendingFile::Sync() {
    if (!live_ || synced_) return;
    try {
        SyncPath(temp_, O_RDONLY, "file");
    } catch (...) {
        Discard();
        throw;
    }
    synced_ = true;
}

void PendingFile::Commit() {
    if (!live_) ThrowFailure("internal: '" + final_ + "' was already committed or discarded");
    Sync();
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
        // The text is taken before Discard(), whose unlink may change errno.
        std::string reason = Reason();
        Discard();
        ThrowFailure("cannot write '" + final_ + "': " + reason);
    }
    // The temporary name is gone after the rename, so the destructor must not unlink it.
    live_ = false;
    SyncPath(DirectoryOf(final_), O_RDONLY | O_DIRECTORY, "folder");
}

PendingFile WriteTextBeside(const std::string &path, const std::string &text) {
    PendingFile file(path);
    FILE *out = std::fopen(file.tempPath().c_str(), "wb");
    if (!out) ThrowFailure("cannot write '" + path + "': " + Reason());
    size_t written = std::fwrite(text.data(), 1, text.size(), out);
    bool ok = written == text.size();
    std::string reason = ok ? "" : Reason();
    // Buffered bytes may reach the system only at fclose, so its result counts as well; an earlier
    // write error keeps its own reason.
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        reason = Reason();
    }
    if (!ok) ThrowFailure("cannot write '" + path + "': " + reason);
    file.Sync();
    return file;
}

void CommitAll(std::vector<PendingFile> &files) {
    for (PendingFile &file : files) file.Commit();
}

void CheckWritableLocation(const std::string &path) {
    struct stat info {};
    // A failing stat is accepted here, since the output need not exist yet.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        ThrowFailure("cannot write '" + path + "': it is a folder");
    }
    std::string dir = DirectoryOf(path);
    if (stat(dir.c_str(), &info) != 0) {
        ThrowFailure("cannot write '" + path + "': folder '" + dir + "' " +
                     (errno == ENOENT ? std::string("does not exist") : Reason()));
    }
    if (!S_ISDIR(info.st_mode))
        ThrowFailure("cannot write '" + path + "': '" + dir + "' is not a folder");
    // Creating and renaming entries needs write and search permission on the folder, not on an
    // existing file of that name.
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        ThrowFailure("cannot write '" + path + "': folder '" + dir + "' is not writable");
    }
}

}  // namespace curvix::cli
