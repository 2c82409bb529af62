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

[[noreturn]] inline void ThrowUsage(const std::string &message) {
    throw CliError(kExitUsage, message);
}
[[noreturn]] inline void ThrowFailure(const std::string &message) {
    throw CliError(kExitFailure, message);
}

}  // namespace curvix::cli

#endif
