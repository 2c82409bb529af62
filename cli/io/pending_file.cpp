#include "cli/io/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "cli/cli_error.h"

namespace curvix::cli {
namespace {

// Every temporary and every old file kept aside during a commit. One lock
// covers making, renaming and removing them, so that the signal thread's
// last clean-up sees each either before or after, never half way.
struct Registry {
    std::mutex mutex;
    std::set<std::string> paths;
    bool committed = false;
};

Registry &Files() {
    static Registry *registry = new Registry;  // still there for exit handlers
    return *registry;
}

std::string Reason(int err) {
    return std::strerror(err);
}

std::atomic<unsigned> gCounter{0};

// ".name.TAG-PID-N.ext" beside the final name. The extension stays last so
// that anything choosing a format by name sees the same one as for the
// final file.
std::string HiddenBeside(const std::string &finalPath, const char *tag) {
    const std::string name = BaseName(finalPath);
    const size_t dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    const size_t slash = finalPath.find_last_of('/');
    const std::string prefix = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    // A name that only just fits the file system must not fail as a temporary.
    constexpr size_t kRoomyName = 200;
    const std::string stem = name.size() <= kRoomyName ? name : "curvix-render";
    return prefix + "." + stem + "." + tag + "-" + std::to_string(getpid()) + "-" +
           std::to_string(gCounter++) + extension;
}

int SyncFolder(const std::string &dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = fsync(fd);
    const int err = errno;
    close(fd);
    // Some file systems cannot sync a folder; the renames have happened.
    return rc == 0 || err == EINVAL || err == EROFS ? 0 : err;
}

// Hard links keep an old file aside without moving its name; where a file
// system has none, the old file is renamed aside just before its name is
// replaced.
bool NoHardLinksHere(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK || err == ENOSYS;
}

}  // namespace

int WriteFully(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        size -= size_t(n);
    }
    return 0;
}

int WriteFullyAt(int fd, const void *data, size_t size, int64_t offset) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return 0;
}

void WriteToStandardOutput(const std::string &text, const std::string &what) {
    if (const int err = WriteFully(STDOUT_FILENO, text.data(), text.size())) {
        ThrowFailure("cannot write " + what + " to standard output: " + Reason(err));
    }
}

void WriteToStandardOutputAfterCommit(const std::string &text, const std::string &what) {
    try {
        WriteToStandardOutput(text, what);
    } catch (const CliError &e) {
        ThrowFailure(std::string(e.what()) + "; the files were written");
    }
}

void ThrowCannotWrite(const std::string &path, const std::string &reason) {
    ThrowFailure("cannot write '" + path + "': " + reason);
}

std::string DirectoryOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

PendingFile::PendingFile(std::string finalPath) : final_(std::move(finalPath)) {
    Registry &files = Files();
    std::lock_guard<std::mutex> lock(files.mutex);
    for (;;) {
        std::string temp = HiddenBeside(final_, "partial");
        const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            ThrowCannotWrite(final_, Reason(errno));
        }
        files.paths.insert(temp);
        temp_ = std::move(temp);
        fd_ = fd;
        live_ = true;
        break;
    }
    struct stat old {};
    if (stat(final_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        fchmod(fd_, old.st_mode & 0777);
    }
}

PendingFile::~PendingFile() {
    Discard();
}

