// The host's own record of what a module asked of it, in order.
//
// Tests read it to assert the order and the counts of host calls. Calls that
// run per pixel (sampling, the iteration's pixel function) are counted, not
// logged, so that the ledger never slows a render down.
#ifndef CURVIX_REFHOST_LEDGER_H
#define CURVIX_REFHOST_LEDGER_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/effect_api.h"

namespace refhost {

// One host call. What goes into `text` and `args` per call:
//   "MainEntry"         args {cmd}, as the command is sent
//   "MainEntry returned" args {cmd}                       result: the module's answer
//   "AcquireSuite"      text suite name, args {version}   result: the host's answer
//   "ReleaseSuite"      text suite name, args {version}
//   "PF_GetPixelFormat" args {tag reported}               (no tag written: args empty)
//   "add_param"         text name, args {index, id, type}
//   "checkout_param"    args {index, what_time, time_step, time_scale}
//   "checkin_param"     args {index}
//   "sprintf"           text the formatted result (as stored)
//   "sqrt"              value the argument
//   "copy"              args {src width, src height, dst width, dst height}
//   "iterate"           text suite name,
//                       args {left, top, right, bottom, progress_base, progress_final}
//   "abort", "progress" args {current, total} for progress
//   "area_sample"       args {x_radius, y_radius, area} of the widest box (by area)
//                       of the call's samples; once, as the call ends, if it sampled
// `note` explains a refusal by the host (a fault switch, a bad argument); on
// a successful "iterate" or "copy" of a render whose front keeps only a part
// of the output, it is KeptNote's "kept left,top,right,bottom", the output
// pixels the host filled (RenderRequest::kept). The entries are otherwise
// those of a render of the whole output: the module asks the same. Only
// what the host counts shrinks with what it fills: the samples, the rows a
// watch sees, and the widest box, which is the widest of the pixels filled.
struct LedgerEntry {
    LedgerEntry() = default;
    explicit LedgerEntry(std::string callName, std::string textArg = {},
                         std::vector<int64_t> numbers = {})
        : call(std::move(callName)), text(std::move(textArg)), args(std::move(numbers)) {}

    std::string call;
    std::string text;
    std::vector<int64_t> args;
    double value = 0.0;
    PF_Err result = PF_Err_NONE;
    std::string note;
    uint64_t callId = 0;  // which MainEntry call it happened in; 0 when none

    std::string Describe() const;
};

class Ledger {
public:
    void Append(LedgerEntry entry);
    void Clear();

    std::vector<LedgerEntry> Entries() const;
    // Only the entries of one call name, in order.
    std::vector<LedgerEntry> Entries(std::string_view call) const;
    // Call names in order; handy for EXPECT_THAT(..., ElementsAre(...)).
    std::vector<std::string> Calls() const;
    size_t Count(std::string_view call) const;
    size_t Count(std::string_view call, std::string_view text) const;
    // One entry per line, for failure messages.
    std::string Dump() const;

private:
    mutable std::mutex mutex_;
    std::vector<LedgerEntry> entries_;
};

}  // namespace refhost

#endif
