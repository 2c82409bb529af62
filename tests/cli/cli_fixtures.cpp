/*
 * Runs a command-line program in a child process and collects its exit status, signal, peak
 * memory, standard streams and terminal output, and makes and reads back the files the tests feed
 * it. RunTool builds a ToolProcess, whose constructor forks and execs, and then Wait polls until
 * the child ends or its time is up. ScratchDir supplies the folder the child runs in, and the
 * child's output files lie beside it until the ToolProcess is destroyed. Images pass through
 * FileImage as rows of interleaved float samples, whatever the sample type on disk.
 */
#include "cli_fixtures.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern "C" char **environ;

namespace cli_test {
namespace {

using Clock = std::chrono::steady_clock;

// Every value of `key` in the document, in order.
void Collect(const nlohmann::ordered_json &node, const std::string &key,
             std::vector<nlohmann::ordered_json> &found) {
    // A match is recorded before its own value is searched, so a key nested under the same key
    // comes after it. The ordered JSON type matters here: it keeps members as the text has them,
    // where the plain one sorts them by name.
    if (node.is_object()) {
        for (const auto &[name, value] : node.items()) {
            if (name == key) found.push_back(value);
            Collect(value, key, found);
        }
    } else if (node.is_array()) {
        for (const auto &value : node) Collect(value, key, found);
    }
}

// Occurrences count from 0 over the whole document at any depth. In
// {"frames":[{"width":3},{"width":5}],"width":9}, "width" gives 3, 5 and 9 for occurrences 0, 1
// and 2, and occurrence 3 throws with the text in the message.
nlohmann::ordered_json ValueAt(const std::string &json, const std::string &key, int occurrence) {
    // Throws on a text that is not JSON, which fails the test that asked.
    const auto document = nlohmann::ordered_json::parse(json);
    std::vector<nlohmann::ordered_json> found;
    Collect(document, key, found);
    if (occurrence >= int(found.size())) {
        throw std::runtime_error("no \"" + key + "\" #" + std::to_string(occurrence) + " in:\n" +
                                 json);
    }
    return found[size_t(occurrence)];
}

// The CRC that PNG chunks carry, worked bit by bit from the low end without a table.
uint32_t Crc32(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers high byte first, whatever the host's order: 13 becomes 00 00 00 0D.
std::string BigEndian(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length counts the data alone, while the CRC covers type and data but not the length. An
// empty chunk such as IEND is therefore still 12 bytes long.
std::string Chunk(const std::string &type, const std::string &data) {
    return BigEndian(uint32_t(data.size())) + type + data + BigEndian(Crc32(type + data));
}

}  // namespace

// Starts the child and returns without waiting for it. A failure in the child before the program
// runs shows only as an exit status: 126 for its output files or folder, 125 for the folder over
// /dev, 127 for exec.
ToolProcess::ToolProcess(const Launch &launch) {
    // Output goes to files beside the folder, so the folder holds only what
    // the tool itself wrote.
    outPath_ = launch.dir + ".stdout";
    // Both names derive from the folder alone, so two processes running at once in one folder
    // would write over each other's output. The folder's path must not end in a slash, or the
    // files would land inside it.
    errPath_ = launch.dir + ".stderr";
    // A program named without a folder is found on PATH here, before the
    // fork, which exec then takes as it is.
    std::string program = launch.program.empty() ? CURVIX_RENDER_PATH : launch.program;
    // A name not found stays bare. execve does not search PATH, so it is then looked for only in
    // launch.dir.
    if (program.find('/') == std::string::npos) {
        const std::string found = FindProgram(program);
        if (!found.empty()) program = found;
    }
    std::vector<std::string> full = {program};
    full.insert(full.end(), launch.args.begin(), launch.args.end());
    // The pointers are taken once the vector of strings is complete, since adding to it could move
    // them. argv and envp are both built before the fork because allocating in the child could
    // hang on a heap lock that another thread held.
    std::vector<char *> argv;
    for (std::string &a : full) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char **e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), launch.env.begin(), launch.env.end());
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char *devFolder = launch.devFolder.empty() ? nullptr : launch.devFolder.c_str();

