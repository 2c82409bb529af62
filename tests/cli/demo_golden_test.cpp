// The demo gallery, and its contact sheet against a stored golden.
//
// The golden is the contact sheet reduced 4 x 4 to one pixel (a plain mean,
// so that it stays small), kept in data/contact_sheet_quarter.png. Rebuild it
// after a deliberate change of the effect, the test card or the sheet with
//     CURVIX_UPDATE_GOLDEN=1 build/<dir>/tests/cli/cli_tests --gtest_filter='DemoGallery.*'
// and look at the new sheet before committing it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "cli_fixtures.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;

constexpr int kReduce = 4;
const char kGoldenPath[] = CLI_TEST_DATA_DIR "/contact_sheet_quarter.png";

FileImage Reduce(const FileImage &sheet) {
    FileImage small{sheet.width / kReduce,
                    sheet.height / kReduce,
                    sheet.channels,
                    OIIO::TypeDesc::UINT8,
                    false,
                    {}};
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            for (int c = 0; c < sheet.channels; ++c) {
                float sum = 0.0f;
                for (int dy = 0; dy < kReduce; ++dy) {
                    for (int dx = 0; dx < kReduce; ++dx) {
                        sum += sheet.At(x * kReduce + dx, y * kReduce + dy, c);
                    }
                }
                small.samples.push_back(sum / float(kReduce * kReduce));
            }
        }
    }
    return small;
}

TEST(DemoGallery, RendersEveryStyleAtBothQualitiesIntoOneFolder) {
    ScratchDir dir;
    ToolRun run = RunTool({"--demo", "gallery"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("contact sheet: gallery/contact-sheet.png"));
    const std::set<std::string> expected = {"contact-sheet.png",
                                            "test-card.png",
                                            "bend-high.png",
                                            "bend-draft.png",
                                            "wavelin-high.png",
                                            "wavelin-draft.png",
                                            "sharp-high.png",
                                            "sharp-draft.png",
                                            "boxer-high.png",
                                            "boxer-draft.png",
                                            "bend-negative-amount.png",
                                            "bend-adjust-to-distance.png"};
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir / "gallery")) {
        found.insert(entry.path().filename().string());
    }
    EXPECT_EQ(found, expected);

    // The styles really differ, and draft differs from high quality.
    FileImage bend = ReadFile(dir / "gallery/bend-high.png");
    EXPECT_NE(bend.samples, ReadFile(dir / "gallery/boxer-high.png").samples);
    EXPECT_NE(bend.samples, ReadFile(dir / "gallery/bend-draft.png").samples);
    EXPECT_GT(bend.width, ReadFile(dir / "gallery/test-card.png").width)
        << "the bent card needs a larger buffer";

    FileImage sheet = ReadFile(dir / "gallery/contact-sheet.png");
    ASSERT_GT(sheet.width, 0);
    FileImage reduced = Reduce(sheet);
    if (std::getenv("CURVIX_UPDATE_GOLDEN")) {
        WriteFile(kGoldenPath, reduced);
        GTEST_SKIP() << "wrote " << kGoldenPath;
    }
    FileImage golden = ReadFile(kGoldenPath);
    ASSERT_EQ(golden.width, reduced.width) << "no golden at " << kGoldenPath << "?";
    ASSERT_EQ(golden.height, reduced.height);
    ASSERT_EQ(golden.channels, reduced.channels);
    // One whole pixel of a 4 x 4 block may change (a rounding step in the
    // effect); a moved tile, a missing style or a wrong label changes many.
    double total = 0.0, worst = 0.0;
    for (size_t i = 0; i < golden.samples.size(); ++i) {
        double d = std::fabs(double(golden.samples[i]) - double(reduced.samples[i]));
        total += d;
        worst = std::max(worst, d);
    }
    EXPECT_LE(total / double(golden.samples.size()), 1.0 / 255.0);
    EXPECT_LE(worst, 17.0 / 255.0);
}

TEST(DemoGallery, ExistingFolderAndFilesAreReplacedWhole) {
    ScratchDir dir;
    ASSERT_EQ(RunTool({"--demo", "g"}, dir.path()).status, 0);
    ToolRun again = RunTool({"--demo", "g/"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir / "g")) {
        ++count;
    }
    EXPECT_EQ(count, 12u) << "no temporaries left beside the files";
}

}  // namespace
}  // namespace cli_test
