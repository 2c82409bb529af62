// Case folding for option words, popup entries and gallery labels: ASCII only,
// so that a name matches the same way whatever the user's locale.
#ifndef CURVIX_CLI_TEXT_CASE_H
#define CURVIX_CLI_TEXT_CASE_H

#include <cctype>
#include <string>

namespace curvix::cli {

inline std::string Lower(const std::string &text) {
    std::string out;
    for (char c : text) out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

inline std::string Upper(const std::string &text) {
    std::string out;
    for (char c : text) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace curvix::cli

#endif
