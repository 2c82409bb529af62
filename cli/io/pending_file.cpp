#include "cli/io/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "cli/cli_error.h"
#include "cli/io/output_claim.h"
#include "cli/io/path_checks.h"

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

std::string HashOfName(const std::string &name) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) text[size_t(i)] = kHex[hash & 15];
    return text;
}

std::string BesideFile(const std::string &path, const std::string &name) {
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + name;
}

std::string HiddenBeside(const std::string &path, const std::string &tag) {
    const std::string name = BaseName(path);
    const size_t dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    // A name that only just fits the file system must not fail as a temporary.
    const std::string stem =
        name.size() <= kRoomyFileName ? name : "curvix-render-" + HashOfName(name);
    return BesideFile(path, "." + stem + "." + tag + extension);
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

PendingFile::PendingFile(std::string finalPath)
    : shown_(std::move(finalPath)), final_(WrittenThrough(shown_)) {
    Registry &files = Files();
    std::lock_guard<std::mutex> lock(files.mutex);
    std::optional<ClaimedNames> claimed = ClaimedNamesOf(final_);
    for (;;) {
        std::string temp =
            claimed ? claimed->temporary
                    : HiddenBeside(final_, "partial-" + RunId() + "-" + std::to_string(gCounter++));
        const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // The journal's name is taken only when the same file is
            // written twice in a run; the second goes by a name of its own.
            if (errno == EEXIST) {
                claimed.reset();
                continue;
            }
            ThrowCannotWrite(shown_, Reason(errno));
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
    : shown_(std::move(other.shown_)),
      final_(std::move(other.final_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      appended_(other.appended_),
      live_(std::exchange(other.live_, false)) {}

PendingFile &PendingFile::operator=(PendingFile &&other) noexcept {
    if (this != &other) {
        Discard();
        shown_ = std::move(other.shown_);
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
    if (fd_ < 0) ThrowFailure("internal: '" + shown_ + "' is not open for writing");
    if (const int err = WriteFullyAt(fd_, data, size, appended_)) {
        ThrowCannotWrite(shown_, Reason(err));
    }
    appended_ += int64_t(size);
}

void PendingFile::Finish() {
    if (fd_ < 0) ThrowFailure("internal: '" + shown_ + "' is not open for writing");
    // A disk that could not take the bytes may say so only now, at the
    // flush or even at the close.
    int err = fsync(fd_) == 0 ? 0 : errno;
    if (close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    if (err != 0) ThrowCannotWrite(shown_, Reason(err));
    static std::atomic<bool> firstFinished{false};
    if (!firstFinished.exchange(true)) KillHereForTests("rendering");
}

PendingFile WriteTextBeside(const std::string &path, const std::string &text) {
    PendingFile file(path);
    file.Append(text.data(), text.size());
    file.Finish();
    return file;
}

void PendingSequence::Add(PendingFile file) {
    if (!file.finished()) ThrowFailure("internal: '" + file.shownPath() + "' is not finished");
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
        bool journalTold = false;

        // Puts back every old file whose name changed, newest first, and
        // removes every temporary and every aside left; returns what could
        // not be put back.
        const auto rollBack = [&] {
            const bool anyReplaced =
                std::any_of(steps.begin(), steps.end(), [](const Step &s) { return s.replaced; });
            if (journalTold && anyReplaced) JournalRenamesUndone();
            std::string lost;
            for (size_t i = steps.size(); i-- > 0;) {
                Step &s = steps[i];
                const char *name = s.file->final_.c_str();
                if (s.movedAside || (s.linked && s.replaced)) {
                    if (std::rename(s.aside.c_str(), name) != 0) {
                        // The only copy of the old file: it stays, and the user hears where.
                        lost += "; '" + s.file->shown_ + "' could not be put back (" +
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

        // Which names have an old file, and where it is kept aside.
        std::vector<std::string> withOld;
        for (Step &s : steps) {
            struct stat old {};
            if (lstat(s.file->final_.c_str(), &old) != 0) continue;
            if (S_ISDIR(old.st_mode)) {
                rollBack();
                ThrowCannotWrite(s.file->shown_, "it is a folder; no file was replaced");
            }
            s.hadOld = true;
            withOld.push_back(s.file->final_);
        }
        // The journal knows, before any name changes, that the renames have
        // begun: a run that dies from here on is finished by the next one.
        try {
            JournalRenamesBegin(withOld);
        } catch (...) {
            rollBack();
            throw;
        }
        journalTold = true;

        // Every old file is kept aside before any name changes.
        unsigned unclaimed = 0;
        for (Step &s : steps) {
            if (!s.hadOld) continue;
            const std::optional<ClaimedNames> claimed = ClaimedNamesOf(s.file->final_);
            for (;;) {
                s.aside = claimed ? claimed->aside
                                  : HiddenBeside(s.file->final_, "previous-" + RunId() + "-" +
                                                                     std::to_string(unclaimed++));
                if (link(s.file->final_.c_str(), s.aside.c_str()) == 0) {
                    s.linked = true;
                    break;
                }
                const int err = errno;
                if (err == EEXIST && !claimed) continue;
                if (NoHardLinksHere(err)) break;
                rollBack();
                // Gone since it was looked at: only another writer of the
                // name can have removed it, and the lock of the name should
                // have kept any other away.
                ThrowCannotWrite(
                    s.file->shown_,
                    "cannot keep the old file aside: " + Reason(err) +
                        (err == ENOENT ? " (it was removed while this run went on)" : "") +
                        "; no file was replaced");
            }
            files.paths.insert(s.aside);
        }

        for (size_t i = 0; i < steps.size(); ++i) {
            Step &s = steps[i];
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
                ThrowCannotWrite(s.file->shown_, Reason(err) + "; no file was replaced" + lost);
            }
            s.replaced = true;
            folders.insert(DirectoryOf(s.file->final_));
            if (i == 0) KillHereForTests("first-rename");
            if (i == steps.size() / 2) KillHereForTests("middle-rename");
            if (i + 1 == steps.size()) KillHereForTests("last-rename");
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
    ReleaseClaimAtExit();
    return files.committed;
}

}  // namespace curvix::cli
