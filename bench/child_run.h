// A program run as a child of the benchmark through curvix_peak_memory:
// timed whole, its peak resident memory taken from the system's account of
// the child, its output thrown away.
#ifndef CURVIX_BENCH_CHILD_RUN_H
#define CURVIX_BENCH_CHILD_RUN_H

#include <cstdint>
#include <string>
#include <vector>

namespace curvix::bench {

struct ChildRun {
    bool ok = false;
    double seconds = 0.0;
    int64_t peakBytes = 0;  // the child's largest resident set
};

// args[0] found on PATH, run in dir; stdout and stderr to /dev/null.
ChildRun RunChild(const std::vector<std::string> &args, const std::string &dir);

double MiB(int64_t bytes);

}  // namespace curvix::bench

#endif
