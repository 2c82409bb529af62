// A string a module hands the host, bounded: a missing terminating zero ends
// in a cut text rather than in a read without end.
#ifndef CURVIX_REFHOST_MODULE_STRING_H
#define CURVIX_REFHOST_MODULE_STRING_H

#include <cstddef>
#include <cstring>
#include <string>

namespace refhost {

inline constexpr size_t kMaxModuleString = 4096;

inline std::string ModuleString(const char *text) {
    if (text == nullptr) return {};
    return std::string(text, strnlen(text, kMaxModuleString));
}

}  // namespace refhost

#endif
