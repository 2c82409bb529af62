// How far a run has got, told on stderr: a one-line bar on a terminal, plain
// lines when asked, and nothing at all otherwise, so that logs and pipes
// never see a bar and a quiet run tells nothing but its errors.
//
// A run tells where each frame is (reading, rendering, writing, and how far
// through each, in bands read and written and rows rendered) whenever it
// likes, from any thread; a thread of the progress's own draws what that
// adds up to, at most about ten times a second (a line a second), so that
// telling costs a frame nothing and a terminal is never flooded.
#ifndef CURVIX_CLI_RUN_PROGRESS_H
#define CURVIX_CLI_RUN_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace curvix::cli {

enum class ProgressStyle {
    None,   // nothing
    Bar,    // one line redrawn in place, for a terminal
    Lines,  // a plain line now and then, for a log
};

// None when quiet; Lines when asked for; else Bar when fd is a terminal,
// None when it is not.
ProgressStyle ChosenProgressStyle(bool quiet, bool lines, int fd);

// The drawing: what a line says, and where it goes.
class ProgressLine {
public:
    // label: what each line starts with. fd: where it goes.
    ProgressLine(ProgressStyle style, std::string label, int fd);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // fraction in 0 ... 1. Draws now, whatever was drawn last; the caller
    // keeps the pace.
    void Draw(double fraction, const std::string &detail);
    // A bar's line cleared, so that what follows starts on a clean one.
    void Clear();
    ProgressStyle style() const { return style_; }

    // The text of one line, without the control characters: "label [###---]
    // 37%  detail", fitted to `columns` (0: no limit).
    static std::string Text(const std::string &label, double fraction, const std::string &detail,
                            int columns, bool bar);

private:
    ProgressStyle style_;
    std::string label_;
    int fd_;
    bool drawn_ = false;
};

// Where a frame is.
enum class FramePhase { Waiting, Reading, Rendering, Writing, Written };

// A run of `frames` frames, told on a ProgressLine.
class RunProgress {
public:
    // rowsRendered: the host's count of rows iterated, which grows while a
    // frame renders. outputs: each frame's file, named while a lone frame is
    // read and written.
    RunProgress(ProgressStyle style, int fd, std::vector<std::string> outputs,
                const std::atomic<int64_t> &rowsRendered);
    ~RunProgress();  // stops drawing and clears the line
    RunProgress(const RunProgress &) = delete;
    RunProgress &operator=(const RunProgress &) = delete;

    // Frame i is reading its layer, `done` of `total` bands in.
    void Reading(size_t i, int64_t done = 0, int64_t total = 1);
    // Frame i renders an output of `rows` rows.
    void Rendering(size_t i, int rows);
    // Frame i is writing (and reading back) its file, `done` of `total` in.
    void Writing(size_t i, int64_t done = 0, int64_t total = 1);
    void Written(size_t i);
    // Stops drawing and clears the line: the run is done, or it failed.
    void Finish();

    // How much of the run is done, 0 ... 1, and what the line says beside it.
    double Fraction() const;
    std::string Detail() const;

private:
    struct Frame {
        FramePhase phase = FramePhase::Waiting;
        double within = 0.0;  // of the phase, 0 ... 1
        int64_t rowsAtStart = 0;
        int rows = 1;
    };
    double FractionLocked() const;
    void Tick();

    ProgressLine line_;
    std::vector<std::string> outputs_;
    const std::atomic<int64_t> &rowsRendered_;
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
    std::set<size_t> active_;  // frames under way
    size_t written_ = 0;
    double shown_ = 0.0;  // never goes back
    bool stop_ = false;
    std::condition_variable wake_;
    std::thread ticker_;
};

}  // namespace curvix::cli

#endif
