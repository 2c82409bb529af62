#include "cli/io/path_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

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
        Refuse(p, "folder '" + dir + "' " +
                      (errno == ENOENT ? std::string("does not exist") : std::strerror(errno)));
    }
    if (!S_ISDIR(info.st_mode)) Refuse(p, "'" + dir + "' is not a folder");
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        if (errno == EROFS) Refuse(p, "folder '" + dir + "' is on a read-only file system");
        Refuse(p, "folder '" + dir + "' is not writable");
    }
    checked[dir] = true;
}

}  // namespace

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
        const std::string dir = DirectoryOf(p.path);
        CheckFolder(p, dir, folders);
        struct stat info {};
        if (stat(p.path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) Refuse(p, "it is a folder");
            if (!S_ISREG(info.st_mode)) {
                Refuse(p, "it is " + KindOfFile(info.st_mode) + ", and only regular files are " +
                              "replaced");
            }
            claim(p, {info.st_dev, info.st_ino, ""});
            continue;
        }
        // Not there yet (or a link to nothing, which the rename replaces):
        // the name in its folder is what it is.
        struct stat folder {};
        if (stat(dir.c_str(), &folder) == 0)
            claim(p, {folder.st_dev, folder.st_ino, BaseName(p.path)});
    }
}

}  // namespace curvix::cli
