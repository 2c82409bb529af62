// A PNG sequence through curvix-render beside the same frames through
// ffmpeg, PNG to PNG with no filter: each a child process, timed whole, its
// peak memory taken from the system's account of the child (getrusage), in
// the same run as every other figure.
#ifndef CURVIX_BENCH_SEQUENCE_H
#define CURVIX_BENCH_SEQUENCE_H

#include <memory>
#include <string>

#include "bench/figures.h"

namespace curvix::bench {

struct SequenceRig;

// Makes the input frames with ffmpeg's testsrc2 in a folder of its own
// (removed with the rig): 24 frames of 3840 x 2160, or 3 small ones for
// --quick. Null, and why, when ffmpeg or curvix-render is missing.
std::shared_ptr<SequenceRig> MakeSequenceRig(bool quick, std::string *why);

void RegisterSequence(Figures &figures, const std::shared_ptr<SequenceRig> &rig);

// The memory runs (one frame, start-up, a sequence under a tight budget),
// the peaks of every run, and the goals on time and memory.
void PrintSequenceGoals(const Medians &medians, SequenceRig &rig);

}  // namespace curvix::bench

#endif