    int pipeEnds[2] = {-1, -1};
    if (launch.closedStdout && pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    std::string terminalName;
    if (launch.stderrOnTerminal) {
        // Close-on-exec keeps the controlling end out of the tool, which gets only the end opened
        // by name in the child.
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0 ||
            ptsname(terminal_) == nullptr) {
            throw std::runtime_error("no pseudo-terminal");
        }
        terminalName = ptsname(terminal_);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(launch.terminalColumns);
        ioctl(terminal_, TIOCSWINSZ, &size);
        // Non-blocking, so that ReadTerminal can empty the terminal and return while the tool
        // still runs.
        fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
    }
    start_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only calls that are safe after fork, up to exec.
        sigset_t none;
        // A blocked or ignored signal stays so across exec, so whatever the test runner set is
        // undone first. The ignored ones come after the defaults, so that a signal in both lists
        // ends up ignored.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
        for (int s : launch.ignoredSignals) signal(s, SIG_IGN);
        if (launch.addressSpace != 0) {
            const struct rlimit limit = {launch.addressSpace, launch.addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        const int out = launch.closedStdout
                            ? pipeEnds[1]
                            : open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A terminal of its own, as a user's shell gives it.
        if (!terminalName.empty()) setsid();
        // The terminal is opened after setsid, since only a session leader without a terminal
        // gains one by opening it, and before the mount below, which would hide its name under
        // /dev.
        const int err = terminalName.empty()
                            ? open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                            : open(terminalName.c_str(), O_RDWR);
        if (out < 0 || err < 0 || chdir(launch.dir.c_str()) != 0) _exit(126);
        // Private first, so that the folder put over /dev is seen by this
        // process and its children alone.
        if (devFolder != nullptr &&
            (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(devFolder, "/dev", nullptr, MS_BIND, nullptr) != 0)) {
            _exit(125);
        }
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // The child's own copy of the read end has to go too, or the pipe would still have a
        // reader and writes to it would not fail.
        if (launch.closedStdout) close(pipeEnds[0]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (launch.closedStdout) {
        close(pipeEnds[0]);  // the reader has gone before the tool writes a byte
        close(pipeEnds[1]);
    }
}

// After Wait the pid is -1 and only the files and the terminal are left to clear. A process never
// waited for is killed and reaped here, so a test that stops early leaves neither a running tool
// nor a zombie.
ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
}

// Each chunk is stamped with the seconds from the start to when it was read, not when it was
// written. Wait polls about every 2 ms, so writes closer together than that can share a chunk.
void ToolProcess::ReadTerminal() {
    if (terminal_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal_, buffer, sizeof buffer);
        if (n <= 0) return;  // nothing more for now, or the terminal closed
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        chunks_.push_back({seconds, std::string(buffer, size_t(n))});
    }
}

void ToolProcess::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

// Meant to be called once, as it gives up the pid and moves the terminal chunks into the result. A
// run past its time is killed and reports timedOut, status -1 and signal SIGKILL; one ended by a
// signal of its own also has status -1, but timedOut stays false.
ToolRun ToolProcess::Wait(double seconds) {
    ToolRun run;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    struct rusage usage {};
    for (;;) {
        // Read on every turn: a terminal holds only so much, and a tool that filled it would block
        // and never exit.
        ReadTerminal();
        // wait4 rather than waitpid, for the resource usage of this one child. With WNOHANG it
        // returns 0 while the child runs.
        const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) break;
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            wait4(pid_, &status, 0, &usage);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The child is reaped and its number may be given to another process, so Signal and the
    // destructor must no longer use it.
    pid_ = -1;
    // Takes what the tool wrote between the last poll and its exit.
    ReadTerminal();
    run.status = !run.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.maxRssKb = usage.ru_maxrss;
    run.out = Contents(outPath_);
    run.err = Contents(errPath_);
    run.terminal = std::move(chunks_);
    return run;
}

ToolRun RunTool(const Launch &launch) {
    ToolProcess tool(launch);
    return tool.Wait(launch.timeoutSeconds);
}

ToolRun RunTool(const std::vector<std::string> &args, const std::string &dir) {
    Launch launch;
    launch.args = args;
    launch.dir = dir;
    return RunTool(launch);
}

// The result holds a slash, so exec takes it as a path; empty means not found. An empty entry in
// PATH stands for the current folder: "/a::/b" tries /a/name, ./name and /b/name in turn.
std::string FindProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// True as soon as the name exists, which does not mean that its writer has finished with it.
bool WaitForFile(const std::string &path, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (access(path.c_str(), F_OK) != 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "curvix-cli-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern holds the real name only after the
    // call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error codes keep a failed removal from throwing out of a destructor. The owner's
    // permissions are put back first, since a folder without write permission could not be
    // emptied.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::set<std::string> ScratchDir::Entries() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A file that cannot be opened reads as empty, just like an empty one, so a test that must tell
// them apart has to check that the file exists.
std::string Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Comparing two snapshots shows files added, removed or changed in the folder itself. A subfolder
// is only a marker, so changes inside it go unnoticed.
std::map<std::string, std::string> Snapshot(const std::string &dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Only regular files are read: a FIFO would block the test for ever.
        files[name] = entry.is_regular_file(ec) ? Contents(entry.path().string())
                      : entry.is_directory(ec)  ? "<folder>"
                                                : "<not a regular file>";
    }
    return files;
}

// Returns why the mounts cannot be made, or nothing when they can. The first call as root has a
// lasting effect: it moves the calling thread to its own mount namespace, which tools it starts
// later inherit, so they see the tmpfs too.
std::optional<std::string> TmpfsMount::Unavailable() {
    if (geteuid() != 0) return "mounting a tmpfs needs root";
    // Once per process: mounts made from here on are the process's own.
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        if (unshare(CLONE_NEWNS) != 0) {
            return std::string("no mount namespace of our own: ") + std::strerror(errno);
        }
        // A new namespace starts with the old one's propagation, so without this step a mount
        // could still spread to the host.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("cannot make mounts private: ") + std::strerror(errno);
        }
        return std::nullopt;
    }();
    return reason;
}

TmpfsMount::TmpfsMount(const std::string &dir, const std::string &options) : dir_(dir) {
    if (std::optional<std::string> why = Unavailable()) throw std::runtime_error(*why);
    std::filesystem::create_directories(dir);
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        throw std::runtime_error("cannot mount a tmpfs on " + dir + ": " + std::strerror(errno));
    }
}

