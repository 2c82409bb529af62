// How many pixels the host agrees to give one world: as many as this
// machine's memory holds for a render, or what --pixel-budget says.
#ifndef CURVIX_CLI_RUN_PIXEL_BUDGET_H
#define CURVIX_CLI_RUN_PIXEL_BUDGET_H

#include <cstdint>
#include <optional>
#include <string>

namespace curvix::cli {

// A render holds its layer and its output world, 16 bytes a pixel each at
// float depth, and the image library's buffers besides; this much memory per
// pixel of the larger world leaves room for all of them.
inline constexpr int64_t kBytesPerBudgetPixel = 48;

struct PixelBudget {
    int64_t pixels = 0;
    std::string source;  // why that many, e.g. "what this machine's 7.6 GiB of memory holds"
};

// The memory this process may use: physical memory, less where the control
// group, the address-space limit or the data limit allow less.
struct UsableMemory {
    int64_t bytes = 0;
    std::string source;  // e.g. "this machine's 7.6 GiB of memory"
};
UsableMemory MachineMemory();

PixelBudget MachinePixelBudget();
PixelBudget ChosenPixelBudget(std::optional<int64_t> fromOption);

// The memory the frames of a sequence may hold at once, beyond the tool's
// own: by default this share of the memory the process may use, the rest
// being left to the system and to everything else the machine runs.
inline constexpr double kFramesMemoryShare = 0.5;

struct MemoryBudget {
    int64_t bytes = 0;
};
MemoryBudget ChosenMemoryBudget(std::optional<int64_t> fromOption);

// Throws CliError (failure) when what (e.g. "INPUT 'a.png'") at width x
// height is beyond the budget, saying by how much and how to raise it.
void CheckWithinBudget(const std::string &what, int64_t width, int64_t height,
                       const PixelBudget &budget);

}  // namespace curvix::cli

#endif
