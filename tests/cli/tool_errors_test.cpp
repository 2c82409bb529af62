// Every way curvix-render can be refused: one line on stderr naming the
// problem, exit status 2 for a bad command line or value and 1 for the rest,
// and nothing written, not even a temporary, with existing files untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "failing_effect_modes.h"

namespace cli_test {
namespace {

using ::testing::ContainsRegex;

// Pairs command lines with the exit status and the stderr text they must give, runs each in a
// scratch folder and compares the folder with a record taken beforehand. SetUp makes the input
// files, then records the listing and the bytes of keep.png; a test that adds entries has to
// record the listing again before its first Expect. The rows of a test share one folder, which
// works because each refused run is required to leave it as it was. The later tests load an effect
// module that fails in a chosen way, with the failure's number passed through --amount, and the
// last one checks that this module renders when no failure is asked for.
struct ErrorCase {
    std::vector<std::string> args;
    int status;
    // Matched directly after "curvix-render: " and left open at its end, so a row may give only
    // the beginning of the line. Literal parentheses, plus signs and question marks need a double
    // backslash, while a bare dot matches any character.
    const char *message;  // a regular expression for the one line
};

// A fresh object, and with it a fresh folder, is made for each TEST_F, so files added by one test
// are not seen by the next.
class ToolErrorsTest : public ::testing::Test {
protected:
    // The order matters: the damaged files are built from in.png's bytes, and the two records at
    // the end must see every file made before them.
    void SetUp() override {
        WriteFile(dir / "in.png", Ramp(40, 30));
        // The output that is already there. It is 8 x 8 while in.png is 40 x 30, so a render of
        // in.png written over it could not leave the same bytes.
        WriteFile(dir / "keep.png", Ramp(8, 8));
        // A PNG whose compressed pixels are scrambled, and one cut short.
        std::string png = Contents(dir / "in.png");
        // Taken from the bytes before they are scrambled below, so being cut short is this file's
        // one fault. The unnamed stream closes at the end of the statement, which puts the bytes
        // on disk before any run reads them.
        std::ofstream(dir / "short.png", std::ios::binary) << png.substr(0, png.size() / 2);
        // Skips the four letters of the chunk type, so data is the offset of the first byte of the
        // compressed stream.
        size_t data = png.find("IDAT") + 4;
        // Keeps the loop below inside the string, as it writes up to data + 39. A fatal failure in
        // SetUp also keeps the test body from running.
        ASSERT_LT(data + 40, png.size());
        // The first two bytes are the zlib header and stay whole, as do the chunk's length and
        // type, so the damage is confined to 38 bytes of pixel data. XOR with a constant other
        // than zero changes every byte it touches.
        for (size_t i = data + 2; i < data + 40; ++i) png[i] = char(png[i] ^ 0x5A);
        std::ofstream(dir / "corrupt.png", std::ios::binary) << png;
        std::ofstream(dir / "notes.txt") << "not an image\n";
        // Stays empty, and serves as a folder given for INPUT, as one given for OUTPUT and as one
        // without numbered frames to suggest.
        std::filesystem::create_directory(dir / "sub");
        before = dir.Entries();
        keep = Contents(dir / "keep.png");
    }

    // Runs one command line and checks all that a refusal promises. The checks are EXPECTs, not
    // ASSERTs, so a row that differs reports each difference and the rows after it still run; the
    // trace names the arguments of the row.
    void Expect(const ErrorCase &c) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ToolRun run = RunTool(c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        // The match is a search, so the caret is what forbids any output ahead of the tool's name.
        EXPECT_THAT(run.err, ContainsRegex(std::string("^curvix-render: ") + c.message));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        // Whole sets are compared, so a file that vanished counts as much as one that was added. A
        // file rewritten under its own name is left to the check of keep.png's bytes.
        EXPECT_EQ(dir.Entries(), before) << "a file was left behind";
        EXPECT_EQ(Contents(dir / "keep.png"), keep) << "an existing output was touched";
    }

