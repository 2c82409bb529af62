// The module inside the video tools themselves, found on FREI0R_PATH as a
// user finds it: ffmpeg's frei0r filter and melt's frei0r.curvix. Every frame
// they show must be, byte for byte, what curvix-render makes of that frame's
// image with the same values, cut to the layer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/frei0r/host_tools.h"
#include "tests/frei0r/oracle.h"

namespace frei0r_test {
namespace {

class InHosts : public ::testing::Test {
protected:
    void SetUp() override { setenv("FREI0R_PATH", CURVIX_FREI0R_DIR, 1); }

    // Skips, saying why, when the tool is not installed.
    bool Have(const char *tool) {
        if (!FindProgram(tool).empty()) return true;
        skipped_ = std::string(tool) + " is not installed (tools/install-deps.sh installs it)";
        return false;
    }

    // Runs ffmpeg on `frames` frames of testsrc2, through `chain` (filters
    // that end in the module), writing each frame as the filter got it
    // (in_N.png) and as it left (out.rgba).
    ToolRun Ffmpeg(unsigned width, unsigned height, int alpha, int frames,
                   const std::string &chain) {
        // The generator makes even sizes only; RGBA frames of any size are
        // cut from it.
        const std::string w = std::to_string(width), h = std::to_string(height);
        const std::string source = "testsrc2=size=" + std::to_string(width + width % 2) + "x" +
                                   std::to_string(height + height % 2) +
                                   ":rate=25:alpha=" + std::to_string(alpha);
        const std::string n = std::to_string(frames);
        return RunIn(dir_.path(), {"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   source,
                                   "-filter_complex",
                                   "[0:v]format=rgba,crop=" + w + ":" + h +
                                       ":0:0,split[in][fx];[fx]" + chain + "[out]",
                                   "-map",
                                   "[in]",
                                   "-frames:v",
                                   n,
                                   "-start_number",
                                   "0",
                                   "-f",
                                   "image2",
                                   "in_%d.png",
                                   "-map",
                                   "[out]",
                                   "-frames:v",
                                   n,
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "rgba",
                                   "out.rgba"});
    }

    // Each frame of out.rgba against curvix-render's, frame i with looks[i]
    // from in_i.png (or, for a still, every frame from in_0.png).
    void ExpectFrames(unsigned width, unsigned height, const std::vector<Look> &looks,
                      bool still = false) {
        const std::vector<uint8_t> out = ReadBytes(dir_ / "out.rgba");
        const size_t frameBytes = size_t(width) * height * 4;
        ASSERT_EQ(out.size(), frameBytes * looks.size()) << "frames written";
        for (size_t i = 0; i < looks.size(); ++i) {
            const std::vector<uint8_t> frame(out.begin() + long(i * frameBytes),
                                             out.begin() + long((i + 1) * frameBytes));
            const std::vector<uint8_t> expected = CurvixRenderFrame(
                dir_, "in_" + std::to_string(still ? 0 : i) + ".png", looks[i], width, height);
            EXPECT_TRUE(frame == expected) << "frame " << i << " (" << FilterParams(looks[i])
                                           << ") differs from curvix-render";
        }
    }

