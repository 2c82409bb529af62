// The projects Kdenlive and Shotcut saved with Curvix on a clip
// (tools/editors.sh made them, through the editors' own panels), rendered by
// melt through the built frei0r filter. Every frame must be, byte for byte,
// what curvix-render makes of that frame of the clip with the values the
// project holds at that frame, cut to the layer. The reference host of the
// frei0r tests' oracle renders every frame (curvix-render's own driver, linked
// in); curvix-render itself renders the first, a middle and the last, which
// ties the two together.
//
// Both editors put the clip on a track over a black one; both compose a clip
// that covers the whole frame at full opacity by taking its frame as it is,
// alpha included, so the layer's own pixels are what melt writes, not the
// layer over black.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/editors/mlt_project.h"
#include "tests/frei0r/host_tools.h"
#include "tests/frei0r/oracle.h"

namespace editors_test {
namespace {

using frei0r_test::CurvixRenderFrame;
using frei0r_test::FindProgram;
using frei0r_test::Look;
using frei0r_test::ReadBytes;
using frei0r_test::RunIn;
using frei0r_test::Scratch;
using frei0r_test::ToolRun;
using frei0r_test::WriteText;

const std::string kData = CURVIX_EDITORS_DATA_DIR;

struct SavedProject {
    const char *editor;
    const char *file;
};

class SavedProjects : public ::testing::TestWithParam<SavedProject> {
protected:
    void SetUp() override {
        setenv("FREI0R_PATH", CURVIX_FREI0R_DIR, 1);
        for (const char *tool : {"melt", "ffmpeg", "ffprobe"}) {
            if (FindProgram(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh installs it)";
            }
        }
    }
    Scratch dir_;
};

// The clip's frame size and rate, as ffprobe reads them.
Profile ClipProfile(const Scratch &dir) {
    const ToolRun run =
        RunIn(dir.path(), {"sh", "-c",
                           "ffprobe -v error -select_streams v:0 -show_entries "
                           "stream=width,height,r_frame_rate -of csv=p=0 clip.mov >clip.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> bytes = ReadBytes(dir / "clip.txt");
    Profile p;
    std::sscanf(std::string(bytes.begin(), bytes.end()).c_str(), "%d,%d,%d/%d", &p.width, &p.height,
                &p.frameRateNum, &p.frameRateDen);
    return p;
}

// The frei0r values at a frame, by the names the filter gives its
// parameters; what the project leaves out keeps the filter's default.
Look LookAt(const FilterProperties &filter, int frame, const std::string &style) {
    const Look d;
    Look look;
    look.amount = NumberAt(filter, "Amount", frame, d.amount);
    look.style = style.c_str();
    look.adjustToDistance = NumberAt(filter, "Adjust To Distance", frame, 0) >= 0.5;
    look.topX = NumberAt(filter, "Top X", frame, d.topX);
    look.topY = NumberAt(filter, "Top Y", frame, d.topY);
    look.baseX = NumberAt(filter, "Base X", frame, d.baseX);
    look.baseY = NumberAt(filter, "Base Y", frame, d.baseY);
    look.highQuality = NumberAt(filter, "High Quality", frame, 1) >= 0.5;
    return look;
}

TEST_P(SavedProjects, RenderThroughMeltAsCurvixRenderDoes) {
    const SavedProject &saved = GetParam();
    const std::vector<uint8_t> bytes = ReadBytes(kData + "/" + saved.file);
    ASSERT_FALSE(bytes.empty()) << "no " << saved.file << " in " << kData;
    const std::vector<uint8_t> clip = ReadBytes(kData + "/clip.mov");
    WriteText(dir_ / "clip.mov", std::string(clip.begin(), clip.end()));
    // The clip beside the project, wherever the editor saved it.
    const std::string project = WithRoot(std::string(bytes.begin(), bytes.end()), dir_.path());
    WriteText(dir_ / saved.file, project);

    std::string error;
    Profile profile;
    ASSERT_TRUE(ReadProfile(project, &profile, &error)) << error;
    const Profile clipProfile = ClipProfile(dir_);
    EXPECT_EQ(profile.width, clipProfile.width);
    EXPECT_EQ(profile.height, clipProfile.height);
    EXPECT_EQ(profile.frameRateNum * clipProfile.frameRateDen,
              clipProfile.frameRateNum * profile.frameRateDen)
        << "the project's frame rate is not the clip's";
    const double fps = double(profile.frameRateNum) / profile.frameRateDen;
    FilterProperties filter;
    ASSERT_TRUE(ReadFilter(project, "frei0r.curvix", fps, &filter, &error)) << error;
    const std::string style = TextOf(filter, "Style", "bend");

    int frames = 0;
    ASSERT_TRUE(ReadClipFrames(project, fps, &frames, &error)) << error;

    // The clip's frames as curvix-render reads them (and as RGBA bytes), and
    // the project through melt for as many frames as the clip lies on the
    // timeline.
    ToolRun run =
        RunIn(dir_.path(), {"ffmpeg", "-nostdin", "-v", "error", "-i", "clip.mov", "-start_number",
                            "0", "in_%d.png", "-f", "rawvideo", "-pix_fmt", "rgba", "in.rgba"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunIn(dir_.path(), {"melt", "-quiet", saved.file, "out=" + std::to_string(frames - 1),
                              "-consumer", "avformat:out.rgba", "f=rawvideo", "pix_fmt=rgba"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto w = unsigned(profile.width), h = unsigned(profile.height);
    const size_t frameBytes = size_t(w) * h * 4;
    const std::vector<uint8_t> in = ReadBytes(dir_ / "in.rgba");
    const std::vector<uint8_t> out = ReadBytes(dir_ / "out.rgba");
    ASSERT_GE(in.size(), frameBytes * size_t(frames)) << "frames of the clip";
    ASSERT_EQ(out.size(), frameBytes * size_t(frames)) << "frames melt wrote";
    const auto frameOf = [&](const std::vector<uint8_t> &all, int i) {
        const auto begin = all.begin() + long(size_t(i) * frameBytes);
        return std::vector<uint8_t>(begin, begin + long(frameBytes));
    };

    int differing = 0;
    for (int i = 0; i < frames; ++i) {
        const Look look = LookAt(filter, i, style);
        const std::vector<uint8_t> melted = frameOf(out, i);
        if (melted != frei0r_test::Oracle(look, w, h, frameOf(in, i)) && ++differing <= 3) {
            ADD_FAILURE() << saved.editor << " frame " << i << " ("
                          << frei0r_test::FilterParams(look) << ") differs from the reference";
        }
        if (i == 0 || i == frames / 2 || i == frames - 1) {
            EXPECT_TRUE(melted ==
                        CurvixRenderFrame(dir_, "in_" + std::to_string(i) + ".png", look, w, h))
                << saved.editor << " frame " << i << " differs from curvix-render";
        }
    }
    EXPECT_EQ(differing, 0) << "of " << frames << " frames";
}

void PrintTo(const SavedProject &p, std::ostream *os) {
    *os << p.editor << "'s " << p.file;
}

INSTANTIATE_TEST_SUITE_P(EachEditor, SavedProjects,
                         ::testing::Values(SavedProject{"Kdenlive", "kdenlive.kdenlive"},
                                           SavedProject{"Shotcut", "shotcut.mlt"}),
                         [](const ::testing::TestParamInfo<SavedProject> &p) {
                             return std::string(p.param.editor);
                         });

}  // namespace
}  // namespace editors_test
