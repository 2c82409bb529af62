// One writer for each set of names, and a killed run put right by the next.
// Runs whose names do not meet share a folder without waiting; runs whose
// names meet never both write; a run killed in any phase (the test hook
// CURVIX_RENDER_TEST_KILL_AT names them) or at a random moment leaves work
// that the same command, run again, finishes: the folder then holds the new
// sequence whole and nothing of the killed run, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixtures.h"
#include "failing_effect_modes.h"

namespace cli_test {
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;
using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

int Lines(const std::string &text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

// Waits at most `seconds` for the file to hold `text`.
bool WaitForText(const std::string &path, const std::string &text, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Contents(path).find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class OneWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "in.png", Ramp(120, 90));
        std::filesystem::create_directory(dir / "shared");
        std::filesystem::create_directory(dir / "holder");
        std::filesystem::copy_file(dir / "in.png", dir / "holder/in.png");
    }

    // A run that holds the names of `frames` in shared/ for as long as its
    // slow render goes on (until a signal), from a folder of its own so
    // that its marker stays out of shared/.
    std::unique_ptr<ToolProcess> Holder(const std::string &frames) {
        Launch launch;
        launch.dir = dir / "holder";
        launch.args = {"in.png",    "../shared/seq.#.png",
                       "--frames",  frames,
                       "--module",  CLI_FAILING_EFFECT_PATH,
                       "--amount",  std::to_string(int(FailMode::SlowRender)),
                       "--threads", "1"};
        auto holder = std::make_unique<ToolProcess>(launch);
        EXPECT_TRUE(WaitForFile(dir / ("holder/" + std::string(kRenderBeganMarker)), 60));
        return holder;
    }