TmpfsMount::~TmpfsMount() {
    // Detaching works even while something still has a file open there, where a plain unmount
    // would fail as busy.
    umount2(dir_.c_str(), MNT_DETACH);
}

void TmpfsMount::RemountReadOnly() {
    // A remount replaces the flags, so nosuid and nodev are given again. A read-only mount refuses
    // root's writes as well, which permission bits do not.
    if (mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0) {
        throw std::runtime_error("cannot remount " + dir_ + " read-only: " + std::strerror(errno));
    }
}

// Gives the reason to skip a test that limits address space. The feature test sits in an #if of
// its own because a compiler without __has_feature could not parse it in the same condition.
std::optional<std::string> AddressLimitUntestable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "a sanitizer's shadow memory needs more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return "a sanitizer's shadow memory needs more address space than the limit leaves";
#endif
#endif
    return std::nullopt;
}

// The extension picks the writer, which converts the float samples to image.format. Alpha is taken
// to be the last channel of two or four; other counts are written without one.
void WriteFile(const std::string &path, const FileImage &image) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) throw std::runtime_error("no writer for " + path);
    OIIO::ImageSpec imageSpec(image.width, image.height, image.channels, image.format);
    if (image.channels == 4 || image.channels == 2) imageSpec.alpha_channel = image.channels - 1;
    // Says that the samples are not multiplied by alpha, so the writer does not treat them as
    // premultiplied.
    if (image.unassociatedAlpha) imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    if (!out->open(path, imageSpec) ||
        !out->write_image(OIIO::TypeDesc::FLOAT, image.samples.data()) || !out->close()) {
        throw std::runtime_error("cannot write " + path + ": " + out->geterror());
    }
}

