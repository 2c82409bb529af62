// How curvix-render fails: one line for the user and the exit status.
#ifndef CURVIX_CLI_CLI_ERROR_H
#define CURVIX_CLI_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace curvix::cli {

// 2 is what scripts expect for "you called me wrong"; everything else is 1.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 1;

struct CliError : std::runtime_error {
    CliError(int exitStatus, const std::string &message)
        : std::runtime_error(message), status(exitStatus) {}
    int status;
};

// A message's text as one line for a terminal: each control character of a
// name the user gave (a newline, an escape) written out as \n, \t, \r or
// \xNN, so that one failure stays one line and no name can drive the
// terminal.
inline std::string EscapedForMessage(const std::string &text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

[[noreturn]] inline void ThrowUsage(const std::string &message) {
    throw CliError(kExitUsage, message);
}
[[noreturn]] inline void ThrowFailure(const std::string &message) {
    throw CliError(kExitFailure, message);
}

}  // namespace curvix::cli

#endif
