#include "cli/io/output_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "cli/cli_error.h"
#include "cli/io/interrupt.h"
#include "cli/io/pending_file.h"

namespace curvix::cli {
namespace {

constexpr char kLockSuffix[] = ".curvix-render-lock";
constexpr char kLongNameLock[] = ".curvix-render-lock-";
constexpr char kJournalPrefix[] = ".curvix-render-journal-";
// A journal being written, until it is whole and takes its name.
constexpr char kUnfinishedJournal[] = ".new";
constexpr char kJournalHeader[] = "curvix-render journal 1";
// How often a waiting run tries a lock again, and so how soon a signal
// stops it.
constexpr auto kPoll = std::chrono::milliseconds(50);
// A journal still being begun has no bytes for a moment; one that stays
// empty this long belongs to a run that died there.
constexpr time_t kEmptyJournalSeconds = 10;
// Descriptors beside the locks: the inputs, the temporaries, the library's.
constexpr rlim_t kOtherDescriptors = 256;

std::string Reason(int err) {
    return std::strerror(err);
}

// ".name.curvix-render-lock" beside the final name; a name with no room for
// more takes a stem of its own.
std::string LockPathOf(const std::string &final) {
    const std::string name = BaseName(final);
    return BesideFile(final, name.size() <= kRoomyFileName ? "." + name + kLockSuffix
                                                           : kLongNameLock + HashOfName(name));
}

// Names in a journal line: every byte that could end or split the line, and
// the escape itself, as %XX.
std::string Escaped(const std::string &name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescaped(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const std::string hex = text.substr(i + 1, 2);
        char *end = nullptr;
        const long value = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 2) return std::nullopt;
        out += char(value);
        i += 2;
    }
    if (out.empty() || out.find('/') != std::string::npos) return std::nullopt;
    return out;
}

bool Exists(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Whether the path still names the file open at fd: a lock file or a
// journal removed by its holder as it let go is not the one to hold.
bool StillNamed(int fd, const std::string &path) {
    struct stat open {
    }, named{};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int ReadAllAt(int fd, std::string &text) {
    text.clear();
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        text.append(buffer, size_t(n));
        at += n;
    }
}

std::string HolderText() {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char since[32] = "";
    std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return "curvix-render on " + std::string(host) + ", process " + std::to_string(getpid()) +
           ", since " + since;
}

std::string HolderOf(const std::string &lockPath) {
    std::string text;
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        ReadAllAt(fd, text);
        close(fd);
    }
    text = text.substr(0, std::min(text.find('\n'), size_t(300)));
    return text.empty() ? "another curvix-render" : EscapedForMessage(text);
}

[[noreturn]] void CannotLock(const std::string &final, int err) {
    ThrowFailure("cannot lock '" + final + "' for this run: " + Reason(err) +
                 (err == ENOLCK || err == EOPNOTSUPP
                      ? " (the file system keeps no locks; see curvix-render's README on shared "
                        "folders)"
                      : ""));
}

// The name's lock, when no other run holds it: its descriptor, else -1.
int TryLock(const std::string &lockPath, const std::string &final) {
    for (;;) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) CannotLock(final, errno);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            if (err == EWOULDBLOCK || err == EINTR) return -1;
            CannotLock(final, err);
        }
        if (StillNamed(fd, lockPath)) return fd;
        close(fd);  // let go of and removed since: the name's lock is another file now
    }
}

// Removed first, so that nobody takes the lock of a file that is no longer
// the name's lock and believes it held.
void LetGo(const std::string &lockPath, int fd) {
    unlink(lockPath.c_str());
    close(fd);
}

struct HeldLock {
    std::string path;
    int fd = -1;
};

struct Entry {
    std::string final, temporary, aside;  // names in the journal's folder
};

struct Journal {
    std::string path;
    std::string prefix;  // of every name in it: its folder as the run spells it, with '/'
    int fd = -1;
    off_t end = 0;
    std::vector<Entry> entries;
};

// Every run's claim, while it is held; never destroyed, for exit handlers.
struct ClaimState {
    std::mutex mutex;
    bool active = false;
    std::vector<HeldLock> locks;
    std::map<std::string, ClaimedNames> names;  // by final path
    std::vector<Journal> journals;
};

