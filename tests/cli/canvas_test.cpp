// What each file of a run is (--canvas): a sequence keeps one frame size and
// the layer at one place in every frame, so that it goes back to video; each
// choice writes the effect's output buffer placed on its canvas at the
// buffer's own offset from the layer, and nothing else: the layer's region of
// every frame is, pixel for pixel, what the whole buffer holds there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/run/canvas.h"
#include "cli_fixtures.h"

namespace cli_test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

constexpr int kLayerW = 48, kLayerH = 36;

// A file as written, with what the report says of it.
struct WrittenFrame {
    FileImage image;
    int layerX = 0, layerY = 0;  // where layer pixel (0, 0) lies in the file
    int bufferWidth = 0, bufferHeight = 0;
    int originX = 0, originY = 0;  // where it lies in the output buffer
};

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "in.png", Ramp(kLayerW, kLayerH)); }

    // Frames 0 ... frames - 1 of in.png, Amount from -100 to 100, so that the
    // buffers grow to the left, then not at all, then to the right.
    std::vector<WrittenFrame> Sequence(const std::string &name, int frames,
                                       std::vector<std::string> options) {
        std::vector<std::string> args = {
            "in.png",   name, "--frames", "0-" + std::to_string(frames - 1),
            "--fps",    "30", "--amount", "0:-100;" + std::to_string(frames / 30.0) + ":100",
            "--report", "-"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun run = RunTool(args, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<WrittenFrame> written;
        if (run.status != 0) return written;
        const auto report = nlohmann::json::parse(run.out);
        for (const auto &frame : report["frames"]) {
            WrittenFrame w;
            w.image = ReadFile(dir / frame["output"].get<std::string>());
            w.layerX = frame["layer_x"];
            w.layerY = frame["layer_y"];
            w.bufferWidth = frame["width"];
            w.bufferHeight = frame["height"];
            w.originX = frame["origin_x"];
            w.originY = frame["origin_y"];
            EXPECT_EQ(w.image.width, frame["written_width"]);
            EXPECT_EQ(w.image.height, frame["written_height"]);
            EXPECT_EQ(frame["buffer_x"], w.layerX - w.originX);
            written.push_back(std::move(w));
        }
        return written;
    }

    ScratchDir dir;
};

// Every pixel of `placed` is the buffer's pixel at the same layer position,
// or transparent (black without alpha) where the buffer does not reach; with
// `whole`, every pixel of the buffer is on the canvas. Returns the layer's
// pixels compared.
int ExpectBufferPlaced(const WrittenFrame &buffer, const WrittenFrame &placed, bool whole) {
    const FileImage &b = buffer.image, &c = placed.image;
    EXPECT_EQ(b.channels, c.channels);
    int layerPixels = 0, mismatches = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int lx = x - placed.layerX, ly = y - placed.layerY;
            const int bx = lx + buffer.originX, by = ly + buffer.originY;
            const bool inBuffer = bx >= 0 && by >= 0 && bx < b.width && by < b.height;
            layerPixels += inBuffer && lx >= 0 && ly >= 0 && lx < kLayerW && ly < kLayerH;
            for (int ch = 0; ch < c.channels; ++ch) {
                mismatches += c.At(x, y, ch) != (inBuffer ? b.At(bx, by, ch) : 0.0f);
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "samples that are not the buffer's";
    if (whole) {
        EXPECT_GE(placed.layerX - buffer.originX, 0);
        EXPECT_GE(placed.layerY - buffer.originY, 0);
        EXPECT_LE(placed.layerX - buffer.originX + b.width, c.width);
        EXPECT_LE(placed.layerY - buffer.originY + b.height, c.height);
    }
    return layerPixels;
}

TEST_F(CanvasTest, EveryChoiceWritesTheBuffersPixelsOnOneFrame) {
    constexpr int kFrames = 120;
    const std::vector<WrittenFrame> buffers =
        Sequence("buffer.###.png", kFrames, {"--canvas", "buffer"});
    ASSERT_EQ(buffers.size(), size_t(kFrames));
    // The buffers grow and move with the bend: the trouble a video tool has.
    std::set<int> widths;
    for (const WrittenFrame &b : buffers) widths.insert(b.image.width);
    EXPECT_GT(widths.size(), 10u);

    struct Choice {
        std::vector<std::string> options;  // none: a sequence's default
        int width, height;                 // 0: the union's, found below
        bool whole;                        // every buffer pixel is on the canvas
    };
    const Choice choices[] = {
        {{}, 0, 0, true},
        {{"--canvas", "union"}, 0, 0, true},
        {{"--canvas", "layer"}, kLayerW, kLayerH, false},
        {{"--canvas", "60x40-5+3"}, 60, 40, false},
    };
    int unionWidth = 0, unionHeight = 0, unionLayerX = 0;
    for (const Choice &c : choices) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const std::vector<WrittenFrame> written = Sequence("out.###.png", kFrames, c.options);
        ASSERT_EQ(written.size(), size_t(kFrames));
        for (int f = 0; f < kFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const WrittenFrame &w = written[size_t(f)], &first = written[0];
            // One frame for the whole sequence, the layer at one place in it.
            EXPECT_EQ(w.image.width, first.image.width);
            EXPECT_EQ(w.image.height, first.image.height);
            EXPECT_EQ(w.layerX, first.layerX);
            EXPECT_EQ(w.layerY, first.layerY);
            if (c.width > 0) {
                EXPECT_EQ(w.image.width, c.width);
                EXPECT_EQ(w.image.height, c.height);
            }
            const int compared = ExpectBufferPlaced(buffers[size_t(f)], w, c.whole);
            EXPECT_GT(compared, kLayerW * kLayerH / 2) << "the layer's region was compared";
        }
        if (c.width == 0) {
            unionWidth = written[0].image.width;
            unionHeight = written[0].image.height;
            unionLayerX = written[0].layerX;
        }
    }
    // The union holds the buffers that grew either way, to even sides.
    int left = 0, right = 0, top = 0, bottom = 0;
    for (const WrittenFrame &b : buffers) {
        left = std::min(left, -b.originX);
        right = std::max(right, b.image.width - b.originX);
        top = std::min(top, -b.originY);
        bottom = std::max(bottom, b.image.height - b.originY);
    }
    EXPECT_GT(-left, 0) << "a negative Amount grew the buffers to the left";
    EXPECT_EQ(unionLayerX, -left);
    EXPECT_EQ(unionWidth, (right - left + 1) / 2 * 2);
    EXPECT_EQ(unionHeight, (bottom - top + 1) / 2 * 2);
}

// The other routes to a file: 8-bit premultiplied (TIFF), no alpha (PPM),
// 16-bit and float samples through float rows.
TEST_F(CanvasTest, EveryPixelRoutePlacesTheBufferAlike) {
    const std::vector<std::vector<std::string>> routes = {
        {"tif"}, {"ppm"}, {"png", "--depth", "16"}, {"exr", "--depth", "float"}};
    for (const std::vector<std::string> &route : routes) {
        SCOPED_TRACE(route[0]);
        std::vector<std::string> options(route.begin() + 1, route.end());
        std::vector<std::string> asBuffer = options;
        asBuffer.insert(asBuffer.end(), {"--canvas", "buffer"});
        const auto buffers = Sequence("b.#." + route[0], 6, asBuffer);
        for (const char *canvas : {"union", "40x50-9+6"}) {
            SCOPED_TRACE(canvas);
            std::vector<std::string> placed = options;
            placed.insert(placed.end(), {"--canvas", canvas});
            const auto written = Sequence("c.#." + route[0], 6, placed);
            ASSERT_EQ(written.size(), buffers.size());
            for (size_t f = 0; f < written.size(); ++f)
                ExpectBufferPlaced(buffers[f], written[f], false);
        }
    }
}

TEST_F(CanvasTest, AStillIsItsBufferUnlessAsked) {
    ToolRun still = RunTool({"in.png", "out.png", "--amount", "100", "--report", "-"}, dir.path());
    ASSERT_EQ(still.status, 0) << still.err;
    EXPECT_EQ(JsonStringAt(still.out, "canvas"), "buffer");
    EXPECT_EQ(ReadFile(dir / "out.png").width, JsonNumberAt(still.out, "width"));

    // The layer at a downsample is the layer the module renders: ceil(48 / 5).
    ToolRun layer = RunTool(
        {"in.png", "small.png", "--amount", "100", "--downsample", "5", "--canvas", "layer"},
        dir.path());
    ASSERT_EQ(layer.status, 0) << layer.err;
    EXPECT_EQ(ReadFile(dir / "small.png").width, 10);
    EXPECT_EQ(ReadFile(dir / "small.png").height, 8);
    EXPECT_THAT(layer.out, HasSubstr("wrote small.png: 10 x 8 (layer), origin (0, 0)"));
}

TEST_F(CanvasTest, PrintCanvasHandsOneFrameToEveryPartOfASequence) {
    const std::vector<std::string> sequence = {"in.png", "out.##.png", "--frames",
                                               "0-9",    "--amount",   "0:-80;0.3:80"};
    ASSERT_EQ(RunTool(sequence, dir.path()).status, 0);
    std::vector<std::string> whole;
    for (int f = 0; f < 10; ++f)
        whole.push_back(Contents(dir / ("out.0" + std::to_string(f) + ".png")));

    // Planned only: nothing written, not even where the frames would go.
    const std::map<std::string, std::string> before = Snapshot(dir.path());
    std::vector<std::string> ask = sequence;
    ask[1] = "not-yet/out.##.png";
    ask.push_back("--print-canvas");
    const ToolRun printed = RunTool(ask, dir.path());
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_THAT(printed.out, ContainsRegex("^[0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+\n$"));
    EXPECT_EQ(printed.err, "");
    EXPECT_EQ(Snapshot(dir.path()), before);

    // Each part of the sequence, on the canvas printed, writes the frames
    // the whole run wrote, byte for byte.
    const std::string canvas = printed.out.substr(0, printed.out.size() - 1);
    for (const char *part : {"0-3", "4-9"}) {
        std::vector<std::string> args = sequence;
        args[1] = "part.##.png";
        args[3] = part;
        args.insert(args.end(), {"--canvas", canvas});
        ASSERT_EQ(RunTool(args, dir.path()).status, 0) << part;
    }
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(Contents(dir / ("part.0" + std::to_string(f) + ".png")), whole[size_t(f)])
            << "frame " << f;
    }

    // The buffers of a sequence are no one canvas.
    std::vector<std::string> buffers = ask;
    buffers.insert(buffers.end(), {"--canvas", "buffer"});
    const ToolRun refused = RunTool(buffers, dir.path());
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("the frames have no one canvas"));
}

