#include "cli/run/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace curvix::cli {

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

ProgressBar::ProgressBar(bool enabled, std::string label, std::FILE *out)
    : enabled_(enabled), label_(std::move(label)), out_(out) {}

ProgressBar::~ProgressBar() {
    Clear();
}

void ProgressBar::Set(double fraction, const std::string &detail) {
    if (!enabled_) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    // A few redraws a second; a new phase sooner, so that a long write is
    // shown as one even after a quick render.
    const auto wait =
        detail == lastDetail_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(25);
    if (drawn_ && fraction < 1.0 && now - lastDraw_ < wait) return;
    lastDraw_ = now;
    lastDetail_ = detail;
    Draw(fraction, detail);
}

void ProgressBar::Draw(double fraction, const std::string &detail) {
    constexpr int kCells = 30;
    int filled = int(std::floor(fraction * kCells));
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kCells - filled), '-');
    std::fprintf(out_, "\r\033[K%s [%s] %3d%%%s%s", label_.c_str(), bar.c_str(),
                 int(std::floor(fraction * 100.0)), detail.empty() ? "" : "  ", detail.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressBar::Clear() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) {
        std::fprintf(out_, "\r\033[K");
        std::fflush(out_);
        drawn_ = false;
    }
}

}  // namespace curvix::cli