ClaimState &State() {
    static ClaimState *state = new ClaimState;
    return *state;
}

void Say(const std::string &line) {
    const std::string text = "curvix-render: " + EscapedForMessage(line) + "\n";
    WriteFully(STDERR_FILENO, text.data(), text.size());
}

int AppendDurably(Journal &journal, const std::string &text) {
    if (const int err = WriteFullyAt(journal.fd, text.data(), text.size(), journal.end)) return err;
    journal.end += off_t(text.size());
    return fdatasync(journal.fd) == 0 ? 0 : errno;
}

// ---- Recovery -------------------------------------------------------------------

enum class Stage { NotBegun, Begun, Undone };

struct JournalText {
    bool whole = false;  // every entry there
    Stage stage = Stage::NotBegun;
    std::vector<Entry> entries;
    std::set<std::string> withOldFiles;
};

// Only lines with their end count: a line torn by a crash was never said.
JournalText ParseJournal(const std::string &text) {
    JournalText journal;
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines[0] != kJournalHeader) return journal;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "entry" && !journal.whole) {
            const size_t a = rest.find(' '), b = rest.find(' ', a == std::string::npos ? a : a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            const auto final = Unescaped(rest.substr(0, a));
            const auto temporary = Unescaped(rest.substr(a + 1, b - a - 1));
            const auto aside = Unescaped(rest.substr(b + 1));
            if (final && temporary && aside)
                journal.entries.push_back({*final, *temporary, *aside});
        } else if (word == "entries") {
            journal.whole = rest == std::to_string(journal.entries.size());
        } else if (word == "old" && journal.whole) {
            if (const auto name = Unescaped(rest)) journal.withOldFiles.insert(*name);
        } else if (word == "renaming" && journal.whole) {
            journal.stage = Stage::Begun;
        } else if (word == "undoing" && journal.stage == Stage::Begun) {
            journal.stage = Stage::Undone;
        }
    }
    return journal;
}

struct Tally {
    int putInPlace = 0;
    int putBack = 0;
    int removed = 0;
};

bool Removed(const std::string &path, Tally &tally) {
    if (unlink(path.c_str()) != 0) return false;
    ++tally.removed;
    return true;
}

// One name of a dead run's journal put right; every step may be taken again.
void RecoverEntry(const std::string &prefix, const Entry &e, Stage stage, bool hadOld,
                  Tally &tally) {
    const std::string final = prefix + e.final, temporary = prefix + e.temporary,
                      aside = prefix + e.aside;
    const bool temporaryThere = Exists(temporary);
    switch (stage) {
        case Stage::NotBegun:
            Removed(temporary, tally);
            Removed(aside, tally);
            break;
        case Stage::Begun:
            // Every temporary was whole and on disk before the first rename.
            if (temporaryThere && std::rename(temporary.c_str(), final.c_str()) == 0) {
                ++tally.putInPlace;
            }
            Removed(aside, tally);
            break;
        case Stage::Undone: {
            if (temporaryThere) Removed(temporary, tally);
            if (hadOld) {
                struct stat old {
                }, now{};
                const bool sameFile = lstat(aside.c_str(), &old) == 0 &&
                                      lstat(final.c_str(), &now) == 0 && old.st_dev == now.st_dev &&
                                      old.st_ino == now.st_ino;
                if (!sameFile && Exists(aside) && std::rename(aside.c_str(), final.c_str()) == 0) {
                    ++tally.putBack;
                }
                Removed(aside, tally);
            } else if (!temporaryThere) {
                Removed(final, tally);  // the new file had taken a name that had none
            }
            break;
        }
    }
}

