// Running curvix-render as a user would, in a folder of its own, and the
// small image files the tests feed it and read back.
#ifndef CURVIX_TESTS_CLI_CLI_FIXTURES_H
#define CURVIX_TESTS_CLI_CLI_FIXTURES_H

#include <OpenImageIO/typedesc.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli_test {

// Bytes as they came from a terminal, and when: seconds since the start.
struct TerminalChunk {
    double seconds = 0.0;
    std::string bytes;
};

struct ToolRun {
    int status = -1;  // exit status; -1 if it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    bool timedOut = false;
    long maxRssKb = 0;  // the most memory it held
    std::string out;
    std::string err;                      // empty when stderr was a terminal
    std::vector<TerminalChunk> terminal;  // what stderr's terminal showed
};

// How to start the tool.
struct Launch {
    std::string program;  // a name on PATH or a path; empty: curvix-render
    std::vector<std::string> args;
    std::string dir;                  // its working folder
    rlim_t addressSpace = 0;          // RLIMIT_AS of the tool; 0: none
    bool closedStdout = false;        // stdout a pipe nobody reads any more
    std::vector<int> ignoredSignals;  // started with these ignored, as nohup does
    double timeoutSeconds = 300;      // then it is killed, and the run says so
    std::vector<std::string> env;     // NAME=VALUE, beside the test's own environment
    // When set: the tool sees this folder as /dev, in a mount namespace of
    // its own, so that nothing it does there can reach the machine's /dev.
    std::string devFolder;
    // stderr a pseudo-terminal of terminalColumns columns, read as it comes.
    bool stderrOnTerminal = false;
    int terminalColumns = 100;
};

// The program found on PATH; empty when there is none.
std::string FindProgram(const std::string &name);

// Runs the tool with these arguments, in `dir`.
ToolRun RunTool(const std::vector<std::string> &args, const std::string &dir);
ToolRun RunTool(const Launch &launch);

// The tool, running: to be watched, signalled and waited for.
class ToolProcess {
public:
    explicit ToolProcess(const Launch &launch);
    ~ToolProcess();  // kills it if it still runs
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    void Signal(int signal);
    pid_t pid() const { return pid_; }
    // Waits at most `seconds` for it to end; a run that did not is killed
    // and says timedOut.
    ToolRun Wait(double seconds);

private:
    void ReadTerminal();

    pid_t pid_ = -1;
    std::string outPath_, errPath_;
    int terminal_ = -1;  // the pseudo-terminal's master side
    std::chrono::steady_clock::time_point start_;
    std::vector<TerminalChunk> chunks_;
};

// Waits at most `seconds` for the file to exist.
bool WaitForFile(const std::string &path, double seconds);

// A fresh folder, removed with everything in it at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // Every entry's name, hidden ones included.
    std::set<std::string> Entries() const;

private:
    std::string path_;
};

// A file's bytes; empty when it cannot be read.
std::string Contents(const std::string &path);
// Every entry of a folder, hidden ones included, with its bytes ("<folder>"
// for a folder, a mark for anything else): what "untouched, and nothing
// left behind" compares.
std::map<std::string, std::string> Snapshot(const std::string &dir);

// A tmpfs of the test's own, mounted on `dir` in a mount namespace of the
// test process's own, so that it goes when the process does, whatever
// happens; unmounted at destruction.
class TmpfsMount {
public:
    // Why no tmpfs can be mounted here (not root, no namespaces), or nothing.
    static std::optional<std::string> Unavailable();
    TmpfsMount(const std::string &dir, const std::string &options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;
    void RemountReadOnly();

private:
    std::string dir_;
};

// Why limits on the tool's address space cannot be tested in this build, or
// nothing: a sanitizer's shadow memory needs more than any such limit.
std::optional<std::string> AddressLimitUntestable();

// Pixels as the file holds them: channel samples as float, row after row.
struct FileImage {
    int width = 0, height = 0, channels = 0;
    OIIO::TypeDesc format;
    bool unassociatedAlpha = false;
    std::vector<float> samples;
    float At(int x, int y, int c) const {
        return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
    }
};

// Writes samples to a file as they are: no alpha conversion on the way.
void WriteFile(const std::string &path, const FileImage &image);
// Reads samples as the file stores them; an empty image when unreadable.
FileImage ReadFile(const std::string &path);

// An opaque RGBA ramp, different in every pixel, in 8-bit samples.
FileImage Ramp(int width, int height);
// Opaque 8-bit noise, which no codec can make small.
FileImage Noise(int width, int height);

// A PNG that claims width x height but holds one short, valid row of
// compressed data: what a hostile file looks like to a header reader.
std::string ForgedPng(int width, int height);

// The number or string of `key` in a JSON text, the n-th in document order.
double JsonNumberAt(const std::string &json, const std::string &key, int occurrence = 0);
std::string JsonStringAt(const std::string &json, const std::string &key, int occurrence = 0);

}  // namespace cli_test

#endif