// --print-frames names the files a run would write, as the run names them,
// each followed by a NUL so that any name comes through, and writes none.
TEST_F(CanvasTest, PrintFramesNamesWhatTheRunWrites) {
    struct Case {
        std::string output;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"o.###.png", {"o.009.png", "o.010.png", "o.011.png"}},
        {"o.%04d.png", {"o.0009.png", "o.0010.png", "o.0011.png"}},
        {"o.%d.png", {"o.9.png", "o.10.png", "o.11.png"}},
        {"100%% #o.%02d.png", {"100% #o.09.png", "100% #o.10.png", "100% #o.11.png"}},
        {"tab\tline\nend.#.png",
         {"tab\tline\nend.9.png", "tab\tline\nend.10.png", "tab\tline\nend.11.png"}},
    };
    const std::vector<std::string> sequence = {"--frames", "9-11", "--amount", "0:-80;0.3:80"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        std::string expected;
        for (const std::string &name : c.names) expected += name + '\0';
        std::vector<std::string> args = {"in.png", "not-yet/" + c.output, "--print-frames"};
        args.insert(args.end(), sequence.begin(), sequence.end());
        const auto before = Snapshot(dir.path());
        const ToolRun printed = RunTool(args, dir.path());
        ASSERT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.err, "");
        std::string prefixed;
        for (const std::string &name : c.names) prefixed += "not-yet/" + name + '\0';
        EXPECT_EQ(printed.out, prefixed);
        EXPECT_EQ(Snapshot(dir.path()), before);

        // The run writes those names and no others.
        args[1] = c.output;
        args.erase(args.begin() + 2);
        ASSERT_EQ(RunTool(args, dir.path()).status, 0);
        std::set<std::string> written;
        for (const auto &[name, bytes] : Snapshot(dir.path())) {
            if (!before.count(name)) written.insert(name);
        }
        EXPECT_EQ(written, std::set<std::string>(c.names.begin(), c.names.end()));
        for (const std::string &name : c.names) std::filesystem::remove(dir / name);
    }

    // With --print-canvas, its line comes first; a still names OUTPUT.
    std::vector<std::string> both = {"in.png", "o.%04d.png", "--print-canvas", "--print-frames"};
    both.insert(both.end(), sequence.begin(), sequence.end());
    std::vector<std::string> canvasOnly = both;
    canvasOnly.erase(canvasOnly.begin() + 3);
    const ToolRun canvas = RunTool(canvasOnly, dir.path());
    ASSERT_EQ(canvas.status, 0) << canvas.err;
    EXPECT_EQ(RunTool(both, dir.path()).out,
              canvas.out + std::string("o.0009.png\0o.0010.png\0o.0011.png\0", 33));
    EXPECT_EQ(RunTool({"in.png", "s.png", "--print-frames"}, dir.path()).out,
              std::string("s.png\0", 6));

    // The last of a repeated option wins, which lets a tool that drives
    // curvix-render put its own --frames and --canvas after the user's words.
    EXPECT_EQ(
        RunTool({"in.png", "o.#.png", "--frames", "1-5", "--canvas", "layer", "--print-canvas",
                 "--print-frames", "--frames", "9-10", "--canvas", "10x12-3+4"},
                dir.path())
            .out,
        std::string("10x12-3+4\no.9.png\0o.10.png\0", 27));
}

