// Files are replaced only when everything succeeded: a full disk, a path in
// the way, a signal, a hostile file, each with a fixture of its own. Every
// case checks the exit status, the one line on stderr, and the files
// afterwards byte for byte: old outputs untouched, no temporary left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_error.h"
#include "cli/io/pending_file.h"
#include "cli_fixtures.h"
#include "failing_effect_modes.h"

namespace cli_test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using Files = std::map<std::string, std::string>;

constexpr char kOld[] = "the old file's bytes\n";

class NothingLostTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "in.png", Ramp(40, 30)); }

    static void Put(const std::string &path, const std::string &bytes = kOld) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The run failed as it should, in one line, and left `folder` as it was.
    static void ExpectRefused(const ToolRun &run, int status, const std::string &message,
                              const std::string &folder, const Files &before) {
        EXPECT_FALSE(run.timedOut) << "the tool had to be killed";
        EXPECT_EQ(run.status, status) << run.err;
        EXPECT_THAT(run.err, ContainsRegex("^curvix-render: " + message));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(Snapshot(folder), before) << "a file was changed or left behind";
    }

    ScratchDir dir;
};

// -- A full disk --------------------------------------------------------------

class FullDiskTest : public NothingLostTest {
protected:
    void SetUp() override {
        NothingLostTest::SetUp();
        if (std::optional<std::string> why = TmpfsMount::Unavailable()) GTEST_SKIP() << *why;
    }
};

TEST_F(FullDiskTest, PngSequenceThatDoesNotFitReplacesNothing) {
    TmpfsMount disk(dir / "disk", "size=1m");
    WriteFile(dir / "noise.png", Noise(200, 200));
    Put(dir / "disk/f.03.png");
    const Files before = Snapshot(dir / "disk");
    ToolRun run =
        RunTool({"noise.png", "disk/f.##.png", "--frames", "0-19", "--amount", "100"}, dir.path());
    ExpectRefused(run, 1, "cannot write 'disk/f\\.[0-9]+\\.png': No space left on device",
                  dir / "disk", before);
}

// Every format the tool writes, on a disk too small for it: the format's own
// way of failing (an ignored write error, a codec that ends the program, a
// writer that leaves holes) never reaches the user as success.
TEST_F(FullDiskTest, EveryFormatFailsCleanlyOnAFullDisk) {
    TmpfsMount disk(dir / "disk", "size=16k");
    WriteFile(dir / "noise.png", Noise(250, 250));
    for (const char *extension : {"png", "jpg", "tif", "exr", "gif", "bmp", "tga", "dpx", "hdr",
                                  "webp", "jp2", "ppm", "iff", "sgi", "ico", "fits"}) {
        SCOPED_TRACE(extension);
        const std::string name = std::string("keep.") + extension;
        Put(dir / ("disk/" + name));
        const Files before = Snapshot(dir / "disk");
        ToolRun run = RunTool({"noise.png", "disk/" + name}, dir.path());
        ExpectRefused(run, 1, "cannot write 'disk/" + name + "': ", dir / "disk", before);
        // Room again for the run's journal, so that the next format's own
        // writer meets the full disk.
        std::filesystem::remove(dir / ("disk/" + name));
    }
}

// -- Paths in the way -----------------------------------------------------------

struct PathCase {
    std::vector<std::string> args;
    const char *message;
};

