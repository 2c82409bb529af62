// curvix-render end to end: each option reaches the effect, the report tells
// the truth, sequences follow keyframes, files keep their alpha convention.
//
// Extents below are the effect's own worked examples for a 100 x 100 layer
// with the default points, Top (50, 25) and Base (50, 75): what the output
// buffer must be when the option got through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli_fixtures.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;

class RenderToolTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "in.png", Ramp(100, 100)); }

    // Renders in.png to `output` with a report on stdout; fails the test
    // unless the tool succeeds.
    std::string Report(std::vector<std::string> options, const std::string &output = "out.png") {
        std::vector<std::string> args = {"in.png", output, "--report", "-"};
        args.insert(args.end(), options.begin(), options.end());
        ToolRun run = RunTool(args, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run.out;
    }

    ScratchDir dir;
};

struct ExtentCase {
    std::vector<std::string> options;
    int width, height, originX, originY;
    const char *style;
};

TEST_F(RenderToolTest, EveryParameterOptionReachesTheEffect) {
    const ExtentCase cases[] = {
        {{"--amount", "0"}, 100, 100, 0, 0, "Bend"},
        {{"--amount", "100"}, 171, 100, 0, 0, "Bend"},
        {{"--amount=100"}, 171, 100, 0, 0, "Bend"},
        {{"--style", "wavelin", "--amount", "100"}, 136, 100, 0, 0, "Wavelin"},
        {{"--style", "SHARP", "--amount", "100"}, 136, 100, 0, 0, "Sharp"},
        {{"--style", "boxer", "--amount", "100"}, 136, 100, 0, 0, "Boxer"},
        // A value that starts with a minus sign is still the option's value.
        {{"--amount", "-100"}, 172, 100, 72, 0, "Bend"},
        {{"--amount", "100", "--adjust-to-distance"}, 150, 100, 0, 0, "Bend"},
        {{"--amount", "100", "--adjust-to-distance=off"}, 171, 100, 0, 0, "Bend"},
        // The whole layer beyond Top: the Boxer shift moves the buffer right.
        {{"--style", "boxer", "--amount", "100", "--top", "50,200", "--base", "50,300"},
         102,
         100,
         -34,
         0,
         "Boxer"},
        {{"--style", "boxer", "--amount", "100", "--top", "50%,200%", "--base", "50%,300%"},
         102,
         100,
         -34,
         0,
         "Boxer"},
        // The axis points down and the layer lies behind Base: nothing bends.
        {{"--amount", "100", "--top", "50,150", "--base", "50,120"}, 100, 100, 0, 0, "Bend"},
    };
    for (const ExtentCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::string report = Report(c.options);
        EXPECT_EQ(JsonNumberAt(report, "width"), c.width);
        EXPECT_EQ(JsonNumberAt(report, "height"), c.height);
        EXPECT_EQ(JsonNumberAt(report, "origin_x"), c.originX);
        EXPECT_EQ(JsonNumberAt(report, "origin_y"), c.originY);
        EXPECT_EQ(JsonStringAt(report, "style"), c.style);
        // The file is the whole buffer the effect asked for.
        FileImage out = ReadFile(dir / "out.png");
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
    }
}

TEST_F(RenderToolTest, ReportHoldsTheValuesTheEffectRenderedWith) {
    std::string report = Report({"--amount", "-12.5", "--top", "-40.5,-30", "--base", "10%,90%",
                                 "--quality", "draft", "--depth", "16", "--time", "0.5"});
    EXPECT_EQ(JsonNumberAt(report, "amount"), -12.5);
    const auto json = nlohmann::json::parse(report);
    EXPECT_EQ(json["top"], nlohmann::json::array({-40.5, -30}));
    EXPECT_EQ(json["base"], nlohmann::json::array({10, 90}));
    EXPECT_EQ(JsonStringAt(report, "quality"), "draft");
    EXPECT_EQ(JsonStringAt(report, "depth"), "16");
    EXPECT_EQ(JsonNumberAt(report, "time"), 0.5);
    EXPECT_EQ(JsonNumberAt(report, "input_width"), 100);
    EXPECT_GE(JsonNumberAt(report, "render_ms"), 0.0);
    EXPECT_GE(JsonNumberAt(report, "elapsed_ms"), JsonNumberAt(report, "render_ms"));
}

TEST_F(RenderToolTest, QualityReachesTheEffect) {
    Report({"--amount", "80", "--quality", "high"}, "high.png");
    Report({"--amount", "80", "--quality", "draft"}, "draft.png");
    FileImage high = ReadFile(dir / "high.png"), draft = ReadFile(dir / "draft.png");
    ASSERT_EQ(high.samples.size(), draft.samples.size());
    EXPECT_NE(high.samples, draft.samples) << "high quality averages a box; draft takes one pixel";
}

