// Who the effect is. Every name, version and flag word the host learns about
// the effect comes from here: the registration call, global set-up, the about
// text and the property resource's bytes are all built from these constants.
#ifndef CURVIX_ENTRY_EFFECT_IDENTITY_H
#define CURVIX_ENTRY_EFFECT_IDENTITY_H

#include <cstdint>

#include "host/effect_api.h"
#include "host/version_word.h"

namespace curvix::identity {

inline constexpr const char kDisplayName[] = "QV Curvix";
inline constexpr const char kMatchName[] = "QV Curvix";
inline constexpr const char kCategory[] =
    "$$$/MediaCore/FiltersAndEffects/Category/Distort=Distort";
inline constexpr const char kEntryPointName[] = "MainEntry";
inline constexpr const char kSupportUrl[] = "https://curvix.example.org/support";

// About box.
inline constexpr const char kAboutFormat[] = "%s\r%s, v%d.%d  (%s)\r%s%s";
inline constexpr const char kProduct[] = "Velmora 1.9.1";
inline constexpr const char kPlatform[] = "Win x64";
inline constexpr const char kDescription[] =
    "Curvix bends a layer along the axis from Base to Top. Free to use and share."
    "\r\rBends layer in a slant like manner.";

// The effect's version, packed the way the host reads my_version.
inline constexpr int kMajorVersion = 1;
inline constexpr int kMinorVersion = 6;
inline constexpr int kBugVersion = 0;
inline constexpr int kStageRelease = 3;
inline constexpr int kBuildVersion = 0;
inline constexpr uint32_t kPackedVersion =
    PackVersionWord(kMajorVersion, kMinorVersion, kBugVersion, kStageRelease, kBuildVersion);
static_assert(kPackedVersion == 0xB0600);

inline constexpr int32_t kOutFlags =
    PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_I_EXPAND_BUFFER | PF_OutFlag_DEEP_COLOR_AWARE;
inline constexpr int32_t kOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kOutFlags == 0x2000240 && kOutFlags2 == 0x8000000);

// The version of the host's effect interface the effect is written for.
inline constexpr int32_t kApiMajorVersion = 13;
inline constexpr int32_t kApiMinorVersion = 28;

// Four-char codes: the first character in the most significant byte.
constexpr int32_t FourCharCode(const char (&code)[5]) {
    return int32_t((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                   (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3])));
}
inline constexpr int32_t kEffectKind = FourCharCode("eFKT");
static_assert(kEffectKind == 0x65464B54);

// The registration call's reserved information; the resource carries 0 there.
inline constexpr int32_t kRegistrationReservedInfo = 8;
inline constexpr int32_t kResourceReservedInfo = 0;

}  // namespace curvix::identity

#endif
