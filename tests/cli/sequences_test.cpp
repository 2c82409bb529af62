// Sequences: an input sequence bends frame N with input frame N, frames in
// flight change no byte of what is written, the writers' settings change
// bytes but never pixels, and the 8-bit route through the shared straight-
// alpha conversion writes what the general route through float writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/io/image_io.h"
#include "cli/io/pending_file.h"
#include "cli/run/host_render.h"
#include "cli_fixtures.h"
#include "refhost/pixels/pixels.h"

namespace cli_test {
namespace {

using ::testing::ContainsRegex;
using Files = std::map<std::string, std::string>;

// A ramp of its own for each frame, so that a frame bent with another's
// input shows.
FileImage FrameImage(int frame) {
    FileImage image = Ramp(40, 30);
    for (size_t i = 0; i < image.samples.size(); i += 4) {
        image.samples[i] = float((int(i) / 4 + frame * 37) % 256) / 255.0f;
    }
    return image;
}

class SequencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int f = 0; f < 4; ++f)
            WriteFile(dir / ("in." + std::to_string(f) + ".png"), FrameImage(f));
    }

    void ExpectRefused(const std::vector<std::string> &args, int status,
                       const std::string &message) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Files before = Snapshot(dir.path());
        ToolRun run = RunTool(args, dir.path());
        EXPECT_EQ(run.status, status) << run.err;
        EXPECT_THAT(run.err, ContainsRegex("^curvix-render: " + message));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(Snapshot(dir.path()), before) << "a file was changed or left behind";
    }

    ScratchDir dir;
};