TEST_F(RenderToolTest, HostSettingsReachTheEffect) {
    // At 1/2 resolution the host hands over a 50 x 50 layer and halves the
    // points: the same frame as a 50 x 50 layer with the points halved.
    std::string halved = Report({"--amount", "100", "--downsample", "2"});
    WriteFile(dir / "in.png", Ramp(50, 50));
    std::string small = Report({"--amount", "100", "--top", "25,12.5", "--base", "25,37.5"});
    EXPECT_EQ(JsonNumberAt(halved, "width"), JsonNumberAt(small, "width"));
    EXPECT_EQ(JsonNumberAt(halved, "height"), JsonNumberAt(small, "height"));
    EXPECT_EQ(JsonNumberAt(halved, "downsample"), 2);

    WriteFile(dir / "in.png", Ramp(100, 100));
    std::string square = Report({"--amount", "100"});
    std::string wide = Report({"--amount", "100", "--pixel-aspect", "2"});
    std::string narrow = Report({"--amount", "100", "--pixel-aspect", "10/11"});
    EXPECT_NE(JsonNumberAt(wide, "width"), JsonNumberAt(square, "width"));
    EXPECT_NE(JsonNumberAt(narrow, "width"), JsonNumberAt(square, "width"));
    EXPECT_NEAR(JsonNumberAt(narrow, "pixel_aspect"), 10.0 / 11.0, 1e-9);
}

TEST_F(RenderToolTest, ThreadCountChangesNoPixel) {
    std::string one = Report({"--amount", "70", "--style", "wavelin", "--threads", "1"}, "one.png");
    Report({"--amount", "70", "--style", "wavelin", "--threads", "3"}, "three.png");
    EXPECT_EQ(JsonNumberAt(one, "threads"), 1);
    EXPECT_EQ(ReadFile(dir / "one.png").samples, ReadFile(dir / "three.png").samples);
}

TEST_F(RenderToolTest, TimePicksTheKeyframedValue) {
    std::string keyed = Report({"--amount", "0:0;2:100", "--time", "1"}, "keyed.png");
    std::string fixed = Report({"--amount", "50"}, "fixed.png");
    EXPECT_EQ(JsonNumberAt(keyed, "amount"), 50);
    EXPECT_EQ(JsonNumberAt(keyed, "width"), JsonNumberAt(fixed, "width"));
    EXPECT_EQ(ReadFile(dir / "keyed.png").samples, ReadFile(dir / "fixed.png").samples);
    // The popup holds its value until the next keyframe.
    std::string held = Report({"--amount", "100", "--style", "0:boxer;2:bend", "--time", "1.9"});
    EXPECT_EQ(JsonStringAt(held, "style"), "Boxer");
}

TEST_F(RenderToolTest, KeyframedAmountOverThreeFrames) {
    std::string report =
        Report({"--amount", "0:0;1:100", "--frames", "0-2", "--fps", "2"}, "seq.###.png");
    const char *files[] = {"seq.000.png", "seq.001.png", "seq.002.png"};
    const double amounts[] = {0, 50, 100};
    double lastWidth = 0;
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(files[f]);
        EXPECT_EQ(JsonNumberAt(report, "frame", f), f);
        EXPECT_EQ(JsonNumberAt(report, "time", f), f * 0.5);
        EXPECT_EQ(JsonNumberAt(report, "amount", f), amounts[f]);
        EXPECT_EQ(JsonStringAt(report, "output", f), files[f]);
        // The output buffer grows with Amount; the sequence's files keep one
        // frame, which holds the largest (the union of the buffers, 171 x
        // 100 at Amount 100, to an even 172).
        EXPECT_GT(JsonNumberAt(report, "width", f), lastWidth) << "a larger Amount bends further";
        lastWidth = JsonNumberAt(report, "width", f);
        FileImage frame = ReadFile(dir / files[f]);
        EXPECT_EQ(frame.width, 172);
        EXPECT_EQ(frame.height, 100);
        EXPECT_EQ(frame.width, JsonNumberAt(report, "written_width", f));
    }
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", files[0], files[1], files[2]}));
}

