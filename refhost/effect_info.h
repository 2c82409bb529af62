// What a host learns about a module before it sends the first command.
#ifndef CURVIX_REFHOST_EFFECT_INFO_H
#define CURVIX_REFHOST_EFFECT_INFO_H

#include <cstdint>
#include <string>

namespace refhost {

struct EffectInfo {
    int32_t kind = 0;  // four-char code, first character in the top byte
    std::string name;
    std::string matchName;
    std::string category;
    std::string entryPoint;
    int32_t apiMajor = 0;
    int32_t apiMinor = 0;
    int32_t reservedInfo = 0;
    std::string supportUrl;
    // Only the property resource carries these.
    bool fromResource = false;
    uint32_t version = 0;
    int32_t outFlags = 0;
    int32_t outFlags2 = 0;
};

}  // namespace refhost

#endif