TEST_F(NothingLostTest, PathsThatAreTheSameFileAreRefusedNamingBoth) {
    WriteFile(dir / "seq.1.png", Ramp(4, 4));
    WriteFile(dir / "out.png", Ramp(4, 4));
    std::filesystem::create_hard_link(dir / "in.png", dir / "twin.png");
    std::filesystem::create_symlink("in.png", dir / "alias.png");
    std::filesystem::create_directory(dir / "sub");
    const Files before = Snapshot(dir.path());
    const PathCase cases[] = {
        {{"in.png", "out.png", "--report", "out.png"},
         "OUTPUT 'out.png' and --report 'out.png' are the same file"},
        {{"in.png", "out.png", "--report", "in.png"},
         "INPUT 'in.png' and --report 'in.png' are the same file"},
        {{"in.png", "seq.#.png", "--frames", "0-2", "--report", "seq.1.png"},
         "frame 1 'seq.1.png' and --report 'seq.1.png' are the same file"},
        // OUTPUT equal to INPUT is refused too: the input is the user's only
        // copy, and a bent image is no way back to it.
        {{"in.png", "in.png"}, "INPUT 'in.png' and OUTPUT 'in.png' are the same file"},
        {{"seq.1.png", "seq.#.png", "--frames", "0-2"},
         "INPUT 'seq.1.png' and frame 1 'seq.1.png' are the same file"},
        // Other spellings and other names of the same file.
        {{"in.png", "./in.png"}, "INPUT 'in.png' and OUTPUT './in.png' are the same file"},
        {{"in.png", "sub/../in.png"}, "INPUT 'in.png' and OUTPUT 'sub/../in.png' are the same"},
        {{"in.png", "twin.png"}, "INPUT 'in.png' and OUTPUT 'twin.png' are the same file"},
        {{"in.png", "out.png", "--report", "alias.png"},
         "INPUT 'in.png' and --report 'alias.png' are the same file"},
        {{"in.png", "new.png", "--report", "sub/../new.png"},
         "OUTPUT 'new.png' and --report 'sub/../new.png' are the same file"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ExpectRefused(RunTool(c.args, dir.path()), 2, c.message, dir.path(), before);
    }
}

TEST_F(NothingLostTest, FolderInTheWayOfALaterFrameStopsTheSequenceBeforeRendering) {
    Put(dir / "f.0.png");
    std::filesystem::create_directory(dir / "f.2.png");
    const Files before = Snapshot(dir.path());
    ExpectRefused(RunTool({"in.png", "f.#.png", "--frames", "0-3"}, dir.path()), 2,
                  "cannot write 'f\\.2\\.png': it is a folder", dir.path(), before);
}

TEST_F(NothingLostTest, ReadOnlyMountIsRefusedBeforeRendering) {
    if (std::optional<std::string> why = TmpfsMount::Unavailable()) GTEST_SKIP() << *why;
    TmpfsMount mount(dir / "ro", "size=1m");
    Put(dir / "ro/out.png");
    mount.RemountReadOnly();
    const Files before = Snapshot(dir / "ro");
    const PathCase cases[] = {
        {{"in.png", "ro/out.png"}, "cannot write 'ro/out.png': folder 'ro' is on a read-only"},
        {{"in.png", "out.png", "--report", "ro/r.json"},
         "cannot write 'ro/r.json': folder 'ro' is on a read-only file system"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ExpectRefused(RunTool(c.args, dir.path()), 2, c.message, dir / "ro", before);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

// -- Links written through ------------------------------------------------------

// An output named by a symbolic link gets its new bytes in the file the link
// names, through a chain of links too; the links stay, and no hidden file is
// left in either folder.
TEST_F(NothingLostTest, OutputsNamedByLinksAreWrittenThroughAndTheLinksStay) {
    ScratchDir reference;
    std::filesystem::copy_file(dir / "in.png", reference / "in.png");
    ASSERT_EQ(RunTool({"in.png", "plain.png", "--amount", "40"}, reference.path()).status, 0);
    ASSERT_EQ(RunTool({"in.png", "p.#.png", "--frames", "0-1", "--amount", "40"}, reference.path())
                  .status,
              0);
    std::filesystem::create_directory(dir / "store");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> links;    // link, what it names
        std::vector<std::pair<std::string, std::string>> written;  // file, reference file
    };
    const std::string store = dir / "store";
    const Case cases[] = {
        {{"in.png", "link.png"}, {{"link.png", "target.png"}}, {{"target.png", "plain.png"}}},
        {{"in.png", "chain.png"},
         {{"chain.png", "link.png"}, {"link.png", "store/target.png"}},
         {{"store/target.png", "plain.png"}}},
        {{"in.png", "absolute.png"},
         {{"absolute.png", store + "/abs.png"}},
         {{"store/abs.png", "plain.png"}}},
        {{"in.png", "f.#.png", "--frames", "0-1"},
         {{"f.0.png", "store/frame0.png"}},
         {{"store/frame0.png", "p.0.png"}, {"f.1.png", "p.1.png"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        for (const auto &[link, target] : c.links) {
            std::filesystem::remove(dir / link);
            std::filesystem::create_symlink(target, dir / link);
        }
        // A link to nothing is refused (see below): each file is there.
        for (const auto &[file, from] : c.written) Put(dir / file, "precious\n");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--amount", "40"});
        const ToolRun run = RunTool(args, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        for (const auto &[link, target] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir / link)) << link << " is no longer a link";
            EXPECT_EQ(std::filesystem::read_symlink(dir / link), target);
        }
        for (const auto &[file, from] : c.written) {
            EXPECT_EQ(Contents(dir / file), Contents(reference / from)) << file;
        }
        for (const std::string &folder : {dir.path(), store}) {
            for (const auto &[name, bytes] : Snapshot(folder)) {
                EXPECT_NE(name[0], '.') << name << " was left in " << folder;
            }
        }
    }
}

TEST_F(NothingLostTest, LinksToNothingOrToNoFileAreRefusedBeforeAnyWork) {
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    const std::pair<const char *, const char *> links[] = {
        {"dangling.png", "gone.png"}, {"to-folder.png", "folder"},  {"to-pipe.png", "pipe"},
        {"loop-a.png", "loop-b.png"}, {"loop-b.png", "loop-a.png"}, {"f.1.png", "gone-too.png"},
    };
    for (const auto &[link, target] : links) std::filesystem::create_symlink(target, dir / link);
    const Files before = Snapshot(dir.path());
    const PathCase cases[] = {
        {{"in.png", "dangling.png"},
         "cannot write 'dangling\\.png': it is a symbolic link to 'gone\\.png', which does not "
         "exist"},
        {{"in.png", "to-folder.png"}, "cannot write 'to-folder\\.png': it is a folder"},
        {{"in.png", "to-pipe.png"},
         "cannot write 'to-pipe\\.png': it is a FIFO, and only regular files are replaced"},
        {{"in.png", "loop-a.png"},
         "cannot write 'loop-a\\.png': its symbolic links lead round in a loop"},
        {{"in.png", "out.png", "--report", "dangling.png"},
         "cannot write 'dangling\\.png': it is a symbolic link to 'gone\\.png'"},
        {{"in.png", "f.#.png", "--frames", "0-2"},
         "cannot write 'f\\.1\\.png': it is a symbolic link to 'gone-too\\.png', which does "
         "not exist"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ExpectRefused(RunTool(c.args, dir.path()), 2, c.message, dir.path(), before);
    }
}

// The names of standard streams and open descriptors are refused whatever
// they lead to: renaming a file over one would leave the caller's own
// output orphaned. Never against the machine's /dev: the tool runs with a
// folder of the test's own as /dev, in a mount namespace of its own.
TEST_F(NothingLostTest, StreamsAndDescriptorsAreRefusedWithAPointerToReportOnStdout) {
    if (std::optional<std::string> why = TmpfsMount::Unavailable()) GTEST_SKIP() << *why;
    const std::string dev = dir / "dev";
    std::filesystem::create_directory(dev);
    for (const char *stream : {"stdin", "stdout", "stderr"}) {
        std::filesystem::create_symlink(
            "/proc/self/fd/" + std::to_string(std::string(stream) == "stdin"    ? 0
                                              : std::string(stream) == "stdout" ? 1
                                                                                : 2),
            dev + "/" + stream);
    }
    std::filesystem::create_symlink("/proc/self/fd", dev + "/fd");
    std::filesystem::create_symlink("/dev/stdout", dir / "to-stdout.json");
    std::filesystem::create_symlink("/proc/self/fd", dir / "descriptors");
    const Files devBefore = Snapshot(dev);
    const Files before = Snapshot(dir.path());
    const auto launch = [&](const std::vector<std::string> &args) {
        Launch l;
        l.dir = dir.path();
        l.args = args;
        l.devFolder = dev;
        return l;
    };
    // The way that works, in the same surroundings.
    const ToolRun report = RunTool(launch({"in.png", "kept.png", "--report", "-"}));
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(JsonStringAt(report.out, "output"), "kept.png");
    std::filesystem::remove(dir / "kept.png");

    const std::string pointer =
        "names a standard stream or an open descriptor, and replacing that by name would orphan "
        "what the caller reads; for the report on standard output use --report -";
    const PathCase cases[] = {
        {{"in.png", "out.png", "--report", "/dev/stdout"}, "cannot write '/dev/stdout': it "},
        {{"in.png", "out.png", "--report", "/dev/fd/1"}, "cannot write '/dev/fd/1': it "},
        {{"in.png", "out.png", "--report", "/proc/self/fd/1"},
         "cannot write '/proc/self/fd/1': it "},
        {{"in.png", "/dev/stderr"}, "cannot write '/dev/stderr': it "},
        {{"in.png", "out.png", "--report", "to-stdout.json"},
         "cannot write 'to-stdout\\.json': it leads to '/dev/stdout', which "},
        {{"in.png", "out.png", "--report", "descriptors/1"}, "cannot write 'descriptors/1': it "},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ExpectRefused(RunTool(launch(c.args)), 2, c.message + pointer, dir.path(), before);
        EXPECT_TRUE(Snapshot(dev) == devBefore) << "the folder standing in for /dev was changed";
        EXPECT_TRUE(std::filesystem::is_symlink(dev + "/stdout"));
    }
}

// -- Names and sizes the files cannot have, before any work -------------------

TEST_F(NothingLostTest, NamesAndSizesTheFilesCannotHaveAreRefusedBeforeAnyWork) {
    WriteFile(dir / "wide.png", Ramp(300, 20));
    const std::string longest(251, 'n');  // with ".png", as long as a name can be
    const std::string tooLong = longest + "n";
    const std::string deep = std::string(2100, 'd') + "/" + std::string(2100, 'e') + "/x.png";
    const Files before = Snapshot(dir.path());
    const PathCase cases[] = {
        {{"in.png", tooLong + ".png"},
         "cannot write 'n+\\.png': its file name is 256 bytes long, and the file system takes "
         "names of up to 255"},
        {{"in.png", "out.png", "--report", tooLong + ".json"},
         "cannot write 'n+\\.json': its file name is 257 bytes long"},
        // Frame 10 is one digit longer than frame 9.
        {{"in.png", std::string(249, 'n') + ".#.png", "--frames", "8-10"},
         "cannot write 'n+\\.10\\.png': its file name is 256 bytes long"},
        {{"in.png", deep},
         "cannot write 'd+/e+/x\\.png': its path is 4207 bytes long, and the "
         "system takes paths of up to 4095"},
        {{"wide.png", "out.ico"},
         "cannot write 'out\\.ico': it would be 3[0-9]+ x 20, and an icon holds up to 256 x 256; "
         "choose another format"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.args[1].substr(0, 40));
        ExpectRefused(RunTool(c.args, dir.path()), 2, c.message, dir.path(), before);
    }
    // A name that only just fits is written, its temporary under a stem of
    // its own.
    const ToolRun run = RunTool({"in.png", longest + ".png"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    Files after = before;
    after[longest + ".png"] = Contents(dir / (longest + ".png"));
    EXPECT_TRUE(Snapshot(dir.path()) == after);
}

// A name the user gave stays one line in every message, whatever it holds,
// and drives no terminal.
TEST_F(NothingLostTest, ControlCharactersInNamesAreEscapedInMessages) {
    const ToolRun written = RunTool({"in.png", "new\nline.png"}, dir.path());
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_THAT(written.out, ContainsRegex("^wrote new\\\\nline\\.png: 40 x 30, "));
    EXPECT_EQ(std::count(written.out.begin(), written.out.end(), '\n'), 1) << written.out;
    const Files before = Snapshot(dir.path());
    ExpectRefused(RunTool({"gone\x1b[31m\t.png", "out.png"}, dir.path()), 1,
                  "cannot read 'gone\\\\x1b\\[31m\\\\t\\.png': no such file", dir.path(), before);
}

// A rename that fails part way (here: a temporary gone from under it) puts
// back every name already replaced.
TEST_F(NothingLostTest, SequenceWhoseRenameFailsPartWayPutsEveryOldFileBack) {
    using curvix::cli::PendingSequence;
    Put(dir / "a.png", "old a");
    Put(dir / "c.png", "old c");
    const Files before = Snapshot(dir.path());
    PendingSequence sequence;
    std::string lostTemporary;
    for (const char *name : {"a.png", "b.png", "c.png", "d.png"}) {
        curvix::cli::PendingFile file = curvix::cli::WriteTextBeside(dir / name, "new");
        if (std::string(name) == "c.png") lostTemporary = file.tempPath();
        sequence.Add(std::move(file));
    }
    ASSERT_EQ(unlink(lostTemporary.c_str()), 0);
    try {
        sequence.Commit();
        FAIL() << "the commit succeeded";
    } catch (const curvix::cli::CliError &e) {
        EXPECT_EQ(e.status, curvix::cli::kExitFailure);
        EXPECT_THAT(e.what(), HasSubstr("c.png': No such file or directory; no file was replaced"));
    }
    EXPECT_EQ(Snapshot(dir.path()), before);
}

// -- Signals --------------------------------------------------------------------

class SignalTest : public NothingLostTest {
protected:
    void SetUp() override {
        WriteFile(dir / "in.png", Ramp(100, 100));
        Put(dir / "seq.0.png");
        before = Snapshot(dir.path());
        before[kRenderBeganMarker] = "";  // made by the test effect, not the tool
    }

    // Frame 0 renders at once and waits as a temporary; frame 1 is rendered
    // in `mode`, through the host's iteration.
    Launch Sequence(FailMode mode) {
        Launch launch;
        launch.dir = dir.path();
        launch.args = {"in.png",    "seq.#.png",
                       "--module",  CLI_FAILING_EFFECT_PATH,
                       "--amount",  "0:0;1:" + std::to_string(int(mode)),
                       "--frames",  "0-1",
                       "--fps",     "1",
                       "--threads", "1"};
        return launch;
    }

    Files before;
};

// The slow frame takes 20 s; the signal is answered at the host's next row.
TEST_F(SignalTest, EachSignalCancelsTheRunningRenderAndLeavesNothing) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::filesystem::remove(dir / kRenderBeganMarker);
        ToolProcess tool(Sequence(FailMode::SlowRender));
        ASSERT_TRUE(WaitForFile(dir / kRenderBeganMarker, 60));
        tool.Signal(signal);
        ExpectRefused(tool.Wait(5), 128 + signal, "interrupted; nothing was written", dir.path(),
                      before);
    }
}

// Rows that never end: the first signal cannot be answered, the second ends
// the program at once, temporaries and all.
TEST_F(SignalTest, SecondSignalEndsAtOnceAndLeavesNothing) {
    ToolProcess tool(Sequence(FailMode::StuckRender));
    ASSERT_TRUE(WaitForFile(dir / kRenderBeganMarker, 60));
    tool.Signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tool.Signal(SIGINT);
    ExpectRefused(tool.Wait(5), 128 + SIGINT,
                  "interrupted again; stopped at once, nothing was written", dir.path(), before);
}

// Several frames under way when the signal comes, from an input sequence:
// the quick frames wait as temporaries while the slow ones render, and every
// one of them goes.
TEST_F(SignalTest, InterruptWithSeveralFramesInFlightLeavesNothing) {
    for (int f = 0; f < 4; ++f)
        WriteFile(dir / ("in." + std::to_string(f) + ".png"), Ramp(100, 100));
    before = Snapshot(dir.path());
    before[kRenderBeganMarker] = "";
    const std::string slow = std::to_string(int(FailMode::SlowRender));
    Launch launch;
    launch.dir = dir.path();
    launch.args = {"in.#.png",
                   "seq.#.png",
                   "--module",
                   CLI_FAILING_EFFECT_PATH,
                   "--amount",
                   "0:" + slow + ";1:0;2:0;3:" + slow,
                   "--frames",
                   "0-3",
                   "--fps",
                   "1",
                   "--threads",
                   "4",
                   "--frames-in-flight",
                   "4"};
    ToolProcess tool(launch);
    ASSERT_TRUE(WaitForFile(dir / kRenderBeganMarker, 60));
    // Frames 1 and 2 written beside their names while frame 0 renders.
    const auto temporaries = [&] {
        int n = 0;
        for (const auto &[name, bytes] : Snapshot(dir.path()))
            n += name.find(".partial-") != std::string::npos;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (temporaries() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(temporaries(), 2) << "the quick frames were not written while a slow one rendered";
    tool.Signal(SIGINT);
    ExpectRefused(tool.Wait(5), 130, "interrupted; nothing was written", dir.path(), before);
}

// nohup's promise holds: a signal ignored from the start stays ignored.
TEST_F(SignalTest, SignalIgnoredFromTheStartStaysIgnored) {
    Launch launch = Sequence(FailMode::SlowRender);
    launch.ignoredSignals = {SIGHUP};
    ToolProcess tool(launch);
    ASSERT_TRUE(WaitForFile(dir / kRenderBeganMarker, 60));
    tool.Signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tool.Signal(SIGINT);
    ExpectRefused(tool.Wait(5), 128 + SIGINT, "interrupted; nothing was written", dir.path(),
                  before);
}

// The real effect on a 4K sequence: a signal while frames are under way.
TEST_F(NothingLostTest, InterruptDuringARealSequenceOf4KFramesLeavesNothing) {
    WriteFile(dir / "uhd.tif", Ramp(3840, 2160));
    Put(dir / "seq.0.tga");
    const Files before = Snapshot(dir.path());
    Launch launch;
    launch.dir = dir.path();
    launch.args = {"uhd.tif", "seq.#.tga", "--frames", "0-29", "--amount", "0:0;1:250"};
    ToolProcess tool(launch);
    // A temporary has appeared: the sequence is under way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Snapshot(dir.path()).size() == before.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tool.Signal(SIGINT);
    ExpectRefused(tool.Wait(10), 130, "interrupted; nothing was written", dir.path(), before);
}

TEST_F(NothingLostTest, ClosedPipeIsAWriteErrorAndReplacesNothing) {
    Put(dir / "out.png");
    const Files before = Snapshot(dir.path());
    Launch launch;
    launch.dir = dir.path();
    launch.args = {"in.png", "out.png", "--report", "-"};
    launch.closedStdout = true;
    ExpectRefused(RunTool(launch), 1, "cannot write the report to standard output: Broken pipe",
                  dir.path(), before);
}

// -- Hostile inputs -------------------------------------------------------------

TEST_F(NothingLostTest, InputsThatAreNoRegularFileAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0644), 0);
    std::filesystem::create_symlink("pipe.png", dir / "to-pipe.png");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket.png";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    Put(dir / "out.png");
    const Files before = Snapshot(dir.path());
    const PathCase cases[] = {
        {{"pipe.png", "out.png"}, "cannot read 'pipe.png': it is a FIFO, not a regular file"},
        {{"to-pipe.png", "out.png"}, "cannot read 'to-pipe.png': it is a FIFO, not a regular"},
        {{"/dev/urandom", "out.png"},
         "cannot read '/dev/urandom': it is a character device, not a regular file"},
        {{"socket.png", "out.png"}, "cannot read 'socket.png': "},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Launch launch;
        launch.dir = dir.path();
        launch.args = c.args;
        launch.timeoutSeconds = 20;  // a FIFO opened for reading would block for ever
        ExpectRefused(RunTool(launch), 1, c.message, dir.path(), before);
    }
    close(sock);
}

// A few bytes that claim a huge image: refused from the header alone, under
// an address-space limit the claimed pixels would never fit.
TEST_F(NothingLostTest, ForgedHeadersAreRefusedBeforeTheirMemory) {
    if (std::optional<std::string> why = AddressLimitUntestable()) GTEST_SKIP() << *why;
    Put(dir / "huge.png", ForgedPng(15000, 15000));
    Put(dir / "wide.png", ForgedPng(8200, 8200));
    Put(dir / "small.png", ForgedPng(3000, 3000));
    Put(dir / "out.png");
    ASSERT_LT(Contents(dir / "huge.png").size(), 140u);
    const Files before = Snapshot(dir.path());
    const PathCase cases[] = {
        // The budget follows the memory the tool may use.
        {{"huge.png", "out.png"},
         "INPUT 'huge.png' is 15000 x 15000 = 225000000 pixels, beyond the host's budget of "
         "[0-9]+ pixels \\(what the [0-9.]+ GiB left under the address-space limit holds\\); "
         "raise it with --pixel-budget N"},
        {{"wide.png", "out.png", "--pixel-budget", "67108864"},
         "INPUT 'wide.png' is 8200 x 8200 = 67240000 pixels, beyond the host's budget of "
         "67108864 pixels \\(set by --pixel-budget\\)"},
        // Within the budget, the missing pixels are found missing.
        {{"small.png", "out.png"}, "cannot read 'small.png': "},
        // The output counts too, from frame set-up's answer alone.
        {{"in.png", "out.png", "--amount", "250", "--pixel-budget", "2000"},
         "the output at 0 s is [0-9]+ x 30 = [0-9]+ pixels, beyond the host's budget of 2000"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Launch launch;
        launch.dir = dir.path();
        launch.args = c.args;
        launch.args.insert(launch.args.end(), {"--threads", "2"});
        launch.addressSpace = rlim_t(2) << 30;
        launch.timeoutSeconds = 20;
        ExpectRefused(RunTool(launch), 1, c.message, dir.path(), before);
    }
}

// A size the format cannot take is an output path that cannot be used.
// Memory follows the pixels decoded: a forged header within the budget costs
// a little for each row, not its whole claim (about 1 GB here).
TEST_F(NothingLostTest, ForgedHeaderWithinTheBudgetCostsLittleMemory) {
    if (std::optional<std::string> why = AddressLimitUntestable()) GTEST_SKIP() << *why;
    Put(dir / "forged.png", ForgedPng(15000, 15000));
    const Files before = Snapshot(dir.path());
    const ToolRun run = RunTool(
        {"forged.png", "out.png", "--pixel-budget", "300000000", "--threads", "2"}, dir.path());
    ExpectRefused(run, 1, "cannot read 'forged\\.png': ", dir.path(), before);
    EXPECT_LT(run.maxRssKb, 400 * 1024) << "the whole claimed layer was touched";
}

TEST_F(NothingLostTest, GifBeyondWhatItsWriterSurvivesIsRefusedBeforeRendering) {
    Put(dir / "strip.png", ForgedPng(30000, 2000));
    Put(dir / "big.gif");
    const Files before = Snapshot(dir.path());
    ExpectRefused(RunTool({"strip.png", "big.gif", "--pixel-budget", "100000000"}, dir.path()), 2,
                  "cannot write 'big.gif': it would be 30000 x 2000, and GIF is written up to "
                  "16777216 pixels and 65535 a side; choose another format",
                  dir.path(), before);
}

// -- Everything else the tool writes, when it can -------------------------------

TEST_F(NothingLostTest, EveryFormatIsWrittenAndReadsBackOrIsRefusedByName) {
    // JPEG 2000's writer needs 32 pixels a side for its resolution levels.
    WriteFile(dir / "in.png", Ramp(64, 48));
    for (const char *extension : {"png", "jpg", "tif", "exr", "gif", "bmp", "tga", "dpx", "hdr",
                                  "webp", "jp2", "ppm", "iff", "sgi", "ico", "fits"}) {
        SCOPED_TRACE(extension);
        const std::string name = std::string("out.") + extension;
        ToolRun run = RunTool({"in.png", name, "--amount", "50"}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        FileImage out = ReadFile(dir / name);
        EXPECT_GT(out.width, 64) << "the whole bent buffer";
        EXPECT_EQ(out.height, 48);
    }
    const Files before = Snapshot(dir.path());
    const PathCase refused[] = {
        {{"in.png", "out.heic"}, "cannot write 'out.heic': heif files are written by their codec"},
        {{"in.png", "out.zfile"}, "cannot write 'out.zfile': zfile holds one channel only"},
        {{"in.png", "out.null"}, "cannot write 'out.null': that name's format writes no file"},
        {{"in.png", "out.rla"}, "cannot write 'out.rla': rla files are not written with every"},
    };
    for (const PathCase &c : refused) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ExpectRefused(RunTool(c.args, dir.path()), 2, c.message, dir.path(), before);
    }
}

// A name that is not UTF-8 cannot be told in JSON; the report stays JSON.
TEST_F(NothingLostTest, ReportOfANameThatIsNotUtf8IsValidJson) {
    const std::string name = "in\xff\xfe.png";
    std::filesystem::copy_file(dir / "in.png", dir / name);
    ToolRun run = RunTool({name, "out.png", "--report", "-"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json report = nlohmann::json::parse(run.out);  // throws on invalid UTF-8
    EXPECT_EQ(report["input"], "in\xef\xbf\xbd\xef\xbf\xbd.png");
}

}  // namespace
}  // namespace cli_test