TEST_F(RenderToolTest, ReportFileIsWrittenWithTheImage) {
    ToolRun run =
        RunTool({"in.png", "out.png", "--amount", "100", "--report", "r.json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("wrote out.png: 171 x 100"));
    std::ifstream in(dir / "r.json");
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(JsonNumberAt(json, "width"), 171);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", "out.png", "r.json"}));
}

TEST_F(RenderToolTest, OutputNameAtTheFileSystemsLimitIsWritten) {
    // 255 bytes is the most a name may have; the temporary beside it must fit too.
    const std::string name = std::string(251, 'n') + ".png";
    ToolRun run = RunTool({"in.png", name}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", name}));
}

// A pixel of half coverage, 8-bit straight in the file: premultiplied for
// the host, divided back on the way out, so an unbent render returns it.
TEST_F(RenderToolTest, AlphaFollowsEachFilesConvention) {
    FileImage straight{2,    1,
                       4,    OIIO::TypeDesc::UINT8,
                       true, {200 / 255.f, 100 / 255.f, 50 / 255.f, 128 / 255.f, 1, 1, 1, 1}};
    WriteFile(dir / "half.png", straight);
    ASSERT_EQ(RunTool({"half.png", "out.png"}, dir.path()).status, 0);
    FileImage png = ReadFile(dir / "out.png");
    ASSERT_EQ(png.width, 2);
    EXPECT_TRUE(png.unassociatedAlpha);
    // 8-bit premultiplied worlds keep colour to about one step at this alpha.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(png.At(0, 0, c), straight.At(0, 0, c), 1.5 / 255);

    // EXR stores premultiplied colour: it gets the pixels as rendered, and a
    // PNG made from it gets them divided by alpha.
    FileImage premultiplied{1, 1, 4, OIIO::TypeDesc::FLOAT, false, {0.25f, 0.125f, 0.0f, 0.5f}};
    WriteFile(dir / "half.exr", premultiplied);
    ToolRun run = RunTool({"half.exr", "out.exr", "--report", "-"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonStringAt(run.out, "depth"), "float");
    FileImage exr = ReadFile(dir / "out.exr");
    EXPECT_EQ(exr.samples, premultiplied.samples);
    ASSERT_EQ(RunTool({"half.exr", "from-exr.png"}, dir.path()).status, 0);
    FileImage fromExr = ReadFile(dir / "from-exr.png");
    EXPECT_NEAR(fromExr.At(0, 0, 0), 0.5, 0.5 / 65535);
    EXPECT_NEAR(fromExr.At(0, 0, 1), 0.25, 0.5 / 65535);
    EXPECT_NEAR(fromExr.At(0, 0, 3), 0.5, 0.5 / 65535);
}

TEST_F(RenderToolTest, DepthFollowsTheInputUnlessGiven) {
    FileImage deep = Ramp(4, 4);
    deep.format = OIIO::TypeDesc::UINT16;
    deep.samples[0] = 1.0f;                 // the top of the file's range
    deep.samples[1] = 12345.0f / 65535.0f;  // and a value between the host's steps
    WriteFile(dir / "deep.png", deep);
    ToolRun run = RunTool({"deep.png", "out.png", "--report", "-"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonStringAt(run.out, "depth"), "16");
    FileImage out = ReadFile(dir / "out.png");
    EXPECT_EQ(out.format, OIIO::TypeDesc::UINT16);
    // The host's 16-bit worlds have half the file's steps; one file step is
    // all a round trip may lose.
    for (size_t i = 0; i < deep.samples.size(); ++i) {
        EXPECT_NEAR(out.samples[i], deep.samples[i], 1.01 / 65535) << "sample " << i;
    }
    EXPECT_EQ(out.samples[0], 1.0f);

    run = RunTool({"in.png", "out.tif", "--depth", "16", "--report", "-"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonStringAt(run.out, "depth"), "16");
    EXPECT_EQ(ReadFile(dir / "out.tif").format, OIIO::TypeDesc::UINT16);
}

TEST(RenderToolInformation, NamesAndRangesComeFromTheEffect) {
    ScratchDir dir;
    ToolRun list = RunTool({"--list-params"}, dir.path());
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("--amount"));
    EXPECT_THAT(list.out, HasSubstr("range -250 to 250 (slider -100 to 100), default 0"));
    EXPECT_THAT(list.out, HasSubstr("bend, wavelin, sharp, boxer; default bend"));
    EXPECT_THAT(list.out, HasSubstr("--adjust-to-distance   Adjust To Distance"));
    EXPECT_THAT(list.out, HasSubstr("default 50%,75%"));

    ToolRun about = RunTool({"--about"}, dir.path());
    ASSERT_EQ(about.status, 0) << about.err;
    EXPECT_THAT(about.out, HasSubstr("QV Curvix, v1.6"));
    EXPECT_EQ(about.out.find('\r'), std::string::npos) << "line breaks become newlines";

    ToolRun version = RunTool({"--version"}, dir.path());
    ASSERT_EQ(version.status, 0) << version.err;
    EXPECT_THAT(version.out, HasSubstr("curvix-render "));
    EXPECT_THAT(version.out, HasSubstr("QV Curvix 1.6 ("));

    ToolRun help = RunTool({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: curvix-render INPUT OUTPUT"));
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace cli_test
