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

std::string ShortAxisName(int bits, int threads) {
    return "effect/sharp_short_axis/" + BitsLabel(bits) + "/high/" + ThreadsLabel(threads);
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

namespace {

std::string EffectName(const char *style, int bits, bool high, int threads) {
    return std::string("effect/") + style + "/" + BitsLabel(bits) + "/" +
           (high ? "high" : "draft") + "/" + ThreadsLabel(threads);
}

// numerator / denominator against an upper (atMost) or a lower bound.
void PrintGoal(const Medians &medians, const std::string &what, const std::string &numerator,
               const std::string &denominator, double bound, bool atMost) {
    const double *n = Find(medians, numerator);
    const double *d = Find(medians, denominator);
    if (!n || !d || *d <= 0.0) return;
    const double ratio = *n / *d;
    const bool met = atMost ? ratio <= bound : ratio >= bound;
    std::printf("%-58s %8.2f  %s %5.2f  %s\n", what.c_str(), ratio, atMost ? "<=" : ">=", bound,
                met ? "met" : "NOT met");
}

}  // namespace

void PrintGoals(const Medians &medians, int allCores) {
    const char *const styles[] = {"bend", "wavelin", "sharp", "boxer"};
    std::printf("\n%-58s %8s  %8s\n", "goal", "ratio", "bound");
    // OpenCV's whole job with its map built in the timed region: at high
    // quality within 1.3 times it, in draft within 0.8 times it.
    for (int threads : {1, allCores}) {
        PrintGoal(medians, "bend 8bit high / OpenCV (map timed), " + ThreadsLabel(threads),
                  EffectName("bend", 8, true, threads), OpenCvTimedName(8, threads), 1.3, true);
        PrintGoal(medians, "bend 8bit draft / OpenCV (map timed), " + ThreadsLabel(threads),
                  EffectName("bend", 8, false, threads), OpenCvTimedName(8, threads), 0.8, true);
    }
    for (const char *style : styles) {
        for (int bits : {8, 16}) {
            PrintGoal(
                medians, std::string(style) + " " + BitsLabel(bits) + " high / draft, threads=1",
                EffectName(style, bits, true, 1), EffectName(style, bits, false, 1), 1.5, true);
        }
    }
    for (const char *style : styles) {
        for (int bits : {8, 16}) {
            for (bool high : {true, false}) {
                PrintGoal(medians,
                          std::string(style) + " " + BitsLabel(bits) + " " +
                              (high ? "high" : "draft") + ", threads=1 / " + ThreadsLabel(allCores),
                          EffectName(style, bits, high, 1), EffectName(style, bits, high, allCores),
                          9.0, false);
            }
        }
    }
    // Earlier rounds' goals, kept so that a regression there shows.
    PrintGoal(medians, "bend 8bit high / memcpy, threads=1", EffectName("bend", 8, true, 1),
              MemcpyName(8), 15.0, true);
    for (const char *style : styles) {
        for (bool high : {true, false}) {
            PrintGoal(
                medians,
                std::string(style) + " 16bit / 8bit, " + (high ? "high" : "draft") + ", threads=1",
                EffectName(style, 16, high, 1), EffectName(style, 8, high, 1), 1.3, true);
        }
    }
    // A box of 291 pixels costs what one of 2 does: the host reads it from its
    // running-sum table, which this render builds, at the cost of a sample
    // that does not grow with the box.
    for (int threads : {1, allCores}) {
        for (int bits : {8, 16}) {
            PrintGoal(medians,
                      "sharp " + BitsLabel(bits) + " high, 291 px box / 2 px box, " +
                          ThreadsLabel(threads),
                      ShortAxisName(bits, threads), EffectName("sharp", bits, true, threads), 1.5,
                      true);
        }
    }
    // "The same": a cost that grew with the layer would make this ratio
    // hundreds of thousands; the bound leaves room for the clock's noise on
    // a call of a few microseconds.
    PrintGoal(medians, "frame set-up 30000x30000 / 64x64", "frame_setup/30000x30000",
              "frame_setup/64x64", 1.5, true);
}

}  // namespace curvix::bench