    // What `args` write into shared/, run from a clean copy of the folder.
    Files Expected(const std::vector<std::string> &args, const Files &startingWith = {}) {
        ScratchDir reference;
        std::filesystem::copy_file(dir / "in.png", reference / "in.png");
        std::filesystem::create_directory(reference / "shared");
        for (const auto &[name, bytes] : startingWith) {
            std::ofstream(reference / ("shared/" + name), std::ios::binary) << bytes;
        }
        const ToolRun run = RunTool(args, reference.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return Snapshot(reference / "shared");
    }

    ScratchDir dir;
};

TEST_F(OneWriterTest, RunsOnDisjointNamesInOneFolderDoNotWaitForEachOther) {
    const std::unique_ptr<ToolProcess> holder = Holder("0-1");
    const std::vector<std::string> args = {
        "in.png", "shared/other.#.png", "--frames", "0-3", "--amount", "30", "--no-wait"};
    const ToolRun run = RunTool(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    holder->Signal(SIGINT);
    const ToolRun held = holder->Wait(10);
    EXPECT_EQ(held.status, 130) << held.err;
    EXPECT_TRUE(Snapshot(dir / "shared") == Expected(args))
        << "the folder holds more or less than the second run's frames";
}

TEST_F(OneWriterTest, RunsWhoseNamesMeetNeverBothWrite) {
    const std::unique_ptr<ToolProcess> holder = Holder("0-3");
    const Files before = Snapshot(dir / "shared");
    struct Case {
        std::vector<std::string> args;
        const char *busy;  // the first name found held
    };
    const Case cases[] = {
        {{"in.png", "shared/seq.#.png", "--frames", "0-3"}, "seq.0.png"},
        {{"in.png", "shared/seq.#.png", "--frames", "3-6"}, "seq.3.png"},
        {{"in.png", "shared/seq.2.png"}, "seq.2.png"},
        {{"in.png", "shared/mine.png", "--report", "shared/seq.1.png"}, "seq.1.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("--no-wait");
        const ToolRun run = RunTool(args, dir.path());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err,
                    MatchesRegex("curvix-render: cannot write 'shared/" + std::string(c.busy) +
                                 "': another run is writing it \\(curvix-render on [^,]+, process "
                                 "[0-9]+, since [-0-9: ]+ UTC; its lock is 'shared/\\." +
                                 c.busy + "\\.curvix-render-lock'\\), and --no-wait was given\n"));
        EXPECT_TRUE(Snapshot(dir / "shared") == before) << "the refused run changed the folder";
    }

    // Without --no-wait the run waits, says so once, and goes on when the
    // holder has gone.
    const std::vector<std::string> args = {"in.png", "shared/seq.#.png", "--frames",
                                           "0-3",    "--amount",         "30"};
    Launch launch;
    launch.dir = dir.path();
    launch.args = args;
    ToolProcess waiter(launch);
    // A quiet run waits without a word, since waiting is no error. It runs
    // from inside the folder, so that its stderr has a file of its own.
    Launch quietLaunch;
    quietLaunch.dir = dir.path() + "/shared";
    quietLaunch.args = {"../in.png", "seq.#.png", "--frames", "0-3", "--amount", "30", "--quiet"};
    ToolProcess quietWaiter(quietLaunch);
    const std::string waiting =
        "curvix-render: waiting for another run that is writing 'shared/seq.0.png' (";
    ASSERT_TRUE(WaitForText(dir.path() + ".stderr", waiting, 60));
    EXPECT_TRUE(Snapshot(dir / "shared") == before) << "the waiting run wrote";
    holder->Signal(SIGINT);
    EXPECT_EQ(holder->Wait(10).status, 130);
    const ToolRun quietRun = quietWaiter.Wait(60);
    EXPECT_EQ(quietRun.status, 0) << quietRun.err;
    EXPECT_EQ(quietRun.err, "");
    const ToolRun run = waiter.Wait(60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind(waiting, 0), 0u) << run.err;
    EXPECT_THAT(run.err, EndsWith("); --no-wait would fail at once instead\n"));
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_TRUE(Snapshot(dir / "shared") == Expected(args)) << "the folder is not the new sequence";
}

// Eight runs of one command at once: each waits its turn, none fails, and
// the folder holds the sequence once.
TEST_F(OneWriterTest, EightRunsOnTheSameNamesEachTakeTheirTurn) {
    const std::vector<std::string> args = {"in.png",   "shared/f.##.png", "--frames",  "1-12",
                                           "--amount", "0:0;1:90",        "--threads", "2"};
    std::vector<std::unique_ptr<ToolProcess>> runs;
    for (int i = 0; i < 8; ++i) {
        Launch launch;
        launch.dir = dir.path();
        launch.args = args;
        runs.push_back(std::make_unique<ToolProcess>(launch));
        // Each writes its stderr beside the folder; one at a time is enough
        // to see that it waited, so the runs start a moment apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto &tool : runs) {
        const ToolRun run = tool->Wait(120);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_LE(Lines(run.err), 1) << run.err;
    }
    EXPECT_TRUE(Snapshot(dir / "shared") == Expected(args)) << "the folder is not one sequence";
}

// -- A killed run, put right --------------------------------------------------

class KilledRunTest : public OneWriterTest {
protected:
    void SetUp() override {
        OneWriterTest::SetUp();
        for (int f = 0; f < 8; ++f) {
            old["f." + std::to_string(f) + ".png"] = "the old frame " + std::to_string(f) + "\n";
        }
        old["unrelated.txt"] = "not the run's\n";
        expected = Expected(args, old);
    }

    void PutOldSequence() {
        std::filesystem::remove_all(dir / "shared");
        std::filesystem::create_directory(dir / "shared");
        for (const auto &[name, bytes] : old) {
            std::ofstream(dir / ("shared/" + name), std::ios::binary) << bytes;
        }
    }

    const std::vector<std::string> args = {
        "in.png", "shared/f.#.png",     "--frames", "0-7", "--amount", "0:0;1:120", "--fps",
        "8",      "--frames-in-flight", "3"};
    Files old, expected;
};

TEST_F(KilledRunTest, KilledInEachPhaseAndPutRightByTheSameCommand) {
    struct Case {
        const char *phase;
        const char *recovery;  // the rerun's one line; empty: it has none
    };
    const std::string begun =
        "curvix-render: a run that was stopped part way had left files for "
        "these names: ";
    const Case cases[] = {
        // Only the locks were left, which the next run takes over.
        {"before-journal", ""},
        {"rendering",
         "it had not begun to replace its files, so the old ones stay; [0-9]+ files? it left "
         "removed"},
        {"first-rename",
         "it had begun to replace its files, so its new ones were put in place \\(7 files "
         "renamed\\); 8 files it left removed"},
        {"middle-rename",
         "it had begun to replace its files, so its new ones were put in place \\(3 files "
         "renamed\\); 8 files it left removed"},
        {"last-rename",
         "it had begun to replace its files, so its new ones were put in place \\(0 files "
         "renamed\\); 8 files it left removed"},
        {"journal-removal",
         "it had replaced every file; only its journal was left, and is removed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phase);
        PutOldSequence();
        Launch launch;
        launch.dir = dir.path();
        launch.args = args;
        launch.env = {std::string("CURVIX_RENDER_TEST_KILL_AT=") + c.phase};
        const ToolRun killed = RunTool(launch);
        ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
        EXPECT_NE(Snapshot(dir / "shared"), old) << "the killed run left nothing to put right";

        const ToolRun rerun = RunTool(args, dir.path());
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        if (*c.recovery == '\0') {
            EXPECT_EQ(rerun.err, "");
        } else {
            EXPECT_THAT(rerun.err, MatchesRegex(begun + c.recovery + "\n"));
        }
        EXPECT_TRUE(Snapshot(dir / "shared") == expected)
            << "the folder is not the new sequence alone";
    }
}

TEST_F(KilledRunTest, KilledAtSeededRandomMomentsAndPutRightByTheNextRun) {
    const auto start = Clock::now();
    PutOldSequence();
    ASSERT_EQ(RunTool(args, dir.path()).status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::mt19937 random(2212);
    std::uniform_real_distribution<double> moment(0.0, seconds);
    for (int i = 0; i < 8; ++i) {
        const double at = moment(random);
        SCOPED_TRACE("killed after " + std::to_string(at) + " s");
        PutOldSequence();
        Launch launch;
        launch.dir = dir.path();
        launch.args = args;
        ToolProcess tool(launch);
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        tool.Signal(SIGKILL);
        tool.Wait(10);
        const ToolRun rerun = RunTool(args, dir.path());
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        EXPECT_LE(Lines(rerun.err), 1) << rerun.err;
        EXPECT_TRUE(Snapshot(dir / "shared") == expected)
            << "the folder is not the new sequence alone";
    }
}

// A signal during the renames waits for them; the run then says it came,
// with its status, and that every file was written.
TEST_F(KilledRunTest, SignalDuringTheRenamesIsReportedAndEveryFileIsWritten) {
    for (const char *signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        PutOldSequence();
        Launch launch;
        launch.dir = dir.path();
        launch.args = args;
        launch.env = {"CURVIX_RENDER_TEST_KILL_AT=middle-rename",
                      std::string("CURVIX_RENDER_TEST_SIGNAL=") + signal};
        const ToolRun run = RunTool(launch);
        const int number = std::string(signal) == "INT"    ? SIGINT
                           : std::string(signal) == "TERM" ? SIGTERM
                                                           : SIGHUP;
        EXPECT_EQ(run.status, 128 + number) << run.err;
        EXPECT_EQ(run.err, "curvix-render: interrupted by SIG" + std::string(signal) +
                               " while the files took their names; every file was written\n");
        EXPECT_TRUE(Snapshot(dir / "shared") == expected) << "a file is missing or left behind";
    }
}

}  // namespace
}  // namespace cli_test
