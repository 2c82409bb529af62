// The user's guide's pictures, docs/guide/*.png, against what
// `curvix-render --guide DIR` makes today: the same files, the same pixels
// (not the same bytes, which an encoder may change). After a deliberate
// change of the effect, the test card or the pictures, remake them with
//     build/native/cli/curvix-render --guide docs/guide
// and look at them before committing. The guide itself must show every
// picture and name none that is not there.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli_fixtures.h"

namespace cli_test {
namespace {

const std::string kGuide = CLI_GUIDE_PATH;
const std::string kPictures = std::filesystem::path(kGuide).replace_extension().string();
const char kRemake[] = "; remake them with curvix-render --guide docs/guide";

std::set<std::string> PngsIn(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".png") names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(GuidePictures, TheCommittedOnesAreTheToolsPixelsToday) {
    ScratchDir dir;
    ToolRun run = RunTool({"--guide", "pictures"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::set<std::string> made = PngsIn(dir / "pictures");
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(PngsIn(kPictures), made) << "the pictures in " << kPictures << kRemake;

    for (const std::string &name : made) {
        const FileImage today = ReadFile(dir / ("pictures/" + name));
        const FileImage committed = ReadFile(kPictures + "/" + name);
        if (committed.samples.empty()) continue;  // missing: named above
        ASSERT_EQ(committed.width, today.width) << name << kRemake;
        ASSERT_EQ(committed.height, today.height) << name << kRemake;
        ASSERT_EQ(committed.channels, today.channels) << name << kRemake;
        size_t differing = 0;
        float largest = 0.0f;
        for (size_t i = 0; i < today.samples.size(); ++i) {
            const float d = std::fabs(today.samples[i] - committed.samples[i]);
            differing += d > 0.0f;
            largest = std::max(largest, d);
        }
        EXPECT_EQ(differing, 0u) << name << ": " << differing << " of " << today.samples.size()
                                 << " samples differ, by up to " << std::lround(largest * 255.0f)
                                 << "/255" << kRemake;
    }
}

TEST(GuidePictures, TheGuideShowsEachOneAndNoOther) {
    std::ifstream in(kGuide);
    ASSERT_TRUE(in) << kGuide;
    std::stringstream text;
    text << in.rdbuf();
    const std::string guide = text.str();
    const std::string folder = std::filesystem::path(kPictures).filename().string();
    const std::regex link("\\]\\(" + folder + "/([^)]+)\\)");
    std::set<std::string> shown;
    for (std::sregex_iterator it(guide.begin(), guide.end(), link), end; it != end; ++it) {
        shown.insert((*it)[1].str());
    }
    EXPECT_EQ(shown, PngsIn(kPictures));
}

}  // namespace
}  // namespace cli_test