    ScratchDir dir;
    // The listing every refused run must reproduce: taken at the end of SetUp, and again by a test
    // that adds entries of its own.
    std::set<std::string> before;
    std::string keep;
};

TEST_F(ToolErrorsTest, BadCommandLinesAndValuesAreUsageErrors) {
    // Some rows sit right at a limit. Frames 0-100000 are 100001 frames with both ends counted,
    // one too many. 1e999 overflows a double and 1e-320 lies below its smallest normal value, so
    // neither may pass as infinity or zero. 250.0000001 is so close to the range that the message
    // must print its digits unrounded to make sense.
    const ErrorCase cases[] = {
        {{"in.png", "keep.png", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"in.png", "keep.png", "--amount"}, 2, "--amount needs a value"},
        {{"--threads", "--", "in.png", "keep.png"}, 2, "--threads needs a value"},
        {{"in.png", "seq.#.png", "--frames", "0-100000"},
         2,
         "--frames '0-100000' spans more than 100000 frames"},
        {{"in.png"}, 2, "expected INPUT and OUTPUT"},
        {{"in.png", "keep.png", "extra"}, 2, "unexpected argument 'extra'"},
        {{"in.png", "keep.png", "--amount", "ten"}, 2, "--amount expects a number, not 'ten'"},
        {{"in.png", "keep.png", "--amount", "1e999"}, 2, "--amount value '1e999' is not a finite"},
        {{"in.png", "keep.png", "--amount", "1e-320"},
         2,
         "--amount value '1e-320' is too close to zero to hold; the smallest is 2.22507e-308, or "
         "write 0"},
        {{"in.png", "keep.png", "--amount="}, 2, "--amount has an empty value"},
        {{"in.png", "keep.png", "--about=yes"}, 2, "--about takes no value"},
        {{"in.png", "keep.png", "--bogus=3"}, 2, "unknown option '--bogus'"},
        {{"in.png", "keep.png", "--pixel-budget", "0"}, 2, "--pixel-budget must be between 1 and"},
        {{"in.png", "keep.png", "--top", "5"}, 2, "--top expects X,Y, not '5'"},
        {{"in.png", "keep.png", "--amount", "0:0;0:5"},
         2,
         "--amount: keyframe times must increase"},
        {{"in.png", "keep.png", "--amount", "0:0;7"},
         2,
         "--amount: keyframe '7' is not TIME:VALUE"},
        {{"in.png", "keep.png", "--quality", "best"}, 2, "--quality expects high or draft"},
        {{"in.png", "keep.png", "--depth", "12"}, 2, "--depth expects 8, 16 or float"},
        {{"in.png", "keep.png", "--downsample", "0"}, 2, "--downsample must be between 1 and"},
        {{"in.png", "keep.png", "--pixel-aspect", "-1"}, 2, "--pixel-aspect must be positive"},
        {{"in.png", "keep.png", "--frames", "0-2"}, 2, "--frames needs an OUTPUT with a frame"},
        {{"in.png", "seq.##.png"}, 2, "OUTPUT 'seq.##.png' holds a frame-number pattern; add"},
        {{"in.png", "keep.xyz"}, 2, "cannot write 'keep.xyz': no image format is known"},
        {{"--demo", "gallery", "--amount", "5"}, 2, "--demo takes only --module and --threads"},
        {{"--guide", "pictures", "--quality", "draft"},
         2,
         "--guide takes only --module and --threads"},
        {{"--guide", "pictures", "in.png"}, 2, "--guide takes no INPUT or OUTPUT"},
        {{"--demo", "a", "--guide", "b"}, 2, "--demo and --guide cannot be used together"},
        // Ranges and names are the effect's own.
        {{"in.png", "keep.png", "--amount", "250.0000001"},
         2,
         "--amount 250.0000001 is outside Amount's range, -250 to 250"},
        {{"in.png", "keep.png", "--amount", "0:0;1:-300"},
         2,
         "--amount -300 is outside Amount's range, -250 to 250"},
        {{"in.png", "keep.png", "--style", "curly"},
         2,
         "--style 'curly' is not one of the effect's styles: bend, wavelin, sharp, boxer"},
        {{"in.png", "keep.png", "--top", "1e12,0"}, 2, "--top: .*32767"},
        {{"in.png", "keep.png", "--time", "-1e6"}, 2, "time -1e\\+06 s is beyond the host's range"},
    };
    for (const ErrorCase &c : cases) Expect(c);
}

TEST_F(ToolErrorsTest, FilesThatCannotBeReadOrWritten) {
    // The rows that fail on reading name out.png, which does not exist beforehand, so an output
    // created before the input was decoded would show in the listing. Messages that end in a colon
    // and a space leave the reason after them open.
    const ErrorCase cases[] = {
        {{"missing.png", "out.png"}, 1, "cannot read 'missing.png': no such file"},
        {{"corrupt.png", "out.png"}, 1, "cannot read 'corrupt.png': "},
        {{"short.png", "out.png"}, 1, "cannot read 'short.png': "},
        {{"notes.txt", "out.png"}, 1, "cannot read 'notes.txt': "},
        {{"sub", "out.png"}, 1, "cannot read 'sub': it is a folder"},
        // Where an output cannot go is a bad command line, found before any work.
        {{"in.png", "nowhere/out.png"}, 2, "cannot write 'nowhere/out.png': folder 'nowhere' does"},
        {{"in.png", "sub"}, 2, "cannot write 'sub': it is a folder"},
        {{"in.png", "out.png", "--report", "nowhere/r.json"}, 2, "cannot write 'nowhere/r.json'"},
        {{"in.png", "/dev/null"},
         2,
         "cannot write '/dev/null': it is a character device, and only regular files are "
         "replaced"},
        {{"in.png", "out.png", "--module", "notes.txt"},
         1,
         "cannot load the effect module 'notes.txt': "},
        {{"in.png", "out.png", "--module", "missing.so"},
         1,
         "cannot load the effect module 'missing.so': "},
    };
    for (const ErrorCase &c : cases) Expect(c);
}

// Where the user was nearly right, the line says what was meant.
TEST_F(ToolErrorsTest, NearMissesGetAHint) {
    // Three numbered names with a gap from 2 to 7, so the hint has to give 3 as the count and 1-7
    // as the range. notes.txt holds a PNG here, yet is not counted: the name decides, not the
    // content.
    std::filesystem::create_directory(dir / "clip");
    for (const char *frame : {"in.0001.png", "in.0002.png", "in.0007.png", "notes.txt"}) {
        std::filesystem::copy_file(dir / "in.png", dir / ("clip/" + std::string(frame)));
    }
    // The listing from SetUp has no clip folder in it, so without this line each Expect below
    // would report a file left behind.
    before = dir.Entries();
    // Messages that end in a newline pin the end of the line too, so nothing may follow the hint.
    // The bent row expects the pattern already expanded to its first frame, 0001.
    const ErrorCase cases[] = {
        {{"in.png", "keep.png", "--amout", "40"},
         2,
         "unknown option '--amout'; did you mean --amount\\?"},
        {{"in.png", "keep.png", "--frame=1-2"},
         2,
         "unknown option '--frame'; did you mean --frames\\?"},
        {{"in.png", "keep.png", "--canvass", "layer"},
         2,
         "unknown option '--canvass'; did you mean --canvas\\?"},
        {{"clip", "keep.png"},
         1,
         "cannot read 'clip': it is a folder; its 3 numbered files read as the frames of "
         "'clip/in.####.png' with --frames 1-7\n"},
        {{"sub/", "keep.png"},
         1,
         "cannot read 'sub/': it is a folder; a clip's frames are read through a frame-number "
         "pattern with --frames, such as 'sub/in.####.png' or 'sub/in.%04d.png'"},
        {{"in.png", "bent/out.####.png", "--frames", "1-2"},
         2,
         "cannot write 'bent/out.0001.png': folder 'bent' does not exist; make it first "
         "\\(mkdir -p 'bent'\\)\n"},
    };
    for (const ErrorCase &c : cases) Expect(c);
}

TEST_F(ToolErrorsTest, FolderWithoutWritePermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    // Read and search permission stay, so only creating files in the folder is refused. The mode
    // is not put back: the folder is empty, and removing it takes write permission on its parent
    // alone.
    chmod((dir / "sub").c_str(), 0555);
    Expect(
        {{"in.png", "sub/out.png"}, 2, "cannot write 'sub/out.png': folder 'sub' is not writable"});
}

TEST_F(ToolErrorsTest, EffectAndHostErrorsNameTheCode) {
    // Builds a row whose --amount is the mode's number. The budget is stated in each row so that
    // the huge output's message can quote it whatever the default is; 30000 x 30000 is nine times
    // that budget, while the 40 x 30 input is far below it.
    auto withMode = [](FailMode mode, const char *message) {
        return ErrorCase{{"in.png", "keep.png", "--module", CLI_FAILING_EFFECT_PATH, "--amount",
                          std::to_string(int(mode)), "--pixel-budget", "100000000"},
                         1,
                         message};
    };
    const ErrorCase cases[] = {
        withMode(
            FailMode::FrameSetupError,
            "the effect failed frame set-up at 0 s: error 516 \\(PF_Err_BAD_CALLBACK_PARAM\\)"),
        withMode(FailMode::RenderError,
                 "the effect failed to render at 0 s: error 4 \\(PF_Err_OUT_OF_MEMORY\\)"),
        withMode(FailMode::UnknownCode,
                 "the effect failed to render at 0 s: error 4242 \\(an unknown code\\)"),
        // Refused from frame set-up's answer alone, before the layer is read.
        withMode(FailMode::HugeOutput,
                 "the output at 0 s is 30000 x 30000 = 900000000 pixels, beyond the host's budget "
                 "of 100000000 pixels \\(set by --pixel-budget\\); raise it with --pixel-budget N"),
        withMode(FailMode::KeepsSuite, "the effect left 1 host suite\\(s\\) acquired at 0 s"),
    };
    for (const ErrorCase &c : cases) Expect(c);
    // The demo needs the real effect's parameters; it leaves no folder behind.
    Expect({{"--demo", "gallery", "--module", CLI_FAILING_EFFECT_PATH},
            1,
            "the effect registered no --style to demonstrate"});
}

// A sequence is all or nothing: frames rendered before the failing one are
// not left behind either.
TEST_F(ToolErrorsTest, SequenceFailingAtItsLastFrameWritesNoFrame) {
    // At one frame a second, frames 0, 1 and 2 fall exactly on the three keys. The first two get
    // amount 0 and the third the number of the render failure, with no value in between being
    // used.
    std::string keys = "0:0;1:0;2:" + std::to_string(int(FailMode::RenderError));
    // The listing check covers the report as well: r.json must be as absent as the frames.
    Expect({{"in.png", "seq.#.png", "--module", CLI_FAILING_EFFECT_PATH, "--amount", keys,
             "--frames", "0-2", "--fps", "1", "--report", "r.json"},
            1,
            "the effect failed to render at frame 2 \\(2 s\\)"});
}

TEST_F(ToolErrorsTest, FailingEffectStillRendersWhenAskedNothingOdd) {
    // The fixture effect is sound when it is not told to fail, so the cases
    // above fail for their own reason.
    ToolRun run = RunTool({"in.png", "out.png", "--module", CLI_FAILING_EFFECT_PATH}, dir.path());
    // Expect cannot serve here, since it demands an error line and an unchanged folder, and this
    // run writes out.png.
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
}  // namespace cli_test
