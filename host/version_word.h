// The host's packed version word (my_version): major from bit 19 up, then
// four bits of minor, four of bug fix, two of stage and nine of build. The
// effect packs its version this way and every front that shows it unpacks it
// the same way.
#ifndef CURVIX_HOST_VERSION_WORD_H
#define CURVIX_HOST_VERSION_WORD_H

#include <cstdint>

namespace curvix {

constexpr uint32_t PackVersionWord(int major, int minor, int bug, int stage, int build) {
    return (uint32_t(major) << 19) | (uint32_t(minor) << 15) | (uint32_t(bug) << 11) |
           (uint32_t(stage) << 9) | uint32_t(build);
}

constexpr int VersionWordMajor(uint32_t word) {
    return int(word >> 19);
}

constexpr int VersionWordMinor(uint32_t word) {
    return int((word >> 15) & 0xF);
}

}  // namespace curvix

#endif
