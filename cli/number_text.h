// Numbers as the tool writes them in its messages and labels: up to ten
// significant digits, no trailing zeros.
#ifndef CURVIX_CLI_NUMBER_TEXT_H
#define CURVIX_CLI_NUMBER_TEXT_H

#include <cstdio>
#include <string>

namespace curvix::cli {

inline std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace curvix::cli

#endif
