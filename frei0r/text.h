// Text the module shows its video tools and reads from them. Case folding is
// ASCII only, so that a style's name matches the same way in whatever locale
// the video tool runs.
#ifndef CURVIX_FREI0R_TEXT_H
#define CURVIX_FREI0R_TEXT_H

#include <cstdio>
#include <string>

namespace curvix::frei0r {

// A number in the shortest form printf gives, for parameter help and the
// warnings about refused values.
inline std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

inline std::string AsciiLower(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

}  // namespace curvix::frei0r

#endif
