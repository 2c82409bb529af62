#include "bench/figures.h"

#include <cstdio>

namespace curvix::bench {

std::string ThreadsLabel(int threads) {
    return "threads=" + std::to_string(threads);
}

std::string BitsLabel(int bits) {
    return std::to_string(bits) + "bit";
}

std::string MemcpyName(int bits) {
    return "limit/memcpy/" + BitsLabel(bits);
}

std::string OpenCvTimedName(int bits, int threads) {
    return "peer/opencv_remap/map_timed/" + BitsLabel(bits) + "/" + ThreadsLabel(threads);
}

void Figures::Add(const std::string &name, int bits, int threads, Body body) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    figures_.push_back({name, bits, threads});
}

void MedianReporter::ReportRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        if (run.error_occurred) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (median || single)
            medians_[run.run_name.function_name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
}

namespace {

const double *Find(const Medians &medians, const std::string &name) {
    auto it = medians.find(name);
    return it == medians.end() ? nullptr : &it->second;
}

void PrintRatio(const double *value, const double *reference) {
    if (value && reference && *reference > 0.0)
        std::printf(" %10.2f", *value / *reference);
    else
        std::printf(" %10s", "-");
}

}  // namespace

void PrintTable(const std::vector<Figure> &figures, const Medians &medians) {
    size_t width = 6;
    for (const Figure &f : figures) width = f.name.size() > width ? f.name.size() : width;
    std::printf("\n%-*s %12s %10s %10s\n", int(width), "figure", "median ms", "x memcpy",
                "x OpenCV");
    for (const Figure &f : figures) {
        const double *value = Find(medians, f.name);
        if (!value) continue;  // filtered out of this run
        std::printf("%-*s %12.3f", int(width), f.name.c_str(), *value * 1e3);
        PrintRatio(value, f.bits ? Find(medians, MemcpyName(f.bits)) : nullptr);
        PrintRatio(value, f.bits && f.threads ? Find(medians, OpenCvTimedName(f.bits, f.threads))
                                              : nullptr);
        std::printf("\n");
    }
}

}  // namespace curvix::bench
