/*
 * Shows how far a run has come, as a bar redrawn in place on a terminal or as lines in a log. The
 * threads that handle frames report phases to RunProgress, which records them under one mutex and
 * draws nothing itself at that point. A ticker thread wakes at a fixed interval, sums the frames
 * into one fraction and has ProgressLine draw it. Finish stops and joins that thread before it
 * touches the line, and the destructor calls it too.
 */
#include "cli/run/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace curvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A frame's share of its own progress: reading the layer, rendering, and
// writing its file, which with the read-back of what was written is the
// longest of the three for large PNGs.
constexpr double kReadShare = 0.2;
constexpr double kRenderShare = 0.3;
// The three shares add up to 1, which is what a written frame counts for; change one and the
// others must follow.
constexpr double kWriteShare = 0.5;

// A terminal is redrawn about ten times a second; a log gets a line a second
// at the most.
constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr auto kLineInterval = std::chrono::seconds(1);

constexpr int kBarCells = 30;
constexpr int kFewestBarCells = 10;

// The whole text, however long; a write cut short by a signal goes on.
void WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to tell it; the run goes on
        done += size_t(n);
    }
}

// Answers 0 when the width is unknown, which Text takes as no limit.
int TerminalColumns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

}  // namespace

// Quiet wins over lines, and without either only a terminal gets anything.
ProgressStyle ChosenProgressStyle(bool quiet, bool lines, int fd) {
    if (quiet) return ProgressStyle::None;
    if (lines) return ProgressStyle::Lines;
    return isatty(fd) == 1 ? ProgressStyle::Bar : ProgressStyle::None;
}

ProgressLine::ProgressLine(ProgressStyle style, std::string label, int fd)
    : style_(style), label_(std::move(label)), fd_(fd) {}

ProgressLine::~ProgressLine() {
    Clear();
}

std::string ProgressLine::Text(const std::string &label, double fraction, const std::string &detail,
                               int columns, bool bar) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Rounded down, so 99.9 percent shows as 99% and 100% appears only at the very end.
    const std::string percent = std::to_string(int(std::floor(fraction * 100.0))) + "%";
    if (!bar) return label + ": " + percent + (detail.empty() ? "" : ", " + detail);
    const auto compose = [&](int cells, const std::string &words) {
        const int filled = int(std::floor(fraction * cells));
        std::string text = label + " [" + std::string(size_t(filled), '#') +
                           std::string(size_t(cells - filled), '-') + "] ";
        // Padded to four characters, the width of "100%", so that the words after it stay in place
        // as the number grows.
        text += std::string(size_t(4 - std::min<size_t>(4, percent.size())), ' ') + percent;
        if (!words.empty()) text += "  " + words;
        return text;
    };
    std::string text = compose(kBarCells, detail);
    // The text must be shorter than the line, not equal to it: the last column stays free so that
    // the cursor does not wrap.
    if (columns <= 0 || int(text.size()) < columns) return text;
    // A narrow terminal: a shorter bar, then fewer words, never a second
    // line, which \r could not take back.
    const int over = int(text.size()) - columns + 1;
    // A text of 70 characters in 60 columns is 11 over, so the bar shrinks from 30 cells to 19 and
    // the text to 59.
    const int cells = std::max(kFewestBarCells, kBarCells - over);
    text = compose(cells, detail);
    if (int(text.size()) < columns) return text;
    // The 3 is for the dots. With 24 characters of detail and a text of 65 in 60 columns, 6 must
    // go and 3 are added, so 15 are kept and the result is 59 long.
    const int room = int(detail.size()) - (int(text.size()) - columns + 1) - 3;
    text = compose(cells, room > 0 ? detail.substr(0, size_t(room)) + "..." : "");
    // Last resort, when the label and the shortest bar alone are too wide.
    if (int(text.size()) >= columns) text.resize(size_t(std::max(0, columns - 1)));
    return text;
}

void ProgressLine::Draw(double fraction, const std::string &detail) {
    switch (style_) {
        case ProgressStyle::None: return;
        case ProgressStyle::Bar:
            // Returns to the line's start and erases it first, or the tail of a longer text would
            // remain. The width is asked for at each draw, so a resized terminal is followed.
            WriteAll(fd_, "\r\033[K" + Text(label_, fraction, detail, TerminalColumns(fd_), true));
            drawn_ = true;
            return;
        case ProgressStyle::Lines:
            WriteAll(fd_, Text(label_, fraction, detail, 0, false) + "\n");
            return;
    }
}

void ProgressLine::Clear() {
    // Erases only a bar that is there, so a second call writes nothing.
    if (style_ == ProgressStyle::Bar && drawn_) {
        WriteAll(fd_, "\r\033[K");
        drawn_ = false;
    }
}

RunProgress::RunProgress(ProgressStyle style, int fd, std::vector<std::string> outputs,
                         const std::atomic<int64_t> &rowsRendered)
    : line_(style, "curvix-render", fd),
      outputs_(std::move(outputs)),
      rowsRendered_(rowsRendered),
      frames_(outputs_.size()) {
    // Started in the body, when all members are constructed, because the thread uses them at once.
    // Without a style there is no thread, but reports are still recorded.
    if (style != ProgressStyle::None) ticker_ = std::thread([this] { Tick(); });
}

