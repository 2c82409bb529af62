#include "cli/run/tool_effect.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "cli/cli_error.h"
#include "cli/io/interrupt.h"

namespace curvix::cli {
namespace {

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    std::string path(buffer, size_t(length));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string DefaultModulePath() {
    const std::string dir = ExecutableDirectory();
    const std::string name = CURVIX_MODULE_FILE_NAME;
    // Installed, the module has a folder of its own beside the program's
    // (/usr/lib/curvix for /usr/bin), and that one wins. Then beside the tool,
    // as a build folder or a copied pair of files has it; and in a build tree
    // the module also sits in its own folder next to ours.
    const std::string installed = dir + "/" CURVIX_MODULE_DIR_FROM_BIN "/" + name;
    for (const std::string &candidate : {installed, dir + "/" + name, dir + "/../entry/" + name}) {
        if (access(candidate.c_str(), R_OK) == 0) {
            return std::filesystem::path(candidate).lexically_normal().string();
        }
    }
    return std::filesystem::path(installed).lexically_normal().string();
}

front::Effect OpenToolEffect(const std::string &modulePath, int threads, int64_t pixelBudget) {
    refhost::HostOptions options;
    options.threads = threads;
    options.pixelBudget = pixelBudget;
    options.watch = &InterruptWatch();
    std::string error;
    std::optional<front::Effect> effect =
        front::OpenEffect(front::EffectSource{modulePath, std::nullopt}, options, &error);
    if (!effect) ThrowFailure(error);
    return std::move(*effect);
}

std::string AboutText(front::Effect &effect) {
    std::string text;
    if (const PF_Err err = effect.host->About(&text); err != PF_Err_NONE) {
        ThrowFailure("the effect failed the about command: error " + front::ErrorText(err));
    }
    // The host shows \r as a line break; so do we.
    for (char &c : text) {
        if (c == '\r') c = '\n';
    }
    return text;
}

}  // namespace curvix::cli