std::string WhatWasDone(Stage stage, const Tally &t) {
    const auto files = [](int n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    std::string done;
    switch (stage) {
        case Stage::NotBegun:
            done = "it had not begun to replace its files, so the old ones stay";
            break;
        case Stage::Begun:
            if (t.putInPlace == 0 && t.removed == 0)
                return "it had replaced every file; only its "
                       "journal was left, and is removed";
            done = "it had begun to replace its files, so its new ones were put in place (" +
                   files(t.putInPlace) + " renamed)";
            break;
        case Stage::Undone:
            done = "it was undoing a replacement that failed, so the old files were put back (" +
                   files(t.putBack) + ")";
            break;
    }
    return done + "; " + files(t.removed) + " it left removed";
}

// The dead runs' journals in one folder that name any of `mine` (names in
// it that this run holds the locks of), each put right. Returns what was
// done, for the one line.
std::vector<std::string> RecoverFolder(const std::string &prefix, const std::string &folder,
                                       const std::set<std::string> &mine) {
    std::vector<std::string> said;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return said;
    std::vector<std::string> found;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kJournalPrefix, 0) == 0 && name.find(RunId()) == std::string::npos) {
            found.push_back(name);
        }
    }
    closedir(dir);
    std::sort(found.begin(), found.end());

    for (const std::string &name : found) {
        const std::string path = prefix + name;
        const bool unfinished = name.size() > std::strlen(kUnfinishedJournal) &&
                                name.compare(name.size() - std::strlen(kUnfinishedJournal),
                                             std::string::npos, kUnfinishedJournal) == 0;
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        std::string text;
        // Unlocked, a live run's journal: not ours to judge. A dead run's
        // that names one of our names: its run held that name's lock
        // until it died, since we hold it now.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, path) ||
            ReadAllAt(fd, text) != 0) {
            close(fd);
            continue;
        }
        const JournalText journal = ParseJournal(text);
        if (unfinished || !journal.whole) {
            // Its run died before its first temporary. An empty one may be a
            // journal a live run has only just made and not yet locked.
            struct stat info {};
            const bool justMade = text.empty() && fstat(fd, &info) == 0 &&
                                  std::time(nullptr) - info.st_mtime < kEmptyJournalSeconds;
            if (!justMade) unlink(path.c_str());
            close(fd);
            continue;
        }
        const bool ours = std::any_of(journal.entries.begin(), journal.entries.end(),
                                      [&](const Entry &e) { return mine.count(e.final) > 0; });
        if (!ours) {
            close(fd);
            continue;
        }
        Tally tally;
        bool skipped = false;
        for (const Entry &e : journal.entries) {
            const bool hadOld = journal.withOldFiles.count(e.final) > 0;
            if (mine.count(e.final)) {
                RecoverEntry(prefix, e, journal.stage, hadOld, tally);
                continue;
            }
            // A name of the dead run's that this run does not write: put
            // right too when no live run holds it, else left to that run.
            const std::string lockPath = LockPathOf(prefix + e.final);
            const int lock = TryLock(lockPath, prefix + e.final);
            if (lock < 0) {
                skipped = true;
                continue;
            }
            RecoverEntry(prefix, e, journal.stage, hadOld, tally);
            LetGo(lockPath, lock);
        }
        if (!skipped) unlink(path.c_str());
        close(fd);
        said.push_back(WhatWasDone(journal.stage, tally));
    }
    if (!said.empty()) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    return said;
}

// ---- Claiming -------------------------------------------------------------------

// Room for a descriptor per lock.
void MakeRoomForLocks(size_t locks) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t needed = rlim_t(locks) + kOtherDescriptors;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
            ThrowUsage("a run of " + std::to_string(locks) + " files holds a lock for each, and " +
                       "this process may open " + std::to_string(limit.rlim_max) +
                       " files (ulimit -Hn); render fewer frames a run");
        }
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void TakeLocks(ClaimState &state, const std::vector<std::string> &finals, bool wait,
               bool tellWaiting) {
    // One order for every run, whatever the spelling of the folders: by
    // file name first, so that two runs over the same names wait for each
    // other in turn and never each hold what the other waits for.
    std::vector<std::pair<std::string, std::string>> order;  // (lock file name, final)
    for (const std::string &final : finals) order.emplace_back(BaseName(LockPathOf(final)), final);
    std::sort(order.begin(), order.end());
    std::set<std::string> taken;
    bool toldWaiting = false;
    for (const auto &[lockName, final] : order) {
        const std::string lockPath = LockPathOf(final);
        if (!taken.insert(lockPath).second) continue;
        for (;;) {
            const int fd = TryLock(lockPath, final);
            if (fd >= 0) {
                {
                    std::lock_guard<std::mutex> lock(state.mutex);
                    state.locks.push_back({lockPath, fd});
                }
                const std::string holder = HolderText() + "\n";
                // The holder's words only name it in another run's message: a
                // longer old text left behind them costs that message, no more.
                if (WriteFullyAt(fd, holder.data(), holder.size(), 0) == 0 &&
                    ftruncate(fd, off_t(holder.size())) != 0) {
                }
                break;
            }
            const std::string holder = HolderOf(lockPath);
            if (!wait) {
                ThrowUsage("cannot write '" + final + "': another run is writing it (" + holder +
                           "; its lock is '" + lockPath + "'), and --no-wait was given");
            }
            if (!toldWaiting && tellWaiting) {
                Say("waiting for another run that is writing '" + final + "' (" + holder +
                    "); --no-wait would fail at once instead");
                toldWaiting = true;
            }
            std::this_thread::sleep_for(kPoll);
            ThrowIfInterrupted();
        }
    }
}