RunProgress::~RunProgress() {
    Finish();
}

void RunProgress::Reading(size_t i, int64_t done, int64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_.insert(i);
    frames_[i].phase = FramePhase::Reading;
    // An unknown or zero total counts as no progress instead of dividing by zero.
    frames_[i].within = total > 0 ? double(done) / double(total) : 0.0;
}

void RunProgress::Rendering(size_t i, int rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_.insert(i);
    frames_[i].phase = FramePhase::Rendering;
    frames_[i].within = 0.0;
    // The counter runs on over the whole run, so the frame remembers where it stood. If it was
    // 1000 at the start and is 1270 now, a frame of 540 rows is half rendered.
    frames_[i].rowsAtStart = rowsRendered_.load(std::memory_order_relaxed);
    frames_[i].rows = std::max(1, rows);
}

void RunProgress::Writing(size_t i, int64_t done, int64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_.insert(i);
    frames_[i].phase = FramePhase::Writing;
    frames_[i].within = total > 0 ? double(done) / double(total) : 0.0;
}

void RunProgress::Written(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated call must not count the frame twice. No other phase may be reported for it
    // afterwards, since that would make it active again on top of its place in written_.
    if (frames_[i].phase == FramePhase::Written) return;
    frames_[i].phase = FramePhase::Written;
    active_.erase(i);
    ++written_;
}

// The caller holds mutex_. Only active frames are visited, so the cost follows the frames under
// way and not the sequence's length. With 4 frames, one written and one half rendered, the sum is
// 1 + 0.2 + 0.15, and the fraction 0.3375.
double RunProgress::FractionLocked() const {
    double sum = double(written_);
    const int64_t rows = rowsRendered_.load(std::memory_order_relaxed);
    for (size_t i : active_) {
        const Frame &f = frames_[i];
        const double within = std::clamp(f.within, 0.0, 1.0);
        switch (f.phase) {
            case FramePhase::Waiting:
            case FramePhase::Written: break;
            case FramePhase::Reading: sum += kReadShare * within; break;
            case FramePhase::Rendering: {
                // Rows of every render on the host's threads: renders take
                // them one at a time, so these are this frame's, nearly.
                const double rendered =
                    std::clamp(double(rows - f.rowsAtStart) / double(f.rows), 0.0, 0.99);
                sum += kReadShare + kRenderShare * rendered;
                break;
            }
            case FramePhase::Writing:
                // Held below its full share, so that a frame counts as whole only once Written has
                // been called.
                sum += kReadShare + kRenderShare + kWriteShare * std::min(within, 0.99);
                break;
        }
    }
    // A run without frames is complete from the start.
    return frames_.empty() ? 1.0 : std::min(1.0, sum / double(frames_.size()));
}

double RunProgress::Fraction() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return FractionLocked();
}

std::string RunProgress::Detail() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A single frame is described by its phase, a sequence by its count of written files.
    if (frames_.size() != 1) {
        return std::to_string(written_) + " of " + std::to_string(frames_.size()) +
               " frames written";
    }
    switch (frames_[0].phase) {
        case FramePhase::Waiting: return "";
        case FramePhase::Reading: return "reading";
        case FramePhase::Rendering: return "rendering";
        case FramePhase::Writing: return "writing " + outputs_[0];
        case FramePhase::Written: return "written";
    }
    return "";
}

void RunProgress::Tick() {
    const bool bar = line_.style() == ProgressStyle::Bar;
    const auto interval = bar ? Clock::duration(kBarInterval) : Clock::duration(kLineInterval);
    std::string last;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Waits before the first draw, so a run shorter than one interval gets nothing from this
        // thread. The stop flag is the wait's condition, so Finish ends it at once.
        if (wake_.wait_for(lock, interval, [this] { return stop_; })) return;
        // Keeps the highest fraction so far, so the display never moves backwards.
        shown_ = std::max(shown_, FractionLocked());
        const double fraction = shown_;
        // Detail takes the same mutex, so holding it here would deadlock; a slow terminal also
        // does not hold up the threads that report.
        lock.unlock();
        const std::string detail = Detail();
        // A line only when it says something new.
        const std::string text = ProgressLine::Text("", fraction, detail, 0, false);
        if (text != last) {
            line_.Draw(fraction, detail);
            last = text;
        }
        lock.lock();
    }
}

void RunProgress::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call, such as the destructor's after an explicit Finish, has nothing left to
        // do.
        if (stop_) return;
        stop_ = true;
    }
    wake_.notify_all();
    // Joined without holding mutex_, which the ticker needs in order to wake and leave. From here
    // on this thread alone uses line_.
    if (ticker_.joinable()) ticker_.join();
    // A log is told the end; a terminal's line is left clean for the summary.
    bool whole = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        whole = written_ == frames_.size();
    }
    // A run that stopped early gets no closing 100% line.
    if (line_.style() == ProgressStyle::Lines && whole) line_.Draw(1.0, Detail());
    line_.Clear();
}

}  // namespace curvix::cli
