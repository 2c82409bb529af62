/*
 * Runs external programs in a scratch folder and turns what they leave there into values a test
 * can compare. RunIn starts a program through RunOnce, which sends its standard error to a file in
 * the folder, waits for the end and reads the file back. CurvixRenderFrame builds on this: it runs
 * curvix-render, reads the size and origin from its JSON report, and copies the matching part of
 * its PNG into a frame of the layer's size. Failures on the way are reported to the running test,
 * mostly without stopping it.
 */
#include "tests/frei0r/host_tools.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char **environ;

namespace frei0r_test {
namespace {

// Seventeen significant digits bring any double back unchanged when parsed, so the tool works with
// the same value as the test: 0.45 becomes 0.45000000000000001.
std::string Exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The number after "key": in a JSON text.
double JsonNumber(const std::string &json, const std::string &key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in the report: " << json;
        return 0;
    }
    // The 3 counts the two quotes and the colon: for width, the number starts 5 + 3 = 8 characters
    // after the match. strtod skips blanks before it.
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The bytes as the file stores them: straight alpha, untouched.
Png ReadPng(const std::string &path) {
    OIIO::ImageSpec config;
    // Without this hint OpenImageIO multiplies the colours by alpha while reading, and rounding
    // would change the bytes of translucent pixels.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    Png png;
    if (!in) return png;
    const OIIO::ImageSpec &header = in->spec();
    // A file that cannot be opened, has other than four channels or fails to decode comes back as
    // 0 x 0 with no bytes.
    if (header.nchannels != 4) return png;
    png.width = header.width;
    png.height = header.height;
    png.rgba.resize(size_t(header.width) * size_t(header.height) * 4);
    if (!in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, png.rgba.data())) png = Png{};
    return png;
}

}  // namespace

std::string FindProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH, as between the colons of "/usr/bin::/bin", means the current
        // folder.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

namespace {

// Longer than any run of these tests takes on a loaded machine, by far.
constexpr auto kToolTimeLimit = std::chrono::seconds(120);

// One run of the tool; false when it had not ended by the time limit and
// was killed.
bool RunOnce(const std::string &dir, const std::vector<std::string> &args, ToolRun *run) {
    const std::string errPath = dir + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // These pointers borrow the strings in args, which stay alive and unchanged until the child
    // has started. The list must end in a null pointer.
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    *run = ToolRun{};
    bool ended = true;
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno. When it fails, status stays
    // -1 and the run counts as ended, so RunIn does not try again.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + kToolTimeLimit;
        int status = 0;
        pid_t done = 0;
        // With WNOHANG, waitpid gives 0 while the child still runs, its pid once it has ended, and
        // -1 on error. Polling leaves room to check the deadline, which a blocking wait would not.
        while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // SIGKILL cannot be caught, so this blocking wait is short; it collects the child,
                // which would otherwise remain as a zombie.
                done = waitpid(pid, &status, 0);
                ended = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A child ended by a signal has no exit status, so it keeps the -1 set at the start.
        if (ended && done == pid && WIFEXITED(status)) run->status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after the wait, when the child has written all it will.
    const std::vector<uint8_t> err = ReadBytes(errPath);
    run->err.assign(err.begin(), err.end());
    return ended;
}

}  // namespace

ToolRun RunIn(const std::string &dir, const std::vector<std::string> &args) {
    // melt, now and then on a busy machine, renders nothing and waits for its
    // consumer for ever, its other threads gone. A tool that hangs is run
    // once more; one that hangs twice fails the test.
    ToolRun run;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Only a hang leads to a second attempt; a non-zero exit is returned at once. RunOnce
        // clears the result first, so err holds the text of the latest attempt alone.
        if (RunOnce(dir, args, &run)) return run;
    }
    run.status = -1;
    run.err += "\n(" + args[0] + " did not end within the time limit, twice)";
    return run;
}

Scratch::Scratch() {
    char pattern[] = "/tmp/curvix_frei0r_XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no scratch folder";
    path_ = pattern;
}

Scratch::~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string &path, const std::string &text) {
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // tool is started to read it.
    std::ofstream(path) << text;
}

std::string FilterParams(const Look &look) {
    const auto yn = [](bool on) { return on ? "y" : "n"; };
    return Exact(look.amount) + "|" + look.style + "|" + yn(look.adjustToDistance) + "|" +
           Exact(look.topX) + "|" + Exact(look.topY) + "|" + Exact(look.baseX) + "|" +
           Exact(look.baseY) + "|" + yn(look.highQuality);
}

std::vector<uint8_t> CurvixRenderFrame(const Scratch &dir, const std::string &inputPng,
                                       const Look &look, unsigned width, unsigned height) {
    const double w = width, h = height;
    const std::string output = inputPng + ".bent.png", report = inputPng + ".json";
    std::vector<std::string> args = {CURVIX_RENDER_PATH,
                                     inputPng,
                                     output,
                                     "--style",
                                     look.style,
                                     "--amount",
                                     Exact(-250.0 + 500.0 * std::clamp(look.amount, 0.0, 1.0)),
                                     "--top",
                                     Exact(look.topX * w) + "," + Exact(look.topY * h),
                                     "--base",
                                     Exact(look.baseX * w) + "," + Exact(look.baseY * h),
                                     "--quality",
                                     look.highQuality ? "high" : "draft",
                                     "--report",
                                     report};
    if (look.adjustToDistance) args.push_back("--adjust-to-distance");
    const ToolRun run = RunIn(dir.path(), args);
    if (run.status != 0) {
        ADD_FAILURE() << "curvix-render failed on " << inputPng << ": " << run.err;
        return {};
    }
    // The tool ran inside the folder and was given bare names, so the test has to put the folder
    // in front to find the same files.
    const std::vector<uint8_t> json = ReadBytes(dir / report);
    const std::string text(json.begin(), json.end());
    const int originX = int(JsonNumber(text, "origin_x"));
    const int originY = int(JsonNumber(text, "origin_y"));
    const Png png = ReadPng(dir / output);
    EXPECT_EQ(png.width, int(JsonNumber(text, "width")));
    EXPECT_EQ(png.height, int(JsonNumber(text, "height")));
    // Layer pixel (x, y) lies at (x + origin_x, y + origin_y) of the output.
    std::vector<uint8_t> frame(size_t(width) * height * 4, 0);
    for (int y = 0; y < int(height); ++y) {
        for (int x = 0; x < int(width); ++x) {
            const int ox = x + originX, oy = y + originY;
            // The output need not cover the whole layer. With an origin_x of -5, columns 0 to 4
            // fall outside it and stay transparent black, as the frame was filled; with 12, column
            // 0 takes output column 12.
            if (ox < 0 || oy < 0 || ox >= png.width || oy >= png.height) continue;
            std::copy_n(&png.rgba[(size_t(oy) * size_t(png.width) + size_t(ox)) * 4], 4,
                        &frame[(size_t(y) * width + size_t(x)) * 4]);
        }
    }
    return frame;
}

}  // namespace frei0r_test
