// The figures of one benchmark run: each registered with Google Benchmark and
// remembered with what its ratios are taken against.
#ifndef CURVIX_BENCH_FIGURES_H
#define CURVIX_BENCH_FIGURES_H

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace curvix::bench {

// Figures that have no pixel depth or thread count (frame set-up) use 0.
struct Figure {
    std::string name;
    int bits = 0;
    int threads = 0;
};

std::string ThreadsLabel(int threads);  // "threads=1"
std::string BitsLabel(int bits);        // "8bit"

// The names of the two figures every other is measured against.
std::string MemcpyName(int bits);
std::string OpenCvTimedName(int bits, int threads);
// Sharp at high quality on the short axis, whose boxes are 291 x 0.5 pixels.
std::string ShortAxisName(int bits, int threads);

class Figures {
public:
    using Body = std::function<void(benchmark::State &)>;

    // Registers the benchmark in wall-clock time: most figures run on several
    // threads, and their CPU time is not what a user waits for.
    void Add(const std::string &name, int bits, int threads, Body body);

    const std::vector<Figure> &all() const { return figures_; }

private:
    std::vector<Figure> figures_;
};

// Medians in seconds by figure name, as the run reported them.
using Medians = std::map<std::string, double>;

// A console reporter that also keeps each figure's median: the aggregate when
// the run repeats, the single measurement when it does not.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    const Medians &medians() const { return medians_; }

private:
    Medians medians_;
};

// The table of medians, each with its ratio to memcpy (same depth) and to the
// OpenCV peer with the map built in the timed region (same depth and threads).
void PrintTable(const std::vector<Figure> &figures, const Medians &medians);

// The ratios the effect is held to, each with its bound and whether this run
// meets it. Figures missing from the run (filtered out) are skipped.
void PrintGoals(const Medians &medians, int allCores);

}  // namespace curvix::bench

#endif