TEST_F(SequencesTest, InputFrameNIsBentIntoOutputFrameN) {
    // Amount 0 bends nothing: each output frame is its own input frame.
    for (const char *inFlight : {"1", "4"}) {
        SCOPED_TRACE(inFlight);
        ToolRun run = RunTool({"in.#.png", "out.#.png", "--frames", "0-3", "--frames-in-flight",
                               inFlight, "--report", "-"},
                              dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        for (int f = 0; f < 4; ++f) {
            const std::string n = std::to_string(f);
            EXPECT_EQ(ReadFile(dir / ("out." + n + ".png")).samples,
                      ReadFile(dir / ("in." + n + ".png")).samples)
                << "frame " << f;
            EXPECT_EQ(JsonStringAt(run.out, "input", f + 1), "in." + n + ".png");
        }
        EXPECT_EQ(JsonNumberAt(run.out, "frames_in_flight"), std::stoi(inFlight));
    }
    // A bent sequence is the same, byte for byte, however many frames are
    // under way at once.
    std::vector<std::string> bytes[2];
    for (int k = 0; k < 2; ++k) {
        const std::vector<std::string> args = {
            "in.#.png",           "bent.#.png",      "--frames", "0-3",
            "--amount",           "0:0;3:120",       "--fps",    "1",
            "--frames-in-flight", k == 0 ? "1" : "4"};
        ASSERT_EQ(RunTool(args, dir.path()).status, 0);
        for (int f = 0; f < 4; ++f)
            bytes[k].push_back(Contents(dir / ("bent." + std::to_string(f) + ".png")));
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_NE(bytes[0][0], bytes[0][3]) << "the Amount keyframes reached the frames";
}

TEST_F(SequencesTest, FramesInFlightFollowTheOptionAndTheMemoryBudget) {
    struct Case {
        std::vector<std::string> options;
        int inFlight;
    };
    const Case cases[] = {
        {{"--frames-in-flight", "3"}, 3},
        {{"--frames-in-flight", "9"}, 4},  // never more than the frames
        {{"--threads", "2"}, 2},           // one a thread of the host's
        // A budget that holds one frame's bytes: one at a time, never none.
        {{"--memory-budget", "1K"}, 1},
        {{"--memory-budget", "1G", "--threads", "3"}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = {"in.#.png", "out.#.png", "--frames",
                                         "0-3",      "--report",  "-"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRun run = RunTool(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(JsonNumberAt(run.out, "frames_in_flight"), c.inFlight);
    }
}

TEST_F(SequencesTest, InputFramesAreCheckedBeforeAnyWork) {
    std::ofstream(dir / "out.0.png") << "an old frame";
    std::filesystem::create_hard_link(dir / "in.1.png", dir / "out.1.png");
    WriteFile(dir / "big.2.png", Ramp(41, 30));
    for (int f : {0, 1, 3}) {
        std::filesystem::copy_file(dir / ("in." + std::to_string(f) + ".png"),
                                   dir / ("big." + std::to_string(f) + ".png"));
    }
    std::filesystem::remove(dir / "in.3.png");
    ExpectRefused({"in.#.png", "new.#.png", "--frames", "0-3"}, 1,
                  "cannot read input frame 3 'in\\.3\\.png': no such file");
    ExpectRefused({"in.#.png", "out.#.png", "--frames", "0-2"}, 2,
                  "input frame 1 'in\\.1\\.png' and frame 1 'out\\.1\\.png' are the same file");
    ExpectRefused({"in.#.png", "in.#.png", "--frames", "0-2"}, 2,
                  "input frame 0 'in\\.0\\.png' and frame 0 'in\\.0\\.png' are the same file");
    ExpectRefused({"big.#.png", "new.#.png", "--frames", "0-3"}, 1,
                  "input frame 2 'big\\.2\\.png' is 41 x 30, but input frame 0 is 40 x 30; the "
                  "frames of a sequence share one size");
    // Without --frames a '#' is part of a name, as it always was.
    ExpectRefused({"in.#.png", "out.png"}, 1,
                  "cannot read 'in\\.#\\.png': no such file; INPUT's frame-number pattern reads "
                  "frames with --frames");
}

TEST_F(SequencesTest, InputFrameRepeatedByALinkIsReadTwice) {
    std::filesystem::remove(dir / "in.2.png");
    std::filesystem::create_hard_link(dir / "in.1.png", dir / "in.2.png");
    ToolRun run = RunTool({"in.#.png", "out.#.png", "--frames", "1-2"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Contents(dir / "out.1.png"), Contents(dir / "out.2.png"));
}

// The default and every choice of a lossless format keep every pixel; only
// the bytes differ. Choices a format does not offer are refused first.
TEST_F(SequencesTest, CompressionChangesBytesNeverPixels) {
    WriteFile(dir / "noise.png", Noise(64, 48));
    struct Choice {
        const char *extension;
        std::vector<const char *> settings;  // "" is the default
    };
    const Choice choices[] = {
        {"png", {"", "fast", "zip", "zip:0", "zip:9", "none"}},
        {"tif", {"", "zip:1", "lzw", "packbits", "none"}},
        {"exr", {"", "zips", "rle", "piz", "none"}},
        {"tga", {"", "rle"}},
    };
    for (const Choice &c : choices) {
        std::vector<float> first;
        std::set<std::string> sizes;
        for (const char *setting : c.settings) {
            SCOPED_TRACE(std::string(c.extension) + " " + setting);
            const std::string name = std::string("out.") + c.extension;
            std::vector<std::string> args = {"noise.png", name, "--amount", "40"};
            if (*setting) args.insert(args.end(), {"--compression", setting});
            ToolRun run = RunTool(args, dir.path());
            ASSERT_EQ(run.status, 0) << run.err;
            const FileImage out = ReadFile(dir / name);
            if (first.empty()) first = out.samples;
            EXPECT_EQ(out.samples, first);
            sizes.insert(std::to_string(Contents(dir / name).size()));
        }
        EXPECT_GT(sizes.size(), 1u) << c.extension << ": no choice changed the file";
    }
    // The default PNG is not the library's own: it trades size for time.
    ASSERT_EQ(RunTool({"noise.png", "fast.png"}, dir.path()).status, 0);
    ASSERT_EQ(RunTool({"noise.png", "library.png", "--compression", "zip:6"}, dir.path()).status,
              0);
    EXPECT_NE(Contents(dir / "fast.png"), Contents(dir / "library.png"));

    ExpectRefused({"noise.png", "out.png", "--compression", "zip:10"}, 2,
                  "--compression 'zip:10' is not one of png's: fast, zip, zip:0 to zip:9, none");
    ExpectRefused({"noise.png", "out.exr", "--compression", "lzw"}, 2,
                  "--compression 'lzw' is not one of exr's: zip, zips, rle, piz, none");
    ExpectRefused({"noise.png", "out.bmp", "--compression", "rle"}, 2,
                  "--compression: bmp files offer no choice of compression");
    ExpectRefused({"noise.png", "out.png", "--memory-budget", "lots"}, 2,
                  "--memory-budget expects a size such as 512M or 4G, not 'lots'");
    ExpectRefused({"noise.png", "out.png", "--frames-in-flight", "0"}, 2,
                  "--frames-in-flight must be between 1 and 1024, not 0");
}

// -- The 8-bit route against the general one ---------------------------------

using curvix::cli::PixelRoute;

// Every pair of a channel's value and alpha: x is the value, y the alpha.
FileImage EveryPair() {
    FileImage image{256, 256, 4, OIIO::TypeDesc::UINT8, true, {}};
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            for (int v : {x, 255 - x, (x * 7 + y) % 256, y})
                image.samples.push_back(float(v) / 255.0f);
        }
    }
    return image;
}

// A long sequence takes fewer ticks a frame, so that its last frame fits the
// host's 32-bit time; every frame's time reaches the module as the seconds it
// is, whatever the ticks, so its values and its pixels do not change with the
// range it is rendered in. (The host rounds seconds to ticks, and the module's
// checkout divides them by the scale again.)
TEST(TimeBase, EveryFrameIsAtItsOwnSecondsWhateverTheRange) {
    using curvix::cli::Rational;
    const Rational rates[] = {{24, 1}, {25, 1}, {30000, 1001}, {24000, 1001}, {60, 1}, {1, 7}};
    for (const Rational &fps : rates) {
        for (const int64_t last :
             {int64_t(0), int64_t(99), int64_t(172800), int64_t(2145342), int64_t(10'000'000)}) {
            refhost::RenderRequest request;
            curvix::cli::TimeBaseFor(fps, request, last);
            const int64_t perFrame = request.timeStep;
            // One tick a frame at the least: beyond that, beyond the host.
            if (fps.den * last > INT32_MAX) continue;
            EXPECT_LE(perFrame * last, INT32_MAX) << "the last frame is beyond the host's time";
            for (const int64_t f : {int64_t(0), int64_t(1), last / 3, last - 1, last}) {
                SCOPED_TRACE(std::to_string(fps.num) + "/" + std::to_string(fps.den) + " frame " +
                             std::to_string(f) + " of " + std::to_string(last));
                const double seconds = double(f) * double(fps.den) / double(fps.num);
                const double ticks = std::nearbyint(seconds * double(request.timeScale));
                EXPECT_EQ(ticks, double(f * perFrame));
                EXPECT_EQ(ticks / double(request.timeScale), seconds);
            }
            // Where a thousand ticks a frame fit, the base is what it always was.
            if (1000 * fps.den * std::max<int64_t>(last, 1) <= INT32_MAX) {
                EXPECT_EQ(request.timeScale, A_u_long(1000 * fps.num));
            }
        }
    }
}

TEST(PixelRoutes, EightBitFilesReadAsThroughFloat) {
    ScratchDir dir;
    const FileImage rgba = EveryPair();
    FileImage rgb = rgba;
    rgb.channels = 3;
    rgb.unassociatedAlpha = false;
    rgb.samples.clear();
    for (size_t i = 0; i < rgba.samples.size(); ++i) {
        if (i % 4 != 3) rgb.samples.push_back(rgba.samples[i]);
    }
    WriteFile(dir / "rgba.png", rgba);
    WriteFile(dir / "rgb.png", rgb);
    WriteFile(dir / "rgba.tga", rgba);
    for (const char *name : {"rgba.png", "rgb.png", "rgba.tga"}) {
        SCOPED_TRACE(name);
        curvix::cli::InputImage direct(dir / name), general(dir / name);
        const refhost::World a = direct.ReadWorld(refhost::Depth::Eight, PixelRoute::Direct);
        const refhost::World b = general.ReadWorld(refhost::Depth::Eight, PixelRoute::ThroughFloat);
        EXPECT_TRUE(a.SamePixels(b));
    }
}

TEST(PixelRoutes, EightBitWorldsWriteAsThroughFloat) {
    ScratchDir dir;
    // Every alpha with every value, colour above alpha included, which a
    // module may leave and both routes must clamp alike.
    refhost::World world(256, 256, refhost::Depth::Eight);
    for (A_long y = 0; y < 256; ++y) {
        for (A_long x = 0; x < 256; ++x) {
            world.Pixel8(x, y) = {A_u_char(y), A_u_char(x), A_u_char(255 - x),
                                  A_u_char((x * 7 + y) % 256)};
        }
    }
    curvix::cli::WriteSettings settings;
    for (const char *extension : {"png", "tga", "tif", "jpg", "bmp", "ppm", "sgi"}) {
        SCOPED_TRACE(extension);
        FileImage written[2];
        for (int k = 0; k < 2; ++k) {
            settings.route = k == 0 ? PixelRoute::Direct : PixelRoute::ThroughFloat;
            const std::string name = dir / (std::to_string(k) + "." + extension);
            curvix::cli::PendingSequence files;
            files.Add(curvix::cli::WriteImageBeside(name, curvix::cli::RowsOf(world), settings));
            files.Commit();
            written[k] = ReadFile(name);
        }
        // Samples, not bytes: some formats keep the file's name in the file.
        EXPECT_FALSE(written[0].samples.empty());
        EXPECT_TRUE(written[0].samples == written[1].samples)
            << "the routes wrote different pixels";
    }
}

}  // namespace
}  // namespace cli_test
