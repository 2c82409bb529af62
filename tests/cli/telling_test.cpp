// What the tool tells on the way: a bar that moves on a terminal, redrawn at
// most about ten times a second, through a long sequence and through one
// large frame; nothing at all without a terminal; plain lines when asked;
// nothing but errors when quiet; a summary a person reads.
#include <OpenImageIO/imageio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/run/progress.h"
#include "cli/run/report.h"
#include "cli_fixtures.h"

namespace cli_test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// One redraw of the bar: when it came and what it said.
struct Draw {
    double seconds = 0.0;
    int percent = -1;
    std::string text;
};

// Every line the bar drew; each starts by going back to the line's start
// and clearing it. The last of them is the clearing that leaves the line
// empty for what follows.
std::vector<Draw> DrawsOf(const std::vector<TerminalChunk> &terminal, bool *endsCleared) {
    const std::string kRedraw = "\r\033[K";
    std::string all;
    std::vector<std::pair<size_t, double>> arrived;  // where each chunk starts
    for (const TerminalChunk &c : terminal) {
        arrived.push_back({all.size(), c.seconds});
        all += c.bytes;
    }
    const auto when = [&](size_t at) {
        double seconds = 0.0;
        for (const auto &[start, t] : arrived) {
            if (start <= at) seconds = t;
        }
        return seconds;
    };
    std::vector<Draw> draws;
    const std::regex percent("([0-9]+)%");
    for (size_t at = all.find(kRedraw); at != std::string::npos;) {
        const size_t next = all.find(kRedraw, at + kRedraw.size());
        Draw d;
        d.seconds = when(at);
        d.text =
            all.substr(at + kRedraw.size(),
                       next == std::string::npos ? std::string::npos : next - at - kRedraw.size());
        std::smatch m;
        if (std::regex_search(d.text, m, percent)) d.percent = std::stoi(m[1]);
        draws.push_back(d);
        at = next;
    }
    *endsCleared = !draws.empty() && draws.back().text.empty();
    return draws;
}

// A bar that moved: several different figures, never going back, never
// faster than about ten a second, each line one terminal line, and the line
// left clean at the end.
void ExpectMovingBar(const ToolRun &run, const std::string &phrase) {
    ASSERT_EQ(run.status, 0) << run.out;
    bool cleared = false;
    const std::vector<Draw> draws = DrawsOf(run.terminal, &cleared);
    EXPECT_TRUE(cleared) << "the bar's line was left for the summary";
    std::set<int> figures;
    int last = -1;
    int drawn = 0;
    for (const Draw &d : draws) {
        if (d.text.empty()) continue;
        ++drawn;
        EXPECT_GE(d.percent, last) << d.text;
        last = d.percent;
        if (d.percent < 100) figures.insert(d.percent);
        EXPECT_LT(d.text.size(), 100u) << "wider than the terminal: " << d.text;
        EXPECT_EQ(d.text.find('\n'), std::string::npos);
    }
    EXPECT_GE(figures.size(), 3u) << drawn << " draws";
    // Ten a second at the most. The time is the run's, from its start to
    // its last byte: draws may reach the test in bunches when the machine is
    // busy, but never before they were drawn.
    const double seconds = run.terminal.empty() ? 0.0 : run.terminal.back().seconds;
    EXPECT_LE(drawn, 10.0 * seconds + 1.0) << drawn << " draws in " << seconds << " s";
    bool said = false;
    for (const Draw &d : draws) said = said || d.text.find(phrase) != std::string::npos;
    EXPECT_TRUE(said) << "no draw said '" << phrase << "'";
}

// 8-bit RGB written straight from bytes: a large frame costs the test
// little.
void WriteLargeFrame(const std::string &path, int width, int height) {
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 % 251);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path, OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    ASSERT_TRUE(out->close());
}

TEST(ProgressOnATerminal, TheBarMovesThroughALongSequence) {
    ScratchDir dir;
    WriteFile(dir / "in.png", Ramp(480, 360));
    Launch launch;
    launch.dir = dir.path();
    launch.stderrOnTerminal = true;
    launch.args = {"in.png",    "out.###.png", "--frames",           "0-89",
                   "--style",   "wavelin",     "--amount",           "0:40;3:100",
                   "--threads", "1",           "--frames-in-flight", "1"};
    const ToolRun run = RunTool(launch);
    ExpectMovingBar(run, "frames written");
    EXPECT_THAT(run.out, HasSubstr("wrote 90 frames"));
}

TEST(ProgressOnATerminal, TheBarMovesThroughOneLargeFrame) {
    ScratchDir dir;
    // Large enough to take the bar a second on one thread, whatever the
    // machine.
    WriteLargeFrame(dir / "large.tif", 4000, 3000);
    Launch launch;
    launch.dir = dir.path();
    launch.stderrOnTerminal = true;
    // The library's own deflate level writes slowly enough for several
    // redraws of the writing on any machine.
    launch.args = {"large.tif", "out.png",   "--style", "wavelin",       "--amount",
                   "100",       "--threads", "1",       "--compression", "zip"};
    const ToolRun run = RunTool(launch);
    ExpectMovingBar(run, "rendering");
    EXPECT_THAT(run.out, HasSubstr("wrote out.png"));
    // Within the frame: rows as they render, bands as the file is written
    // and read back. (Reading a TIFF of this size takes less than one
    // redraw here, so it is not counted on.)
    bool cleared = false;
    std::map<std::string, std::set<int>> figures;
    for (const Draw &d : DrawsOf(run.terminal, &cleared)) {
        for (const char *phase : {"rendering", "writing"}) {
            if (d.text.find(phase) != std::string::npos) figures[phase].insert(d.percent);
        }
    }
    EXPECT_GE(figures["rendering"].size(), 2u);
    EXPECT_GE(figures["writing"].size(), 2u);
}