    Scratch dir_;
    std::string skipped_;
};

#define REQUIRE_TOOL(tool) \
    if (!Have(tool)) GTEST_SKIP() << skipped_

// One case per style and quality: (style 0 ... 3, high quality).
class FfmpegStyles : public InHosts, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(FfmpegStyles, BendsAsCurvixRenderDoes) {
    REQUIRE_TOOL("ffmpeg");
    const char *styles[] = {"bend", "wavelin", "sharp", "boxer"};
    const auto [s, high] = GetParam();
    // Values vary from case to case: either sign, the distance rule, points
    // inside and outside the frame, opaque and translucent clips.
    const Look look = {s % 2 == 0 ? 0.85 : 0.2, styles[s], s == 1 || s == 3, 0.35 + 0.1 * s,
                       s == 2 ? -0.2 : 0.2,     0.6,       high ? 0.9 : 1.3, high};
    const ToolRun run = Ffmpeg(320, 176, high ? 255 : 190, 3,
                               "frei0r=filter_name=curvix:filter_params=" + FilterParams(look));
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectFrames(320, 176, {look, look, look});
}

using StyleCase = ::testing::TestParamInfo<std::tuple<int, bool>>;

std::string StyleCaseName(const StyleCase &c) {
    const char *names[] = {"Bend", "Wavelin", "Sharp", "Boxer"};
    return std::string(names[std::get<0>(c.param)]) + (std::get<1>(c.param) ? "High" : "Draft");
}

INSTANTIATE_TEST_SUITE_P(EveryStyleAndQuality, FfmpegStyles,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Bool()),
                         StyleCaseName);

// frei0r asks hosts for multiples of 8, and ffmpeg sends any size. The rows
// of Debian 12's ffmpeg (5.1) lie as far apart as the processor's alignment
// wants (64 bytes with AVX-512) rather than width x 4, which frei0r has no
// way to say, so a width that is no multiple of 16 garbles every frei0r
// filter there; melt, below, shows a frame of any size.
TEST_F(InHosts, FfmpegBendsAFrameWhoseHeightIsNoMultipleOfEight) {
    REQUIRE_TOOL("ffmpeg");
    const Look look = {0.9, "Boxer", false, 0.4, 0.3, 0.55, 0.8, true};
    const ToolRun run = Ffmpeg(80, 45, 230, 2, "frei0r=curvix:" + FilterParams(look));
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectFrames(80, 45, {look, look});
}

TEST_F(InHosts, FfmpegAnimatesAmountWithSendcmd) {
    REQUIRE_TOOL("ffmpeg");
    Look look = {0.5, "wavelin", false, 0.5, 0.25, 0.45, 0.8, true};
    // Frames lie 0.04 s apart; each command applies from its frame on, and
    // re-sends Amount alone, the first of the positional values.
    WriteText(dir_ / "amount.cmd",
              "0.04 frei0r filter_params 0.2;\n"
              "0.08 frei0r filter_params 0.9;\n"
              "0.12 frei0r filter_params 1;\n");
    const ToolRun run =
        Ffmpeg(320, 176, 255, 4, "sendcmd=f=amount.cmd,frei0r=curvix:" + FilterParams(look));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Look> looks(4, look);
    looks[1].amount = 0.2;
    looks[2].amount = 0.9;
    looks[3].amount = 1.0;
    ExpectFrames(320, 176, looks);
}

TEST_F(InHosts, FfmpegKeepsRenderingThroughBadValues) {
    REQUIRE_TOOL("ffmpeg");
    const Look first = {0.6, "wavelin", false, 0.5, 0.25, 0.5, 0.75, true};
    // Not a number, out of range, an unknown style, and points beyond what
    // the host holds beside points far outside the frame that it does hold.
    WriteText(dir_ / "bad.cmd",
              "0.04 frei0r filter_params nan;\n"
              "0.08 frei0r filter_params 7|BnD;\n"
              "0.12 frei0r filter_params -0.5|sharp|y|-20|1e9|0.5|3;\n");
    const ToolRun run =
        Ffmpeg(320, 176, 255, 4, "sendcmd=f=bad.cmd,frei0r=curvix:" + FilterParams(first));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Look> looks(4, first);
    looks[2].amount = 1.0;                                     // 7, held to 1; the style stays
    looks[3] = {0.0, "sharp", true, -20, 0.25, 0.5, 3, true};  // Top Y stays
    ExpectFrames(320, 176, looks);
    for (const char *told : {"curvix: Amount nan refused", "curvix: Style \"BnD\" refused",
                             "curvix: Top Y 1e+09 refused"}) {
        EXPECT_NE(run.err.find(told), std::string::npos) << run.err;
    }
}

// melt's default profile is 720 x 576 with non-square pixels and would scale
// the clip; a square-pixel profile of the clip's own size keeps it as it is.
void WriteProfile(const std::string &path, unsigned width, unsigned height) {
    WriteText(path,
              "description=the clip's own size\nframe_rate_num=25\nframe_rate_den=1\n"
              "width=" +
                  std::to_string(width) + "\nheight=" + std::to_string(height) +
                  "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                  "display_aspect_num=" +
                  std::to_string(width) + "\ndisplay_aspect_den=" + std::to_string(height) +
                  "\ncolorspace=709\n");
}

ToolRun Melt(const Scratch &dir, unsigned width, unsigned height, int frames,
             const std::vector<std::string> &properties) {
    WriteProfile(dir / "square.profile", width, height);
    std::vector<std::string> args = {"melt",
                                     "-quiet",
                                     "-profile",
                                     "square.profile",
                                     "avformat:in_0.png",
                                     "in=0",
                                     "out=" + std::to_string(frames - 1),
                                     "-filter",
                                     "frei0r.curvix"};
    args.insert(args.end(), properties.begin(), properties.end());
    for (const char *a : {"-consumer", "avformat:out.rgba", "f=rawvideo", "pix_fmt=rgba"}) {
        args.push_back(a);
    }
    return RunIn(dir.path(), args);
}

std::vector<std::string> Numbered(const Look &look) {
    const auto n = [](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    return {"0=" + n(look.amount),
            std::string("1=") + look.style,
            std::string("2=") + (look.adjustToDistance ? "1" : "0"),
            "3=" + n(look.topX),
            "4=" + n(look.topY),
            "5=" + n(look.baseX),
            "6=" + n(look.baseY),
            std::string("7=") + (look.highQuality ? "1" : "0")};
}

TEST_F(InHosts, MeltBendsAFrameAsCurvixRenderDoes) {
    REQUIRE_TOOL("ffmpeg");  // makes the clip's frame
    REQUIRE_TOOL("melt");
    struct Size {
        unsigned width, height;
    };
    for (const Size size : {Size{320, 176}, Size{77, 45}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        ASSERT_EQ(Ffmpeg(size.width, size.height, 210, 1, "null").status, 0);
        const Look look = {0.8, "boxer", true, 0.45, 0.3, 0.55, 0.85, true};
        const ToolRun run = Melt(dir_, size.width, size.height, 1, Numbered(look));
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectFrames(size.width, size.height, {look}, true);
    }
}

TEST_F(InHosts, MeltKeepsRenderingThroughBadValues) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("melt");
    ASSERT_EQ(Ffmpeg(320, 176, 255, 1, "null").status, 0);
    // melt hands not-a-number on as it is, and sends every value again for
    // each frame.
    const ToolRun run = Melt(dir_, 320, 176, 3, {"0=nan", "1=zigzag", "3=1e9", "4=-50", "7=2"});
    ASSERT_EQ(run.status, 0) << run.err;
    Look kept;  // the defaults, but for Top Y
    kept.topY = -50;
    ExpectFrames(320, 176, {kept, kept, kept}, true);
    for (const char *told : {"curvix: Amount nan refused", "curvix: Style \"zigzag\" refused",
                             "curvix: Top X 1e+09 refused"}) {
        const size_t at = run.err.find(told);
        EXPECT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(told, at + 1), std::string::npos) << "told once: " << run.err;
    }
}

}  // namespace
}  // namespace frei0r_test
