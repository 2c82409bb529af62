// One writer for each name, and a journal of what the writer leaves on its way.
//
// A run takes a lock for every file it is to replace, one lock file beside
// each (".NAME.curvix-render-lock"), held with flock() for as long as the
// run goes on. Two runs whose names do not meet never wait for each other,
// however many share a folder; two whose names meet never both write. The
// kernel releases a flock however its holder ends, SIGKILL included, so a
// lock that can be taken belongs to no live run: that, and never a process
// number, which means nothing on another machine, is how a dead run is told.
// A lock file is removed by its holder as it lets go; a waiter that took the
// lock of a file since removed (its path names another file, or none) tries
// again, so that no two runs ever hold the same name's lock.
//
// Before its first temporary the run writes a journal in each folder it
// writes to (".curvix-render-journal-RUNID"): every final name there, and
// the temporary and the kept-aside name each will have (the names of the
// files themselves cannot always say it: a long name falls back to a stem
// of its own). The journal is held with flock() too. When the renames begin,
// the journal says so first, with the names that had an old file; if they
// are undone, it says that too. It is removed once the renames are over.
//
// A later run over the same names, once it holds their locks, finds the
// journal of a run that died (its lock can be taken and it names one of
// the run's own names) and puts the folder back to one whole sequence:
//   - renames not begun: the old files stay, the temporaries go;
//   - renames begun: every temporary left takes its name (all of them were
//     whole and on disk before the first rename), the kept-aside files go;
//   - renames being undone: every old file gets its name back.
// It says in one line what it did. Every step can be taken again, so a run
// killed while it recovers leaves the same work to the next one.
#ifndef CURVIX_CLI_IO_OUTPUT_CLAIM_H
#define CURVIX_CLI_IO_OUTPUT_CLAIM_H

#include <optional>
#include <string>
#include <vector>

namespace curvix::cli {

// This run's own word in the names of its hidden files, made once at random.
const std::string &RunId();

struct ClaimedNames {
    std::string temporary;
    std::string aside;
};

class OutputClaim {
public:
    // finals: the files the run replaces, as WrittenThrough resolves them.
    // Takes their locks in one order every run shares (waiting for a run
    // that holds one, with one line on stderr unless tellWaiting is false,
    // or with wait false throwing CliError with the usage status, naming what
    // holds it), puts right what dead runs left for them, and writes this
    // run's journals. Throws CliError when a lock or a journal cannot be
    // made, or a signal comes.
    OutputClaim(const std::vector<std::string> &finals, bool wait, bool tellWaiting);
    // The journals go when nothing they list is left, then the locks.
    ~OutputClaim();
    OutputClaim(const OutputClaim &) = delete;
    OutputClaim &operator=(const OutputClaim &) = delete;
};

// For PendingFile and PendingSequence, while a claim is held: the names
// the journal gave the final file's temporary and its kept-aside old file;
// nothing for a file no claim covers.
std::optional<ClaimedNames> ClaimedNamesOf(const std::string &final);
// Before the first rename, with the finals that have an old file; throws
// CliError when the journal cannot say it.
void JournalRenamesBegin(const std::vector<std::string> &finalsWithOldFiles);
// Before renames already made are undone.
void JournalRenamesUndone();
// For the last moments of a program that a signal ends, once every
// temporary is gone: the journals and the locks go too.
void ReleaseClaimAtExit();

// A test hook: when the environment variable CURVIX_RENDER_TEST_KILL_AT
// names this phase, the program sends itself SIGKILL here, or the signal
// CURVIX_RENDER_TEST_SIGNAL names (INT, TERM, HUP), and then goes on once
// that is in hand. Phases: before-journal, rendering (once the first file
// waits as a temporary), first-rename, middle-rename, last-rename (each just
// after that rename), journal-removal.
void KillHereForTests(const char *phase);

}  // namespace curvix::cli

#endif
