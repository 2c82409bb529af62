// A one-line progress bar on stderr, only when stderr is a terminal, so that
// logs and pipes never see it.
#ifndef CURVIX_CLI_RUN_PROGRESS_H
#define CURVIX_CLI_RUN_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace curvix::cli {

bool StderrIsTerminal();

class ProgressBar {
public:
    // A disabled bar draws nothing and costs nothing.
    ProgressBar(bool enabled, std::string label, std::FILE *out = stderr);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // fraction in 0 ... 1; may be called from any thread. Redraws a few
    // times a second, and always on reaching 1 or a new detail.
    void Set(double fraction, const std::string &detail = "");
    // Clears the line, so that what follows starts on a clean one.
    void Clear();

    bool enabled() const { return enabled_; }

private:
    void Draw(double fraction, const std::string &detail);

    bool enabled_;
    std::string label_;
    std::FILE *out_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::string lastDetail_;
    bool drawn_ = false;
};

}  // namespace curvix::cli

#endif