// A plan-only print sets up every frame and keeps none of them, so it takes
// any range of frame numbers, longer than one run renders: a film at
// 23.976 frames a second, whose times are beyond a thousand ticks a frame.
TEST_F(CanvasTest, PlanOnlyPrintsTakeAFilmThatNoOneRunRenders) {
    const std::vector<std::string> film = {"in.png",   "o.%06d.png", "--frames", "1-172800",
                                           "--fps",    "24000/1001", "--amount", "0:-80;7200:80",
                                           "--canvas", "union"};
    const ToolRun run = RunTool(film, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("spans more than 100000 frames; render it in parts"));

    std::vector<std::string> ask = film;
    ask.insert(ask.end(), {"--print-canvas", "--print-frames"});
    const ToolRun printed = RunTool(ask, dir.path());
    ASSERT_EQ(printed.status, 0) << printed.err;
    const size_t line = printed.out.find('\n');
    ASSERT_NE(line, std::string::npos);
    const std::string names = printed.out.substr(line + 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), '\0'), 172800);
    EXPECT_EQ(names.substr(0, 13), std::string("o.000001.png\0", 13));
    EXPECT_EQ(names.substr(names.size() - 14), std::string("\0o.172800.png\0", 14));

    // Every frame counts: the bend goes left at the start and right at the
    // end, so the film's canvas is wider than either end's.
    const auto widthOf = [&](const std::string &frames) {
        std::vector<std::string> args = film;
        args[3] = frames;
        args.push_back("--print-canvas");
        return std::stoi(RunTool(args, dir.path()).out);
    };
    const int width = std::stoi(printed.out);
    EXPECT_GT(width, widthOf("1-1"));
    EXPECT_GT(width, widthOf("172800-172800"));
}

