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

#include "cli/gallery/contact_sheet.h"
#include "cli_fixtures.h"

namespace cli_test {
namespace {

// Holds three things in step: the pictures the tool draws, the pictures and text of the guide, and
// the colours of the playground's stylesheet. The tests share only these paths and the name
// lister; what the tool writes goes to a scratch folder, so a run leaves the committed pictures as
// they were. Two tests run a program and read its files back, while the other two only compare
// text, file names and colour constants. Numbers and commands are taken from the guide's own
// prose, so rewording it can fail a test.
const std::string kGuide = CLI_GUIDE_PATH;
// Drops the extension, so docs/guide.md gives docs/guide. It is built from kGuide, which must stay
// defined above it.
const std::string kPictures = std::filesystem::path(kGuide).replace_extension().string();
const char kRemake[] = "; remake them with curvix-render --guide docs/guide";

// Bare names without the folder, so that sets from two different folders compare equal. Subfolders
// are not entered, and a folder that does not exist throws.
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
        // The sizes must agree before the loop below, which indexes both sample arrays by today's
        // count. A mismatch ends the test, so later pictures go uncompared.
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
        // No tolerance: one differing sample fails. The largest difference is scaled to 8-bit
        // steps for the message, so about 0.0118 reads as 3/255.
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
    // Captures the file name from a Markdown target: "](guide/a.png)" gives "a.png". A picture
    // shown twice counts once in the set.
    const std::regex link("\\]\\(" + folder + "/([^)]+)\\)");
    std::set<std::string> shown;
    for (std::sregex_iterator it(guide.begin(), guide.end(), link), end; it != end; ++it) {
        shown.insert((*it)[1].str());
    }
    EXPECT_EQ(shown, PngsIn(kPictures));
}

// One colour for one thing, in the pictures and in the playground alike.
TEST(GuidePictures, ThePicturesAndThePlaygroundShareTheirColours) {
    std::ifstream in(CLI_PLAYGROUND_CSS);
    ASSERT_TRUE(in) << CLI_PLAYGROUND_CSS;
    std::stringstream text;
    text << in.rdbuf();
    const std::string css = text.str();
    // Turns channels from 0 to 1 into lower-case CSS hex: 1, 0.5, 0 becomes #ff8000, since 127.5
    // rounds up to 128. The eight bytes are the hash, six digits and the terminator.
    const auto hex = [](const curvix::front::Rgba &c) {
        char out[8];
        std::snprintf(out, sizeof out, "#%02x%02x%02x", int(std::lround(c.r * 255.0f)),
                      int(std::lround(c.g * 255.0f)), int(std::lround(c.b * 255.0f)));
        return std::string(out);
    };
    const std::pair<const char *, curvix::front::Rgba> colours[] = {
        {"--layer", curvix::cli::kLayerColour},  {"--buffer", curvix::cli::kBufferColour},
        {"--top-fill", curvix::cli::kTopColour}, {"--base-fill", curvix::cli::kBaseColour},
        {"--axis", curvix::cli::kLineColour},
    };
    for (const auto &[name, colour] : colours) {
        std::smatch found;
        // The first match in the stylesheet counts, and it must be written with one space, six
        // lower-case digits and a semicolon.
        ASSERT_TRUE(
            std::regex_search(css, found, std::regex(std::string(name) + ": (#[0-9a-f]{6});")))
            << name;
        EXPECT_EQ(found[1].str(), hex(colour)) << name;
    }
}

// The guide's worked task, its commands run as they are written, makes the
// files the guide says it makes.
TEST(GuidePictures, TheWorkedTaskRunsAsWritten) {
    if (FindProgram("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-deps.sh installs it)";
    std::ifstream in(kGuide);
    std::stringstream text;
    text << in.rdbuf();
    const std::string guide = text.str();
    const size_t task = guide.find("## A worked task");
    ASSERT_NE(task, std::string::npos);
    // A "###" heading does not end the section, as a space must follow the two hashes. With no
    // later heading, the section runs to the end of the text.
    const size_t next = guide.find("\n## ", task);
    const std::string section =
        guide.substr(task, next == std::string::npos ? std::string::npos : next - task);
    // Puts the built tool's folder first, so the guide's plain command names find it before any
    // installed copy.
    std::string script = "PATH='" +
                         std::filesystem::path(CURVIX_RENDER_PATH).parent_path().string() +
                         "':\"$PATH\"\n";
    // All sh blocks join into one script, so a variable or folder change in one still holds in the
    // next.
    const std::regex block("```sh\n([^`]*)```");
    for (std::sregex_iterator it(section.begin(), section.end(), block), end; it != end; ++it) {
        script += (*it)[1].str();
    }
    ScratchDir dir;
    Launch launch;
    launch.program = "sh";
    // With -e the shell stops at the first failing command, and its status fails the assertion
    // below.
    launch.args = {"-ec", script};
    launch.dir = dir.path();
    const ToolRun run = RunTool(launch);
    ASSERT_EQ(run.status, 0) << script << run.err;

    std::smatch said;
    // The matches point into section, which must outlive them; the search for the clip's size
    // reuses said, so the still is checked first.
    ASSERT_TRUE(std::regex_search(section, said,
                                  std::regex("the whole output buffer, ([0-9]+) x ([0-9]+)")));
    const FileImage still = ReadFile(dir / "bent.png");
    EXPECT_EQ(still.width, std::stoi(said[1]));
    EXPECT_EQ(still.height, std::stoi(said[2]));
    ASSERT_TRUE(std::regex_search(section, said, std::regex("every file is ([0-9]+) x ([0-9]+)")));
    // Both ends count: 25 frames, card.0000.png to card.0024.png. An unreadable frame comes back 0
    // x 0 and fails against the guide's size.
    for (int f = 0; f <= 24; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "clip/card.%04d.png", f);
        const FileImage frame = ReadFile(dir / name);
        EXPECT_EQ(frame.width, std::stoi(said[1])) << name;
        EXPECT_EQ(frame.height, std::stoi(said[2])) << name;
    }
    // Contents is empty for a missing file too, so this proves the film exists and has bytes, not
    // that it plays.
    EXPECT_GT(Contents(dir / "card.mkv").size(), 0u);
    EXPECT_GT(Contents(dir / "card.mp4").size(), 0u);
}

}  // namespace
}  // namespace cli_test