FileImage ReadFile(const std::string &path) {
    OIIO::ImageSpec config;
    // Asks for colour as stored, because the library otherwise multiplies unassociated colour by
    // alpha on reading.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    FileImage image;
    // Failure gives an empty image of no size instead of throwing, unlike WriteFile, so callers
    // notice it by the size.
    if (!in) return image;
    const OIIO::ImageSpec &imageSpec = in->spec();
    image.width = imageSpec.width;
    image.height = imageSpec.height;
    image.channels = imageSpec.nchannels;
    image.format = imageSpec.format;
    image.unassociatedAlpha = imageSpec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    image.samples.resize(size_t(imageSpec.width) * size_t(imageSpec.height) *
                         size_t(imageSpec.nchannels));
    if (!in->read_image(0, 0, 0, imageSpec.nchannels, OIIO::TypeDesc::FLOAT,
                        image.samples.data())) {
        return FileImage{};
    }
    return image;
}

// An opaque image whose pixels tell their place, so a shifted copy does not match. Pixel (10, 2)
// is 52, 13, 136 out of 255; values wrap at 256, and as whole 255ths they survive 8-bit storage.
FileImage Ramp(int width, int height) {
    FileImage image{width, height, 4, OIIO::TypeDesc::UINT8, false, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.samples.push_back(float((x * 5 + y) % 256) / 255.0f);
            image.samples.push_back(float((y * 3 + 7) % 256) / 255.0f);
            image.samples.push_back(float((x * 11 + y * 13) % 256) / 255.0f);
            image.samples.push_back(1.0f);
        }
    }
    return image;
}

// The fixed seed gives the same pixels on every run. The generator's output is set by the C++
// standard while the distributions' is not, hence the plain remainder.
FileImage Noise(int width, int height) {
    FileImage image{width, height, 4, OIIO::TypeDesc::UINT8, false, {}};
    std::mt19937 random(7);
    for (int i = 0; i < width * height; ++i) {
        for (int c = 0; c < 3; ++c) image.samples.push_back(float(random() % 256) / 255.0f);
        image.samples.push_back(1.0f);
    }
    return image;
}

// A PNG whose header claims any size while its data hold two pixels. Lengths and checksums all
// agree, so a reader learns of the shortage only when the pixel data run out.
std::string ForgedPng(int width, int height) {
    std::string header = BigEndian(uint32_t(width)) + BigEndian(uint32_t(height));
    header += std::string{8, 6, 0, 0, 0};  // 8-bit RGBA, no interlace
    // A zlib stream of one stored block: a filter byte and two pixels.
    const std::string raw(9, '\0');
    std::string zlib = {char(0x78), char(0x01), char(0x01)};
    // The block's length, low byte first, then its complement: 09 00 F6 FF for nine bytes. The
    // high bytes are fixed, so raw must stay under 256 bytes.
    zlib += {char(raw.size()), 0, char(~raw.size()), char(0xFF)};
    zlib += raw;
    // Adler-32 of the uncompressed bytes, which ends a zlib stream. Nine zeros leave a at 1 and
    // add 1 to b each time, giving 00 09 00 01.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    zlib += BigEndian((b << 16) | a);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", zlib) +
           Chunk("IEND", "");
}

// Throws when the key is missing or its value is a string, so a report of the wrong shape fails
// the test instead of reading as 0.
double JsonNumberAt(const std::string &json, const std::string &key, int occurrence) {
    return ValueAt(json, key, occurrence).get<double>();
}

std::string JsonStringAt(const std::string &json, const std::string &key, int occurrence) {
    return ValueAt(json, key, occurrence).get<std::string>();
}

}  // namespace cli_test
