// Broken input files, whatever their format: a file cut short or overwritten
// in the middle is refused by name with the decoder's own words, or, where no
// decoder can tell (samples stored as they are), taken as the bytes say. A
// JPEG warning that costs no pixel is taken with one line on stderr. Every
// case checks the status, stderr, and the folder afterwards byte for byte.
#include <OpenImageIO/imageio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cli_fixtures.h"

namespace cli_test {
namespace {

using ::testing::ContainsRegex;
using Files = std::map<std::string, std::string>;

enum class Damage { CutInHalf, CutTo60Percent, OverwrittenInTheMiddle };

const char *NameOf(Damage d) {
    switch (d) {
        case Damage::CutInHalf: return "cut in half";
        case Damage::CutTo60Percent: return "cut to 60 %";
        case Damage::OverwrittenInTheMiddle: return "800 bytes overwritten in the middle";
    }
    return "?";
}

std::string Damaged(const std::string &bytes, Damage damage) {
    switch (damage) {
        case Damage::CutInHalf: return bytes.substr(0, bytes.size() / 2);
        case Damage::CutTo60Percent: return bytes.substr(0, bytes.size() * 6 / 10);
        case Damage::OverwrittenInTheMiddle: {
            std::string out = bytes;
            std::mt19937 random(800);
            const size_t n = std::min<size_t>(800, out.size() / 4);
            for (size_t i = 0; i < n; ++i) out[out.size() / 2 + i] = char(random());
            return out;
        }
    }
    return bytes;
}

void Put(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What the run must do with a damaged file: refuse it with these words
// (a regular expression), or, empty, take it as it is.
struct Verdict {
    const char *extension;
    Damage damage;
    const char *words;
};

// Every format the tool writes, each way of breaking a file. Formats that
// store their samples as they are (BMP, DPX, FITS, PPM, SGI, TGA) have
// nothing a decoder could find wrong in overwritten bytes; neither have
// WebP's and JPEG 2000's streams, whose decoders make pixels of whatever
// they are given, nor a TIFF strip whose deflate stream still decodes.
constexpr Verdict kVerdicts[] = {
    {"png", Damage::CutInHalf, "Read error: hit end of file"},
    {"png", Damage::CutTo60Percent, "Read error: hit end of file"},
    {"png", Damage::OverwrittenInTheMiddle, "PNG read error: "},
    {"jpg", Damage::CutInHalf, "JPEG error: Premature end of JPEG file"},
    {"jpg", Damage::CutTo60Percent, "JPEG error: Premature end of JPEG file"},
    {"jpg", Damage::OverwrittenInTheMiddle, "JPEG error: Corrupt JPEG data: "},
    {"tif", Damage::CutInHalf, "TIFFReadRawStrip failed reading line"},
    {"tif", Damage::CutTo60Percent, "TIFFReadRawStrip failed reading line"},
    {"tif", Damage::OverwrittenInTheMiddle, ""},
    {"exr", Damage::CutInHalf, "Failed OpenEXR read: .*Unexpected end of file"},
    {"exr", Damage::CutTo60Percent, "Failed OpenEXR read: .*Unexpected end of file"},
    {"exr", Damage::OverwrittenInTheMiddle, "Failed OpenEXR read: "},
    {"gif", Damage::CutInHalf, "GIF read error"},
    {"gif", Damage::CutTo60Percent, "GIF read error"},
    {"gif", Damage::OverwrittenInTheMiddle, "Image is defective, decoding aborted"},
    {"bmp", Damage::CutInHalf, "Read error: hit end of file"},
    {"bmp", Damage::CutTo60Percent, "Read error: hit end of file"},
    {"bmp", Damage::OverwrittenInTheMiddle, ""},
    {"tga", Damage::CutInHalf, "Read error: hit end of file"},
    {"tga", Damage::CutTo60Percent, "Read error: hit end of file"},
    {"tga", Damage::OverwrittenInTheMiddle, ""},
    // The DPX and PPM readers fail without a word.
    {"dpx", Damage::CutInHalf, "its pixels could not be read, and the decoder gave no reason"},
    {"dpx", Damage::CutTo60Percent, "its pixels could not be read, and the decoder gave no reason"},
    {"dpx", Damage::OverwrittenInTheMiddle, ""},
    {"hdr", Damage::CutInHalf, "Read error on scanline"},
    {"hdr", Damage::CutTo60Percent, "Read error on scanline"},
    {"hdr", Damage::OverwrittenInTheMiddle, "bad scanline [0-9]+ data"},
    {"webp", Damage::CutInHalf, "Couldn't decode"},
    {"webp", Damage::CutTo60Percent, "Couldn't decode"},
    {"webp", Damage::OverwrittenInTheMiddle, ""},
    {"jp2", Damage::CutInHalf, "Failed to decode the codestream"},
    {"jp2", Damage::CutTo60Percent, "Failed to decode the codestream"},
    {"jp2", Damage::OverwrittenInTheMiddle, ""},
    {"ppm", Damage::CutInHalf, "its pixels could not be read, and the decoder gave no reason"},
    {"ppm", Damage::CutTo60Percent, "its pixels could not be read, and the decoder gave no reason"},
    {"ppm", Damage::OverwrittenInTheMiddle, ""},
    // The read itself returns true: only the decoder's words tell. Bytes
    // overwritten in an IFF's run-length data are left out: the library's
    // reader (2.4) then writes past its own buffer and the C library ends
    // the program; nothing is written, and the next run puts right what
    // it left (see OneWriterTest).
    {"iff", Damage::CutInHalf, "Read error: hit end of file"},
    {"iff", Damage::CutTo60Percent, "Read error: hit end of file"},
    {"sgi", Damage::CutInHalf, "Read error"},
    {"sgi", Damage::CutTo60Percent, "Read error"},
    {"sgi", Damage::OverwrittenInTheMiddle, ""},
    {"ico", Damage::CutInHalf, "Read error"},
    {"ico", Damage::CutTo60Percent, "Read error"},
    {"ico", Damage::OverwrittenInTheMiddle, ""},
    {"fits", Damage::CutInHalf, "Hit end of file unexpectedly"},
    {"fits", Damage::CutTo60Percent, "Hit end of file unexpectedly"},
    {"fits", Damage::OverwrittenInTheMiddle, ""},
};

class BrokenFilesTest : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(BrokenFilesTest, DamagedFilesAreRefusedWithTheDecodersWordsWhereItHasAny) {
    const FileImage noise = Noise(96, 64);
    FileImage opaque = noise;  // for the formats with three channels only
    opaque.channels = 3;
    opaque.samples.clear();
    for (size_t i = 0; i < noise.samples.size(); ++i) {
        if (i % 4 != 3) opaque.samples.push_back(noise.samples[i]);
    }
    for (const Verdict &v : kVerdicts) {
        SCOPED_TRACE(std::string(v.extension) + ", " + NameOf(v.damage));
        const std::string whole = "whole." + std::string(v.extension);
        const std::string extension = v.extension;
        WriteFile(dir / whole, extension == "hdr" || extension == "ppm" ? opaque : noise);
        const std::string name = "broken." + std::string(v.extension);
        Put(dir / name, Damaged(Contents(dir / whole), v.damage));
        std::filesystem::remove(dir / whole);
        const Files before = Snapshot(dir.path());
        const ToolRun run = RunTool({name, "out.png"}, dir.path());
        EXPECT_FALSE(run.timedOut);
        if (*v.words == '\0') {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(Snapshot(dir.path()).size(), before.size() + 1);
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_THAT(run.err, ContainsRegex("^curvix-render: cannot read '" + name + "': "));
            EXPECT_THAT(run.err, ContainsRegex(v.words));
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_TRUE(Snapshot(dir.path()) == before) << "a file was changed or left behind";
        }
        std::filesystem::remove(dir / name);
        std::filesystem::remove(dir / "out.png");
    }
}

// A sequence stops at its broken frame, whichever frame it is, and nothing is
// written: a JPEG frame cut in half once came out with its lower half grey.
TEST_F(BrokenFilesTest, BrokenJpegFrameStopsTheSequenceAndNothingIsWritten) {
    for (int f = 0; f < 4; ++f) WriteFile(dir / ("in." + std::to_string(f) + ".jpg"), Ramp(64, 48));
    const std::string whole = Contents(dir / "in.2.jpg");
    Put(dir / "in.2.jpg", whole.substr(0, whole.size() / 2));
    Put(dir / "out.0.png", "the old frame\n");
    const Files before = Snapshot(dir.path());
    const ToolRun run = RunTool({"in.#.jpg", "out.#.png", "--frames", "0-3"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err,
              "curvix-render: cannot read input frame 2 'in.2.jpg': JPEG error: Premature end of "
              "JPEG file (\"in.2.jpg\")\n");
    EXPECT_TRUE(Snapshot(dir.path()) == before) << "a file was changed or left behind";
}

// A progressive JPEG is decoded whole as it is opened: cut short, it is
// refused before any work.
TEST_F(BrokenFilesTest, ProgressiveJpegCutShortIsRefused) {
    const FileImage ramp = Ramp(64, 48);
    auto out = OIIO::ImageOutput::create(dir / "whole.jpg");
    OIIO::ImageSpec layout(ramp.width, ramp.height, 3, OIIO::TypeDesc::UINT8);
    layout.attribute("jpeg:progressive", 1);
    std::vector<float> rgb;
    for (size_t i = 0; i < ramp.samples.size(); ++i) {
        if (i % 4 != 3) rgb.push_back(ramp.samples[i]);
    }
    ASSERT_TRUE(out->open(dir / "whole.jpg", layout) &&
                out->write_image(OIIO::TypeDesc::FLOAT, rgb.data()) && out->close());
    const std::string whole = Contents(dir / "whole.jpg");
    Put(dir / "cut.jpg", whole.substr(0, whole.size() * 6 / 10));
    std::filesystem::remove(dir / "whole.jpg");
    const Files before = Snapshot(dir.path());
    const ToolRun run = RunTool({"cut.jpg", "out.png"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err,
              "curvix-render: cannot read 'cut.jpg': JPEG error: Premature end of JPEG file "
              "(\"cut.jpg\")\n");
    EXPECT_TRUE(Snapshot(dir.path()) == before) << "a file was changed or left behind";
}

// Stray bytes between segments cost no pixel: the file is taken, as the same
// file without them would be, with the decoder's words once on stderr. Bytes
// after the end of the image are no concern of the decoder at all.
TEST_F(BrokenFilesTest, JpegWarningsThatCostNoPixelAreTakenWithOneLine) {
    WriteFile(dir / "clean.jpg", Ramp(64, 48));
    const std::string clean = Contents(dir / "clean.jpg");
    ASSERT_EQ(RunTool({"clean.jpg", "clean.png"}, dir.path()).status, 0);
    const size_t quantTables = clean.find("\xff\xdb");
    ASSERT_NE(quantTables, std::string::npos);
    struct Case {
        const char *name;
        std::string bytes;
        const char *warning;  // empty: none
    };
    const Case cases[] = {
        {"stray.jpg",
         clean.substr(0, quantTables) + std::string("\x00\x01\x02", 3) + clean.substr(quantTables),
         "curvix-render: warning: 'stray.jpg': JPEG error: Corrupt JPEG data: 3 extraneous bytes "
         "before marker 0xdb (\"stray.jpg\"); every pixel was decoded\n"},
        {"trailing.jpg", clean + "bytes after the end of the image", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Put(dir / c.name, c.bytes);
        const ToolRun run = RunTool({c.name, "out.png"}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.warning);
        EXPECT_EQ(Contents(dir / "out.png"), Contents(dir / "clean.png"));
    }
}

// Alpha in a float file as the colour channels are taken: NaN as 0, and held
// to 0 ... 1, said once.
TEST_F(BrokenFilesTest, NonFiniteAlphaIsHeldToTheUnitRangeAndSaidOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float alphas[] = {nan, inf, -inf, -1.0f, 2.0f, 0.5f};
    const float held[] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f};
    FileImage odd{6, 4, 4, OIIO::TypeDesc::FLOAT, false, {}};
    FileImage tame = odd;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            for (FileImage *image : {&odd, &tame}) {
                const float a = image == &odd ? alphas[x] : held[x];
                image->samples.insert(image->samples.end(), {0.25f, 0.5f, 0.125f, a});
            }
        }
    }
    WriteFile(dir / "odd.exr", odd);
    WriteFile(dir / "tame.exr", tame);
    const ToolRun tameRun = RunTool({"tame.exr", "tame-out.exr", "--amount", "40"}, dir.path());
    ASSERT_EQ(tameRun.status, 0) << tameRun.err;
    EXPECT_EQ(tameRun.err, "");
    const ToolRun run = RunTool({"odd.exr", "odd-out.exr", "--amount", "40"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "curvix-render: warning: 'odd.exr': alpha outside 0 ... 1 (NaN, infinite or out of "
              "range) was held to 0 ... 1, NaN as 0\n");
    EXPECT_EQ(ReadFile(dir / "odd-out.exr").samples, ReadFile(dir / "tame-out.exr").samples);
}

}  // namespace
}  // namespace cli_test
