#include "cli/io/path_checks.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "cli/cli_error.h"
#include "cli/io/pending_file.h"

namespace curvix::cli {
namespace {

// What a path names: an existing file by its device and inode; a name not
// taken yet by its folder's device and inode and the name in it.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
    bool operator<(const Identity &other) const {
        return std::tie(dev, ino, name) < std::tie(other.dev, other.ino, other.name);
    }
};

[[noreturn]] void Refuse(const NamedPath &p, const std::string &why) {
    ThrowUsage("cannot write '" + p.path + "': " + why);
}

// The folder of an output: there, a folder, and writable (a read-only mount
// counts, which permission bits alone do not show to root).
void CheckFolder(const NamedPath &p, const std::string &dir, std::map<std::string, bool> &checked) {
    if (checked.count(dir)) return;
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        // Nothing is made that a failed run would have to take back: the
        // user makes the folder.
        Refuse(p, "folder '" + dir + "' " +
                      (errno == ENOENT ? "does not exist; make it first (mkdir -p '" + dir + "')"
                                       : std::string(std::strerror(errno))));
    }
    if (!S_ISDIR(info.st_mode)) Refuse(p, "'" + dir + "' is not a folder");
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        if (errno == EROFS) Refuse(p, "folder '" + dir + "' is on a read-only file system");
        Refuse(p, "folder '" + dir + "' is not writable");
    }
    checked[dir] = true;
}

// A link chain longer than the system's own limit for a lookup is a loop.
constexpr int kMostLinks = 40;

std::string Absolute(const std::string &path) {
    if (!path.empty() && path[0] == '/') return std::filesystem::path(path).lexically_normal();
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return (here / path).lexically_normal();
}

bool IsStreamOrDescriptorName(const std::string &absolute) {
    const auto under = [&](const char *prefix) { return absolute.rfind(prefix, 0) == 0; };
    const bool endsInFd =
        absolute.size() >= 3 && absolute.compare(absolute.size() - 3, 3, "/fd") == 0;
    return under("/dev/std") || under("/dev/fd/") || absolute == "/dev/fd" ||
           (under("/proc/") && (absolute.find("/fd/") != std::string::npos || endsInFd));
}

// The name as written, and as its folder really is (a folder reached through
// a link may be /proc/self/fd itself).
bool NamesStreamOrDescriptor(const std::string &path) {
    if (IsStreamOrDescriptorName(Absolute(path))) return true;
    char *real = realpath(DirectoryOf(path).c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string folder = real;
    std::free(real);
    return IsStreamOrDescriptorName(folder + "/" + BaseName(path));
}

[[noreturn]] void RefuseStream(const std::string &given, const std::string &step) {
    ThrowUsage("cannot write '" + given +
               "': " + (step == given ? std::string("it") : "it leads to '" + step + "', which") +
               " names a standard stream or an open descriptor, and replacing that by name would "
               "orphan what the caller reads; for the report on standard output use --report -");
}

// The longest file name the folder's file system takes.
long NameMaxIn(const std::string &dir) {
    const long max = pathconf(dir.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
}

}  // namespace

std::string WrittenThrough(const std::string &path) {
    std::string step = path;
    for (int links = 0;; ++links) {
        if (NamesStreamOrDescriptor(step)) RefuseStream(path, step);
        struct stat info {};
        if (lstat(step.c_str(), &info) != 0) {
            if (links == 0) return step;
            ThrowUsage("cannot write '" + path + "': it is a symbolic link to '" + step +
                       "', which does not exist");
        }
        if (!S_ISLNK(info.st_mode)) return step;
        if (links == kMostLinks) {
            ThrowUsage("cannot write '" + path + "': its symbolic links lead round in a loop");
        }
        std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(step.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size()) {
            ThrowUsage("cannot write '" + path + "': its link '" + step +
                       "' cannot be read: " + std::strerror(n < 0 ? errno : ENAMETOOLONG));
        }
        const std::string to(target.data(), size_t(n));
        const std::string dir = DirectoryOf(step);
        step = to[0] == '/' || step.find('/') == std::string::npos ? to : dir + "/" + to;
    }
}

std::string KindOfFile(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

void CheckOutputPaths(const std::vector<NamedPath> &inputs, const std::vector<NamedPath> &outputs) {
    std::map<Identity, const NamedPath *> seen;
    std::map<std::string, const NamedPath *> byName;
    std::map<std::string, bool> folders;
    const auto claim = [&](const NamedPath &p, const Identity &id) {
        auto [at, fresh] = seen.emplace(id, &p);
        if (!fresh) {
            ThrowUsage(at->second->role + " '" + at->second->path + "' and " + p.role + " '" +
                       p.path + "' are the same file");
        }
    };
    const auto sameName = [&](const NamedPath &p) {
        auto [at, fresh] = byName.emplace(p.path, &p);
        if (!fresh) {
            ThrowUsage(at->second->role + " '" + at->second->path + "' and " + p.role + " '" +
                       p.path + "' are the same file");
        }
    };

    // Each input file is known by its first name; the outputs are checked
    // against them and against each other.
    for (const NamedPath &p : inputs) {
        byName.emplace(p.path, &p);
        struct stat info {};
        if (stat(p.path.c_str(), &info) == 0)
            seen.emplace(Identity{info.st_dev, info.st_ino, ""}, &p);
    }
    for (const NamedPath &p : outputs) {
        sameName(p);
        if (p.path.size() >= PATH_MAX) {
            Refuse(p, "its path is " + std::to_string(p.path.size()) +
                          " bytes long, and the system takes paths of up to " +
                          std::to_string(PATH_MAX - 1));
        }
        const std::string target = WrittenThrough(p.path);
        const std::string dir = DirectoryOf(target);
        CheckFolder(p, dir, folders);
        const std::string name = BaseName(target);
        if (const long max = NameMaxIn(dir); long(name.size()) > max) {
            Refuse(p, "its file name is " + std::to_string(name.size()) +
                          " bytes long, and the file system takes names of up to " +
                          std::to_string(max));
        }
        struct stat info {};
        if (stat(target.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) Refuse(p, "it is a folder");
            if (!S_ISREG(info.st_mode)) {
                Refuse(p, "it is " + KindOfFile(info.st_mode) + ", and only regular files are " +
                              "replaced");
            }
            claim(p, {info.st_dev, info.st_ino, ""});
            continue;
        }
        // Not there yet: the name in its folder is what it is.
        struct stat folder {};
        if (stat(dir.c_str(), &folder) == 0) claim(p, {folder.st_dev, folder.st_ino, name});
    }
}

}  // namespace curvix::cli
