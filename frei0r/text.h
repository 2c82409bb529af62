// Case folding for style names: ASCII only, so that a name matches the same
// way in whatever locale the video tool runs.
#ifndef CURVIX_FREI0R_TEXT_H
#define CURVIX_FREI0R_TEXT_H

#include <string>

namespace curvix::frei0r {

inline std::string AsciiLower(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

}  // namespace curvix::frei0r

#endif
