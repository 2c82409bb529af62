// A clip bent and back to video, as the README tells it: ffmpeg makes a clip
// and its frames, curvix-render bends them with a keyframed Amount, ffmpeg
// makes a lossless video with alpha of them (FFV1, bgra) and a yuv420p one
// (libx264, which takes only even sizes), and the lossless one decodes to
// exactly the frames written, every channel, with the part below Base, which
// never moves, the input's own.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixtures.h"

namespace cli_test {
namespace {

constexpr int kWidth = 320, kHeight = 180, kFrames = 48;
// Base's default, 75 % of the height: the rows below its line never move.
constexpr int kFirstRowBelowBase = kHeight * 3 / 4 + 1;

// An 8-bit file's bytes, RGBA, straight (opaque where the file has no
// alpha).
struct Rgba8 {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
    const unsigned char *At(int x, int y) const {
        return &bytes[(size_t(y) * size_t(width) + size_t(x)) * 4];
    }
};

Rgba8 ReadRgba8(const std::string &path) {
    Rgba8 image;
    // As the file holds them: straight, as ffmpeg reads them too.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) return image;
    const OIIO::ImageSpec &header = in->spec();
    image.width = header.width;
    image.height = header.height;
    image.bytes.assign(size_t(header.width) * size_t(header.height) * 4, 255);
    const int channels = std::min(header.nchannels, 4);
    in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, image.bytes.data(), 4);
    return image;
}

class VideoRoundTrip : public ::testing::Test {
protected:
    ToolRun Ffmpeg(std::vector<std::string> args) {
        Launch launch;
        launch.program = "ffmpeg";
        launch.args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        launch.dir = dir.path();
        return RunTool(launch);
    }

    ScratchDir dir;
};

TEST_F(VideoRoundTrip, BentFramesGoBackToVideoWhole) {
    if (FindProgram("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-deps.sh installs it)";
    std::filesystem::create_directories(dir / "frames");
    std::filesystem::create_directories(dir / "bent");
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=24", "-t", "2",
                      "-pix_fmt", "yuv420p", "clip.mp4"})
                  .status,
              0);
    ASSERT_EQ(Ffmpeg({"-i", "clip.mp4", "frames/in.%04d.png"}).status, 0);

    // ffmpeg's pattern for the frames read, ours for the frames written.
    const ToolRun bent = RunTool({"frames/in.%04d.png", "bent/out.####.png", "--frames", "1-48",
                                  "--fps", "24", "--amount", "0:0;2:80", "--report", "r.json"},
                                 dir.path());
    ASSERT_EQ(bent.status, 0) << bent.err;
    const std::string report = Contents(dir / "r.json");
    const int layerX = int(JsonNumberAt(report, "layer_x")),
              layerY = int(JsonNumberAt(report, "layer_y"));
    const Rgba8 first = ReadRgba8(dir / "bent/out.0001.png");
    EXPECT_GT(first.width, kWidth) << "the frames hold the bend";
    EXPECT_EQ(first.width % 2, 0);
    EXPECT_EQ(first.height % 2, 0);

    // Lossless with alpha, and back to bytes; and what the README makes.
    ASSERT_EQ(Ffmpeg({"-framerate", "24", "-i", "bent/out.%04d.png", "-c:v", "ffv1", "-pix_fmt",
                      "bgra", "back.mkv"})
                  .status,
              0);
    ASSERT_EQ(Ffmpeg({"-i", "back.mkv", "-f", "rawvideo", "-pix_fmt", "rgba", "back.rgba"}).status,
              0);
    const ToolRun x264 = Ffmpeg({"-framerate", "24", "-i", "bent/out.%04d.png", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", "back.mp4"});
    EXPECT_EQ(x264.status, 0) << x264.err;

    const std::string decoded = Contents(dir / "back.rgba");
    const size_t frameBytes = size_t(first.width) * size_t(first.height) * 4;
    ASSERT_EQ(decoded.size(), frameBytes * kFrames) << "every frame at the size written";
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        char number[8];
        std::snprintf(number, sizeof number, "%04d", f);
        const Rgba8 written = ReadRgba8(dir / ("bent/out." + std::string(number) + ".png"));
        const Rgba8 input = ReadRgba8(dir / ("frames/in." + std::string(number) + ".png"));
        ASSERT_EQ(written.width, first.width);
        ASSERT_EQ(written.height, first.height);
        const std::string back = decoded.substr(size_t(f - 1) * frameBytes, frameBytes);
        EXPECT_TRUE(
            std::equal(back.begin(), back.end(), written.bytes.begin(),
                       [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
            << "the video's frame is not the file's, in some channel";
        int differing = 0;
        for (int y = kFirstRowBelowBase; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char *in = input.At(x, y), *out = written.At(x + layerX, y + layerY);
                differing += !std::equal(in, in + 4, out);
            }
        }
        EXPECT_EQ(differing, 0) << "pixels below Base moved";
    }
}

}  // namespace
}  // namespace cli_test