// A journal in each folder, whole and on disk before the first temporary:
// written under a name of its own, then renamed to the name later runs
// look for, its lock held throughout.
void WriteJournals(ClaimState &state,
                   const std::map<std::string, std::vector<std::string>> &byFolder) {
    for (const auto &[prefix, finals] : byFolder) {
        Journal journal;
        journal.prefix = prefix;
        journal.path = prefix + kJournalPrefix + RunId();
        const std::string unfinished = journal.path + kUnfinishedJournal;
        std::string text = std::string(kJournalHeader) + "\n";
        for (const std::string &final : finals) {
            const ClaimedNames &names = state.names.at(final);
            Entry e{BaseName(final), BaseName(names.temporary), BaseName(names.aside)};
            text += "entry " + Escaped(e.final) + " " + Escaped(e.temporary) + " " +
                    Escaped(e.aside) + "\n";
            journal.entries.push_back(std::move(e));
        }
        text += "entries " + std::to_string(journal.entries.size()) + "\n";
        // Named by a file the user knows, as every other failure to write.
        const std::string &named = finals.front();
        const auto fail = [&](int err) {
            ThrowCannotWrite(named, "its journal '" + journal.path + "' cannot be written (" +
                                        Reason(err) + "); nothing was written");
        };
        journal.fd = open(unfinished.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (journal.fd < 0) fail(errno);
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.journals.push_back(journal);
        }
        Journal &held = state.journals.back();
        if (flock(held.fd, LOCK_EX) != 0) fail(errno);
        if (const int err = AppendDurably(held, text)) {
            unlink(unfinished.c_str());
            fail(err);
        }
        if (std::rename(unfinished.c_str(), held.path.c_str()) != 0) {
            const int err = errno;
            unlink(unfinished.c_str());
            fail(err);
        }
        const int dir = open(DirectoryOf(held.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
}

// Nothing a journal lists is left once its renames are over, or once every
// temporary has gone: then the journal goes, and after it the locks.
void ReleaseHeld(ClaimState &state) {
    if (!state.active && state.locks.empty() && state.journals.empty()) return;
    KillHereForTests("journal-removal");
    for (Journal &journal : state.journals) {
        bool clean = true;
        for (const Entry &e : journal.entries) {
            if (Exists(journal.prefix + e.temporary) || Exists(journal.prefix + e.aside)) {
                clean = false;
            }
        }
        if (clean) unlink(journal.path.c_str());
        unlink((journal.path + kUnfinishedJournal).c_str());
        if (journal.fd >= 0) close(journal.fd);
    }
    for (const HeldLock &lock : state.locks) LetGo(lock.path, lock.fd);
    state.journals.clear();
    state.locks.clear();
    state.names.clear();
    state.active = false;
}

}  // namespace

const std::string &RunId() {
    static const std::string id = [] {
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, 0) != sizeof bits) {
            bits = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (uint64_t(getpid()) << 40);
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
        return std::string(text);
    }();
    return id;
}

OutputClaim::OutputClaim(const std::vector<std::string> &finals, bool wait, bool tellWaiting) {
    ClaimState &state = State();
    try {
        MakeRoomForLocks(finals.size());
        TakeLocks(state, finals, wait, tellWaiting);
        KillHereForTests("before-journal");

        // The names by folder: as the run spells it, and as the folder is.
        std::map<std::string, std::vector<std::string>> byFolder;
        struct Folder {
            std::string prefix, dir;
            std::set<std::string> names;
        };
        std::map<std::pair<dev_t, ino_t>, Folder> folders;
        for (const std::string &final : finals) {
            const std::string prefix = BesideFile(final, "");
            byFolder[prefix].push_back(final);
            struct stat info {};
            const std::string dir = DirectoryOf(final);
            if (stat(dir.c_str(), &info) != 0) continue;
            Folder &folder = folders[{info.st_dev, info.st_ino}];
            if (folder.dir.empty()) folder = {prefix, dir, {}};
            folder.names.insert(BaseName(final));
        }
        std::vector<std::string> said;
        for (const auto &[id, folder] : folders) {
            for (std::string &line : RecoverFolder(folder.prefix, folder.dir, folder.names)) {
                said.push_back(std::move(line));
            }
        }
        if (!said.empty()) {
            std::string line = said.size() == 1 ? "a run that was stopped part way had left files "
                                                  "for these names: "
                                                : std::to_string(said.size()) +
                                                      " runs that were stopped part way had left "
                                                      "files for these names: ";
            for (size_t i = 0; i < said.size(); ++i) line += (i ? "; " : "") + said[i];
            Say(line);
        }

        {
            std::lock_guard<std::mutex> lock(state.mutex);
            for (const std::string &final : finals) {
                state.names[final] = {HiddenBeside(final, "partial-" + RunId()),
                                      HiddenBeside(final, "previous-" + RunId())};
            }
            state.active = true;
        }
        WriteJournals(state, byFolder);
    } catch (...) {
        std::lock_guard<std::mutex> lock(state.mutex);
        ReleaseHeld(state);
        throw;
    }
}

OutputClaim::~OutputClaim() {
    ClaimState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    ReleaseHeld(state);
}

std::optional<ClaimedNames> ClaimedNamesOf(const std::string &final) {
    ClaimState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.active) return std::nullopt;
    const auto at = state.names.find(final);
    if (at == state.names.end()) return std::nullopt;
    return at->second;
}