TEST_F(CanvasTest, CanvasesBeyondWhatCanBeWrittenAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"in.png", "out.png", "--canvas", "4000x4000", "--pixel-budget", "1000000"},
         1,
         "the frame written at 0 s is 4000 x 4000 = 16000000 pixels, beyond the host's budget"},
        {{"in.png", "out.gif", "--canvas", "70000x16"},
         2,
         "cannot write 'out.gif': it would be 70000 x 16"},
        {{"in.png", "out.png", "--canvas", "big"},
         2,
         "--canvas expects buffer, layer, union or WxH"},
        {{"in.png", "out.png", "--print-canvas", "--report", "r.json"},
         2,
         "--print-canvas renders and writes nothing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto before = Snapshot(dir.path());
        const ToolRun run = RunTool(c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(Snapshot(dir.path()), before);
    }
}

TEST(CanvasArithmetic, UnionHoldsEveryBufferOnEvenSides) {
    using curvix::cli::Canvas;
    // Each buffer as its size and where the layer lies in it.
    struct Case {
        std::vector<Canvas> buffers;
        Canvas expected;
    };
    const Case cases[] = {
        {{{10, 10, 0, 0}}, {10, 10, 0, 0}},
        {{{11, 9, 0, 0}}, {12, 10, 0, 0}},
        // Grown to the left (the layer inside the buffer), to the right, and
        // starting right of the layer (a negative origin).
        {{{10, 10, 0, 0}, {13, 10, 3, 0}, {10, 11, -2, 0}}, {16, 12, 3, 0}},
        {{{20, 16, 0, 6}, {16, 16, -40, 0}}, {56, 22, 0, 6}},
    };
    for (const Case &c : cases) {
        const Canvas u = curvix::cli::UnionCanvas(c.buffers);
        EXPECT_TRUE(u == c.expected) << curvix::cli::CanvasText(u);
        for (const Canvas &b : c.buffers) {
            refhost::FrameSetupResult setup;
            setup.width = b.width;
            setup.height = b.height;
            setup.originH = b.layerX;
            setup.originV = b.layerY;
            const curvix::cli::Placement p = curvix::cli::PlaceOnCanvas(setup, u);
            EXPECT_GE(p.bufferX, 0);
            EXPECT_LE(p.bufferX + b.width, u.width);
            EXPECT_GE(p.bufferY, 0);
            EXPECT_LE(p.bufferY + b.height, u.height);
        }
    }
    EXPECT_THROW(curvix::cli::UnionCanvas({{30000, 30000, 0, 0}, {16, 16, -2000000, 0}}),
                 curvix::cli::CliError);
}

}  // namespace
}  // namespace cli_test
