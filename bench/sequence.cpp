/*
 * Runs curvix-render and ffmpeg as child processes over one PNG sequence in a temporary folder,
 * then reports time and peak memory against fixed bounds. The rig comes first and fills the folder
 * with input frames. The timed runs then raise the peaks kept in the rig, and the goals are
 * printed last because they need those peaks, the medians and the JSON report left by the timed
 * curvix-render runs. The commands name their files relative to the folder, which is passed along
 * with each of them.
 */
#include "bench/sequence.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "bench/child_run.h"

namespace curvix::bench {

// Owns the temporary folder. The timing functions hold the rig by shared pointer, so the folder
// outlasts the last of them.
struct SequenceRig {
    std::string dir;
    int width = 0;
    int height = 0;
    int frames = 0;
    std::map<std::string, int64_t> peakBytes;  // the largest of each figure's runs
    ~SequenceRig() {
        // Errors go to a code because a destructor must not throw. The name stays empty until the
        // folder exists, so a rig that failed earlier removes nothing.
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

namespace {

// What a user would run: Bend, Amount keyframed from none to the slider's
// end over the first second, at 24 frames a second.
constexpr char kAmount[] = "0:0;1:100";
constexpr char kFps[] = "24";

// Gives for example 24x3840x2160_png. The names built on it are also the keys for the medians and
// the peaks, so registering and printing have to use the same functions.
std::string SequenceLabel(const SequenceRig &rig) {
    return std::to_string(rig.frames) + "x" + std::to_string(rig.width) + "x" +
           std::to_string(rig.height) + "_png";
}

std::string CurvixName(const SequenceRig &rig) {
    return "sequence/curvix_render/" + SequenceLabel(rig);
}

std::string FfmpegName(const SequenceRig &rig) {
    return "sequence/ffmpeg/" + SequenceLabel(rig);
}

// The report's name has to remain the last argument: the run under a tight budget replaces the
// last element to get a report of its own.
std::vector<std::string> CurvixSequence(const SequenceRig &rig) {
    return {CURVIX_RENDER_PATH,
            "in.####.png",
            "out.####.png",
            "--frames",
            "1-" + std::to_string(rig.frames),
            "--fps",
            kFps,
            "--amount",
            kAmount,
            "--report",
            "sequence.json"};
}

// The command is repeated in one folder, so -y lets it overwrite the previous run's frames, and
// -nostdin keeps ffmpeg from reading the terminal.
std::vector<std::string> FfmpegSequence() {
    return {"ffmpeg", "-nostdin",    "-loglevel",     "error", "-y",
            "-i",     "in.%04d.png", "-start_number", "1",     "ff.%04d.png"};
}

// The number after "key": in a report; -1 when there is none.
double ReportNumber(const std::string &path, const std::string &key) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // A plain text search that takes the first match, wherever the key is nested. The 3 added
    // below skips the two quotes and the colon. A file that cannot be opened yields empty text and
    // so -1 as well.
    const size_t at = s.find("\"" + key + "\":");
    return at == std::string::npos ? -1.0 : std::atof(s.c_str() + at + key.size() + 3);
}

// The bound itself still counts as met, while a ratio that is not a number does not.
void PrintRatioGoal(const std::string &what, double ratio, double bound) {
    std::printf("%-58s %8.2f  <= %5.2f  %s\n", what.c_str(), ratio, bound,
                ratio <= bound ? "met" : "NOT met");
}

// A plan-only print of every frame number curvix-render takes (a hundred
// thousand for --quick), the canvas and every name, beside the same print of
// one frame: its memory must not grow with the frames, which it sets up one
// by one and keeps none of.
void PrintPlanGoal(const SequenceRig &rig) {
    // The range starts at 0, so 10,000,001 frames end at number 10,000,000.
    const int64_t frames = rig.width > 1000 ? 10'000'001 : 100'000;
    // Both prints use the same command apart from the range, which is 0-0 for one frame, so a
    // difference between them comes from the frames.
    const auto plan = [&](int64_t count) {
        return RunChild({CURVIX_RENDER_PATH, "in.0001.png", "plan.%07d.png", "--frames",
                         "0-" + std::to_string(count - 1), "--fps", kFps, "--amount", kAmount,
                         "--print-canvas", "--print-frames"},
                        rig.dir);
    };
    const ChildRun one = plan(1), all = plan(frames);
    if (!one.ok || !all.ok) {
        std::printf("\nthe plan-only prints failed; no plan figures\n");
        return;
    }
    std::printf("\n%-58s %10s\n", "plan-only print (--print-canvas --print-frames)", "");
    std::printf("%-58s %10.1f\n", "  of 1 frame: MiB", MiB(one.peakBytes));
    std::printf("%-58s %10.1f\n", ("  of " + std::to_string(frames) + " frames: MiB").c_str(),
                MiB(all.peakBytes));
    // Subtracting the one-frame run cancels start-up and leaves the cost of the other frames. If
    // one frame takes 0.1 s and 10,000,001 take 10.1 s, that is 1 microsecond a frame.
    std::printf("%-58s %10.2f\n", "  a frame planned and named: microseconds",
                (all.seconds - one.seconds) * 1e6 / double(frames - 1));
    // The bound lets the long plan peak at most 5 percent above the short one.
    PrintRatioGoal("plan of " + std::to_string(frames) + " frames: peak / a frame's plan",
                   double(all.peakBytes) / double(one.peakBytes), 1.05);
}

}  // namespace

// The reason is written through why on each failure, so it must not be null. Returning early drops
// the rig, and its destructor removes the folder if it was already made.
std::shared_ptr<SequenceRig> MakeSequenceRig(bool quick, std::string *why) {
    auto rig = std::make_shared<SequenceRig>();
    rig->width = quick ? 480 : 3840;
    rig->height = quick ? 270 : 2160;
    rig->frames = quick ? 3 : 24;
    std::string pattern = (std::filesystem::temp_directory_path() / "curvix-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs a writable string,
    // and the name is copied into the rig only after success.
    if (!mkdtemp(pattern.data())) {
        *why = "no folder for the sequence";
        return nullptr;
    }
    rig->dir = pattern;
    const std::string size = std::to_string(rig->width) + "x" + std::to_string(rig->height);
    // ffmpeg numbers its output from 1, which gives the in.0001.png onwards that the later
    // commands read.
    const ChildRun made = RunChild({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "testsrc2=size=" + size + ":rate=24", "-frames:v",
                                    std::to_string(rig->frames), "in.%04d.png"},
                                   rig->dir);
    if (!made.ok) {
        *why = "ffmpeg could not make the input frames (is it installed?)";
        return nullptr;
    }
    // Checked here so that a missing program is reported before any timing begins.
    if (access(CURVIX_RENDER_PATH, X_OK) != 0) {
        *why = std::string("no curvix-render at ") + CURVIX_RENDER_PATH;
        return nullptr;
    }
    return rig;
}

void RegisterSequence(Figures &figures, const std::shared_ptr<SequenceRig> &rig) {
    // Builds the timing function for one command. It keeps its own copy of the name and the
    // arguments, since it runs long after this function has returned.
    const auto child = [rig](const std::string &name, std::vector<std::string> args) {
        return [rig, name, args](benchmark::State &state) {
            for (auto _ : state) {
                const ChildRun run = RunChild(args, rig->dir);
                if (!run.ok) {
                    state.SkipWithError((args[0] + " failed").c_str());
                    return;
                }
                // The first successful run creates the entry at zero, and later ones can only
                // raise it. A figure with no successful run has no entry.
                int64_t &peak = rig->peakBytes[name];
                peak = std::max(peak, run.peakBytes);
            }
        };
    };
    figures.Add(CurvixName(*rig), 0, 0, child(CurvixName(*rig), CurvixSequence(*rig)));
    figures.Add(FfmpegName(*rig), 0, 0, child(FfmpegName(*rig), FfmpegSequence()));
}

void PrintSequenceGoals(const Medians &medians, SequenceRig &rig) {
    // Start-up: the tool on a picture of 16 x 16, whose pixels weigh nothing
    // beside the libraries it loads.
    const ChildRun tiny = RunChild({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                    "-i", "testsrc2=size=16x16", "-frames:v", "1", "tiny.png"},
                                   rig.dir);
    // Reads the tiny.png written by the run just above, so the two cannot change places.
    const ChildRun start = RunChild({CURVIX_RENDER_PATH, "tiny.png", "tiny-out.png"}, rig.dir);
    // One frame, bent as the sequence's last frame is.
    const ChildRun one = RunChild(
        {CURVIX_RENDER_PATH, "in.0001.png", "one.png", "--amount", "100", "--report", "one.json"},
        rig.dir);
    // The sequence under a budget that holds a few frames, not a core's worth.
    const int tightMiB = rig.width > 1000 ? 512 : 16;
    const std::string tight = std::to_string(tightMiB) + "M";
    // The report is renamed before the budget is appended, while its name is still the last
    // element. A separate report also keeps sequence.json from the timed runs intact for the
    // default figures below.
    std::vector<std::string> budgeted = CurvixSequence(rig);
    budgeted.back() = "budgeted.json";
    budgeted.insert(budgeted.end(), {"--memory-budget", tight});
    const ChildRun underBudget = RunChild(budgeted, rig.dir);
    // The start-up peak is subtracted in the memory goals below, so a failed run would make their
    // ratios meaningless.
    if (!tiny.ok || !start.ok || !one.ok || !underBudget.ok) {
        std::printf("\nthe memory runs failed; no memory figures\n");
        return;
    }
    const std::string dir = rig.dir + "/";
    // The size of the bent frame is taken from the tool's own report.
    const double outPixels =
        ReportNumber(dir + "one.json", "width") * ReportNumber(dir + "one.json", "height");
    // Four bytes a pixel for input and output together. The input of 3840 x 2160 alone is
    // 33,177,600 bytes, or 31.6 MiB.
    const double pixelBytes = (double(rig.width) * rig.height + outPixels) * 4.0;

    std::printf("\n%-58s %10s\n", "peak memory (getrusage of the child)", "MiB");
    std::printf("%-58s %10.1f\n", "curvix-render start-up (a 16 x 16 picture)",
                MiB(start.peakBytes));
    std::printf("%-58s %10.1f\n", "curvix-render, one frame, 8-bit, Amount 100",
                MiB(one.peakBytes));
    std::printf("%-58s %10.1f\n", "  its input and output pixels", pixelBytes / double(1 << 20));
    for (const auto &[name, bytes] : rig.peakBytes) {
        std::printf("%-58s %10.1f\n", name.c_str(), MiB(bytes));
    }
    std::printf("%-58s %10.1f\n", ("curvix-render sequence, --memory-budget " + tight).c_str(),
                MiB(underBudget.peakBytes));
    const double budgetedInFlight = ReportNumber(dir + "budgeted.json", "frames_in_flight");
    const double defaultInFlight = ReportNumber(dir + "sequence.json", "frames_in_flight");
    const double defaultBudget = ReportNumber(dir + "sequence.json", "memory_budget");
    std::printf("frames in flight: %.0f by default (budget %.1f MiB), %.0f under %s\n",
                defaultInFlight, defaultBudget / double(1 << 20), budgetedInFlight, tight.c_str());

    std::printf("\n%-58s %8s  %8s\n", "goal", "ratio", "bound");
    const auto curvix = medians.find(CurvixName(rig));
    const auto ffmpeg = medians.find(FfmpegName(rig));
    // A figure that was not run has no median, and then its goal is left out. The last test guards
    // the division.
    if (curvix != medians.end() && ffmpeg != medians.end() && ffmpeg->second > 0.0) {
        PrintRatioGoal("sequence " + SequenceLabel(rig) + ": curvix-render / ffmpeg",
                       curvix->second / ffmpeg->second, 1.0);
    }
    // With 45 MiB of pixels, a peak 90 MiB above start-up gives a ratio of 2.
    PrintRatioGoal("one frame: peak above start-up / its pixels' bytes",
                   double(one.peakBytes - start.peakBytes) / pixelBytes, 3.0);
    const auto sequencePeak = rig.peakBytes.find(CurvixName(rig));
    // The test on the budget also rejects the -1 that stands for a missing report or key.
    if (sequencePeak != rig.peakBytes.end() && defaultBudget > 0) {
        PrintRatioGoal("sequence: peak above start-up / default budget",
                       double(sequencePeak->second - start.peakBytes) / defaultBudget, 1.0);
    }
    // Turns MiB into bytes in 64 bits: 512 becomes 536,870,912.
    const double tightBytes = double(int64_t(tightMiB) << 20);
    PrintRatioGoal("sequence: peak above start-up / --memory-budget " + tight,
                   double(underBudget.peakBytes - start.peakBytes) / tightBytes, 1.0);
    PrintPlanGoal(rig);
}

}  // namespace curvix::bench