void JournalRenamesBegin(const std::vector<std::string> &finalsWithOldFiles) {
    ClaimState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.active) return;
    const std::set<std::string> old(finalsWithOldFiles.begin(), finalsWithOldFiles.end());
    for (Journal &journal : state.journals) {
        std::string text;
        for (const Entry &e : journal.entries) {
            if (old.count(journal.prefix + e.final)) text += "old " + Escaped(e.final) + "\n";
        }
        text += "renaming\n";
        if (const int err = AppendDurably(journal, text)) {
            ThrowFailure("cannot write the journal '" + journal.path + "': " + Reason(err) +
                         "; no file was replaced");
        }
    }
}

void JournalRenamesUndone() {
    ClaimState &state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.active) return;
    for (Journal &journal : state.journals) AppendDurably(journal, "undoing\n");
}

void ReleaseClaimAtExit() {
    ClaimState &state = State();
    // A thread may hold the lock for good if the program ends under it; the
    // kernel lets go of every lock then anyway.
    if (!state.mutex.try_lock()) return;
    ReleaseHeld(state);
    state.mutex.unlock();
}

void KillHereForTests(const char *phase) {
    static const char *wanted = std::getenv("CURVIX_RENDER_TEST_KILL_AT");
    if (wanted == nullptr || std::strcmp(wanted, phase) != 0) return;
    static const char *name = std::getenv("CURVIX_RENDER_TEST_SIGNAL");
    const int signal = name == nullptr                  ? SIGKILL
                       : std::strcmp(name, "INT") == 0  ? SIGINT
                       : std::strcmp(name, "TERM") == 0 ? SIGTERM
                       : std::strcmp(name, "HUP") == 0  ? SIGHUP
                                                        : SIGKILL;
    kill(getpid(), signal);
    // A signal that is taken, not fatal, is in hand once the run's watch
    // is cancelled; the program goes on from here as it would have.
    for (int i = 0; i < 1000 && !InterruptWatch().cancel.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace curvix::cli