PendingFile::PendingFile(PendingFile &&other) noexcept
    : final_(std::move(other.final_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      appended_(other.appended_),
      live_(std::exchange(other.live_, false)) {}

PendingFile &PendingFile::operator=(PendingFile &&other) noexcept {
    if (this != &other) {
        Discard();
        final_ = std::move(other.final_);
        temp_ = std::move(other.temp_);
        fd_ = std::exchange(other.fd_, -1);
        appended_ = other.appended_;
        live_ = std::exchange(other.live_, false);
    }
    return *this;
}

void PendingFile::Discard() {
    if (!live_) return;
    Registry &files = Files();
    std::lock_guard<std::mutex> lock(files.mutex);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlink(temp_.c_str());
    files.paths.erase(temp_);
    live_ = false;
}

void PendingFile::Append(const void *data, size_t size) {
    if (fd_ < 0) ThrowFailure("internal: '" + final_ + "' is not open for writing");
    if (const int err = WriteFullyAt(fd_, data, size, appended_)) {
        ThrowCannotWrite(final_, Reason(err));
    }
    appended_ += int64_t(size);
}

void PendingFile::Finish() {
    if (fd_ < 0) ThrowFailure("internal: '" + final_ + "' is not open for writing");
    // A disk that could not take the bytes may say so only now, at the
    // flush or even at the close.
    int err = fsync(fd_) == 0 ? 0 : errno;
    if (close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    if (err != 0) ThrowCannotWrite(final_, Reason(err));
}

PendingFile WriteTextBeside(const std::string &path, const std::string &text) {
    PendingFile file(path);
    file.Append(text.data(), text.size());
    file.Finish();
    return file;
}

void PendingSequence::Add(PendingFile file) {
    if (!file.finished()) ThrowFailure("internal: '" + file.finalPath() + "' is not finished");
    std::lock_guard<std::mutex> lock(mutex_);
    files_.push_back(std::move(file));
}

size_t PendingSequence::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.size();
}

void PendingSequence::Commit() {
    std::lock_guard<std::mutex> own(mutex_);
    struct Step {
        PendingFile *file = nullptr;
        std::string aside;    // the old file's second name while the names change
        bool hadOld = false;  // a file had the name before
        bool linked = false;  // aside is a hard link to it; otherwise it is moved there
        bool movedAside = false;
        bool replaced = false;
    };
    std::vector<Step> steps;
    steps.resize(files_.size());
    for (size_t i = 0; i < files_.size(); ++i) steps[i].file = &files_[i];

    Registry &files = Files();
    std::set<std::string> folders;
    {
        std::lock_guard<std::mutex> lock(files.mutex);

        // Puts back every old file whose name changed, newest first, and
        // removes every temporary and every aside left; returns what could
        // not be put back.
        const auto rollBack = [&] {
            std::string lost;
            for (size_t i = steps.size(); i-- > 0;) {
                Step &s = steps[i];
                const char *name = s.file->final_.c_str();
                if (s.movedAside || (s.linked && s.replaced)) {
                    if (std::rename(s.aside.c_str(), name) != 0) {
                        // The only copy of the old file: it stays, and the user hears where.
                        lost += "; '" + s.file->final_ + "' could not be put back (" +
                                Reason(errno) + "), its old file is '" + s.aside + "'";
                    }
                    files.paths.erase(s.aside);
                } else if (s.linked) {
                    unlink(s.aside.c_str());
                    files.paths.erase(s.aside);
                } else if (s.replaced) {
                    unlink(name);
                }
                if (!s.replaced) unlink(s.file->temp_.c_str());
                files.paths.erase(s.file->temp_);
                s.file->live_ = false;
            }
            return lost;
        };

        // Every old file is kept aside before any name changes.
        for (Step &s : steps) {
            struct stat old {};
            if (lstat(s.file->final_.c_str(), &old) != 0) continue;
            if (S_ISDIR(old.st_mode)) {
                rollBack();
                ThrowCannotWrite(s.file->final_, "it is a folder; no file was replaced");
            }
            s.hadOld = true;
            for (;;) {
                s.aside = HiddenBeside(s.file->final_, "previous");
                if (link(s.file->final_.c_str(), s.aside.c_str()) == 0) {
                    s.linked = true;
                    break;
                }
                const int err = errno;
                if (err == EEXIST) continue;
                if (NoHardLinksHere(err)) break;
                rollBack();
                ThrowCannotWrite(s.file->final_, "cannot keep the old file aside: " + Reason(err) +
                                                     "; no file was replaced");
            }
            files.paths.insert(s.aside);
        }

        for (Step &s : steps) {
            const char *name = s.file->final_.c_str();
            int err = 0;
            if (s.hadOld && !s.linked) {
                if (std::rename(name, s.aside.c_str()) == 0) {
                    s.movedAside = true;
                } else {
                    err = errno;
                }
            }
            if (err == 0 && std::rename(s.file->temp_.c_str(), name) != 0) err = errno;
            if (err != 0) {
                const std::string lost = rollBack();
                ThrowCannotWrite(s.file->final_, Reason(err) + "; no file was replaced" + lost);
            }
            s.replaced = true;
            folders.insert(DirectoryOf(s.file->final_));
        }

        for (Step &s : steps) {
            if (s.hadOld) unlink(s.aside.c_str());
            files.paths.erase(s.aside);
            files.paths.erase(s.file->temp_);
            s.file->live_ = false;
        }
        files.committed = true;
    }
    files_.clear();

    for (const std::string &folder : folders) {
        if (const int err = SyncFolder(folder)) {
            ThrowFailure("the files were written, but folder '" + folder +
                         "' could not be flushed to disk: " + Reason(err));
        }
    }
}

bool RemoveEveryTemporary() {
    Registry &files = Files();
    files.mutex.lock();  // for good: the program ends with this lock held
    for (const std::string &path : files.paths) unlink(path.c_str());
    return files.committed;
}

}  // namespace curvix::cli
