/*
 * Finds how much memory the process may use and derives two budgets from it: the pixels one world
 * may have and the bytes a sequence's frames may hold together. MachineMemory starts from physical
 * memory and lowers it by each limit that is tighter, keeping the words that name the deciding
 * limit, so that CheckWithinBudget can tell the user where the number came from. A value given as
 * an option replaces the measurement.
 */
#include "cli/run/pixel_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>

#include "cli/cli_error.h"

namespace curvix::cli {
namespace {

// Counts in units of 2^30 bytes: 8053063680 bytes read as 7.5 GiB.
std::string Gibibytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(int64_t(1) << 30));
    return text;
}

// This process's address space and data so far, from /proc/self/statm.
void CurrentUse(int64_t &addressSpace, int64_t &data) {
    addressSpace = data = 0;
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
    if (statm >> size >> resident >> shared >> text >> lib >> dataPages) {
        const int64_t page = sysconf(_SC_PAGESIZE);
        addressSpace = size * page;
        data = dataPages * page;
    }
}

// cgroup v2's limit of this process's group, if it has one.
std::optional<int64_t> GroupLimit() {
    std::ifstream group("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(group, line)) {
        // The version 2 entry starts with "0::", so "0::/work" gives the path /work. Without such
        // an entry the path stays empty and no group limit applies.
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    }
    if (path.empty()) return std::nullopt;
    std::ifstream max("/sys/fs/cgroup" + path + "/memory.max");
    int64_t bytes = 0;
    if (max >> bytes && bytes > 0) return bytes;  // "max" reads as no number
    return std::nullopt;
}

}  // namespace

UsableMemory MachineMemory() {
    int64_t usable = int64_t(sysconf(_SC_PHYS_PAGES)) * int64_t(sysconf(_SC_PAGESIZE));
    std::string source = "this machine's " + Gibibytes(usable) + " of memory";
    // A limit already used up counts as 0. On a tie the earlier source keeps its place.
    const auto lower = [&](int64_t bytes, const std::string &what) {
        bytes = std::max<int64_t>(bytes, 0);
        if (bytes < usable) {
            usable = bytes;
            source = what;
        }
    };
    if (std::optional<int64_t> group = GroupLimit()) {
        lower(*group, "the control group's " + Gibibytes(*group) + " of memory");
    }
    int64_t addressSpace = 0, data = 0;
    // The two limits below bound the process's whole use, so what it holds already is taken off
    // them. If the use cannot be read it counts as 0.
    CurrentUse(addressSpace, data);
    struct rlimit limit {};
    // An unlimited value must be skipped: cast to int64_t it would turn negative and leave no
    // memory at all.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const int64_t left = int64_t(limit.rlim_cur) - addressSpace;
        lower(left, "the " + Gibibytes(left) + " left under the address-space limit");
    }
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const int64_t left = int64_t(limit.rlim_cur) - data;
        lower(left, "the " + Gibibytes(left) + " left under the data-size limit");
    }
    return {usable, source};
}

PixelBudget MachinePixelBudget() {
    const UsableMemory memory = MachineMemory();
    PixelBudget budget;
    // At 48 bytes a pixel, 7.5 GiB gives 167772160 pixels. The budget is at least one pixel, even
    // with no memory left.
    budget.pixels = std::max<int64_t>(1, memory.bytes / kBytesPerBudgetPixel);
    budget.source = "what " + memory.source + " holds";
    return budget;
}

PixelBudget ChosenPixelBudget(std::optional<int64_t> fromOption) {
    if (fromOption) return {*fromOption, "set by --pixel-budget"};
    return MachinePixelBudget();
}

MemoryBudget ChosenMemoryBudget(std::optional<int64_t> fromOption) {
    if (fromOption) return {*fromOption};
    // The share applies to the measured memory alone; an option's bytes are taken whole.
    return {int64_t(double(MachineMemory().bytes) * kFramesMemoryShare)};
}

void CheckWithinBudget(const std::string &what, int64_t width, int64_t height,
                       const PixelBudget &budget) {
    // A size equal to the budget passes: 100 pixels allow 10 x 10 but not 10 x 11.
    if (width * height <= budget.pixels) return;
    ThrowFailure(what + " is " + std::to_string(width) + " x " + std::to_string(height) + " = " +
                 std::to_string(width * height) + " pixels, beyond the host's budget of " +
                 std::to_string(budget.pixels) + " pixels (" + budget.source +
                 "); raise it with --pixel-budget N");
}

}  // namespace curvix::cli