TEST(ProgressOnATerminal, ANarrowTerminalGetsOneLineAndQuietGetsNone) {
    ScratchDir dir;
    WriteFile(dir / "in.png", Ramp(480, 360));
    Launch launch;
    launch.dir = dir.path();
    launch.stderrOnTerminal = true;
    launch.terminalColumns = 40;
    launch.args = {
        "in.png",    "out.###.png", "--frames",           "0-59", "--amount", "0:40;2:100",
        "--threads", "1",           "--frames-in-flight", "1"};
    ToolRun run = RunTool(launch);
    ASSERT_EQ(run.status, 0);
    bool cleared = false;
    for (const Draw &d : DrawsOf(run.terminal, &cleared)) EXPECT_LT(d.text.size(), 40u) << d.text;

    launch.args.push_back("-q");
    run = RunTool(launch);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.terminal.empty()) << run.terminal.front().bytes;
    EXPECT_EQ(run.out, "");
}

class TellingTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "in.png", Ramp(100, 100)); }
    ScratchDir dir;
};

TEST_F(TellingTest, WithoutATerminalOnlyWhatWasAskedFor) {
    const std::vector<std::string> sequence = {"in.png", "out.#.png", "--frames",
                                               "0-5",    "--amount",  "0:0;1:50"};
    // No terminal: no bar, and a summary a person reads.
    ToolRun run = RunTool(sequence, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out,
                ContainsRegex("^wrote 6 frames, out.0.png to out.5.png: 106 x 100 "
                              "\\(union\\), origin \\(0, 0\\), depth 8, [0-9.]+ (ms|s)\n$"));

    // Plain lines when asked, ending with the whole run.
    std::vector<std::string> lines = sequence;
    lines.push_back("--progress");
    run = RunTool(lines, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, ContainsRegex("(^|\n)curvix-render: 100%, 6 of 6 frames written\n$"));
    EXPECT_EQ(run.err.find('\r'), std::string::npos);

    // Quiet: nothing, on success; the error alone on failure.
    std::vector<std::string> quiet = sequence;
    quiet.push_back("-q");
    run = RunTool(quiet, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    run = RunTool({"missing.png", "out.png", "--quiet"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err,
                ContainsRegex("^curvix-render: cannot read 'missing.png': no such file\n$"));
    run = RunTool({"in.png", "out.png", "-q", "--progress"}, dir.path());
    EXPECT_EQ(run.status, 2);

    // A still's summary rounds its time; the report keeps it whole.
    run = RunTool({"in.png", "out.png", "--amount", "100"}, dir.path());
    EXPECT_THAT(run.out, ContainsRegex("^wrote out.png: 171 x 100, origin \\(0, 0\\), depth 8, "
                                       "([0-9]\\.[0-9]|[1-9][0-9]+) ms\n$"));
}

TEST(Telling, TimesAsAPersonReadsThem) {
    struct Case {
        double ms;
        const char *text;
    };
    const Case cases[] = {
        {0.04, "0.0 ms"},         {0.4321, "0.4 ms"},         {4.25, "4.2 ms"},
        {9.96, "10 ms"},          {63.943375, "64 ms"},       {999.4, "999 ms"},
        {999.6, "1.0 s"},         {3240.0, "3.2 s"},          {59960.0, "1 min 00 s"},
        {125000.0, "2 min 05 s"}, {3599400.0, "59 min 59 s"}, {3720000.0, "1 h 02 min"},
        {-1.0, "0.0 ms"},
    };
    for (const Case &c : cases) EXPECT_EQ(curvix::cli::DurationText(c.ms), c.text) << c.ms;
}

TEST(Telling, ALineIsFittedToItsTerminal) {
    using curvix::cli::ProgressLine;
    const std::string wide =
        ProgressLine::Text("curvix-render", 0.375, "12 of 32 frames written", 0, true);
    EXPECT_EQ(wide, "curvix-render [###########-------------------]  37%  12 of 32 frames written");
    for (int columns : {80, 60, 40, 30, 20}) {
        SCOPED_TRACE(columns);
        const std::string fitted = ProgressLine::Text(
            "curvix-render", 0.375, "writing a-long-name-of-a-frame.png", columns, true);
        EXPECT_LT(int(fitted.size()), columns) << fitted;
    }
    EXPECT_EQ(ProgressLine::Text("curvix-render", 1.0, "6 of 6 frames written", 0, false),
              "curvix-render: 100%, 6 of 6 frames written");
}

}  // namespace
}  // namespace cli_test
